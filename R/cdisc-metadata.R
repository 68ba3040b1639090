# The variables of the CDISC datasets quenfold builds, one table per dataset:
# name, label, type ("text" or "number"), the most characters a value may
# have, core ("Req" required, "Exp" expected, "Perm" permissible) and
# whether it is part of the natural key of a record. The builders, the
# conformance check and the transport writer all read them from here.
variable_table <- function(...) {
  cells <- c(...)
  fields <- c("name", "label", "type", "length", "core", "key")
  table <- as.data.frame(matrix(cells, ncol = length(fields), byrow = TRUE,
                                dimnames = list(NULL, fields)),
                         stringsAsFactors = FALSE)
  table$length <- as.integer(table$length)
  table$key <- table$key == "key"
  table
}

# SDTMIG order; the timing variables after the findings, --RFTDTC before
# --STINT and --ENINT.
cdisc_variables <- list(
  PP = variable_table(
    "STUDYID", "Study Identifier", "text", "200", "Req", "key",
    "DOMAIN", "Domain Abbreviation", "text", "2", "Req", "",
    "USUBJID", "Unique Subject Identifier", "text", "200", "Req", "key",
    "POOLID", "Pool Identifier", "text", "200", "Perm", "key",
    "PPSEQ", "Sequence Number", "number", "8", "Req", "",
    "PPGRPID", "Group ID", "text", "40", "Perm", "key",
    "PPTESTCD", "Parameter Short Name", "text", "8", "Req", "key",
    "PPTEST", "Parameter Name", "text", "40", "Req", "",
    "PPCAT", "Parameter Category", "text", "200", "Exp", "key",
    "PPORRES", "Result or Finding in Original Units", "text", "200", "Exp", "",
    "PPORRESU", "Original Units", "text", "40", "Exp", "",
    "PPSTRESC", "Character Result/Finding in Std Format", "text", "200", "Exp", "",
    "PPSTRESN", "Numeric Result/Finding in Standard Units", "number", "8", "Exp", "",
    "PPSTRESU", "Standard Units", "text", "40", "Exp", "",
    "PPSTAT", "Completion Status", "text", "8", "Perm", "",
    "PPREASND", "Reason Parameter Not Calculated", "text", "200", "Perm", "",
    "PPSPEC", "Specimen Material Type", "text", "200", "Exp", "key",
    "VISITNUM", "Visit Number", "number", "8", "Perm", "",
    "VISIT", "Visit Name", "text", "200", "Perm", "",
    "PPRFTDTC", "Date/Time of Reference Point", "text", "20", "Exp", "key",
    "PPSTINT", "Planned Start of Assessment Interval", "text", "40", "Perm", "key",
    "PPENINT", "Planned End of Assessment Interval", "text", "40", "Perm", "key"
  ),
  ADPP = variable_table(
    "STUDYID", "Study Identifier", "text", "200", "Req", "key",
    "USUBJID", "Unique Subject Identifier", "text", "200", "Req", "key",
    "POOLID", "Pool Identifier", "text", "200", "Perm", "key",
    "PPSEQ", "Sequence Number", "number", "8", "Perm", "",
    "PPGRPID", "Group ID", "text", "40", "Perm", "key",
    "TRTA", "Actual Treatment", "text", "200", "Perm", "",
    "APERIOD", "Period", "number", "8", "Perm", "",
    "DOSENUM", "Dose Number", "number", "8", "Perm", "",
    "AVISITN", "Analysis Visit (N)", "number", "8", "Perm", "",
    "AVISIT", "Analysis Visit", "text", "200", "Perm", "",
    "PARCAT1", "Parameter Category 1", "text", "200", "Perm", "key",
    "PARAMCD", "Parameter Code", "text", "8", "Req", "key",
    "PARAM", "Parameter", "text", "200", "Req", "",
    "AVAL", "Analysis Value", "number", "8", "Exp", "",
    "AVALU", "Analysis Value Unit", "text", "40", "Perm", "",
    "PPSPEC", "Specimen Material Type", "text", "200", "Perm", "key",
    "PPRFTDTC", "Date/Time of Reference Point", "text", "20", "Perm", "key",
    "PPSTINT", "Planned Start of Assessment Interval", "text", "40", "Perm", "key",
    "PPENINT", "Planned End of Assessment Interval", "text", "40", "Perm", "key",
    "PPSUMFL", "Included in Summary Flag", "text", "1", "Perm", "",
    "PPSUMRSN", "Reason Not Included in Summary", "text", "200", "Perm", "",
    "TRT01A", "Actual Treatment for Period 01", "text", "200", "Perm", "",
    "TRT01P", "Planned Treatment for Period 01", "text", "200", "Perm", "",
    "ACTARM", "Description of Actual Arm", "text", "200", "Perm", "",
    "ARM", "Description of Planned Arm", "text", "200", "Perm", ""
  )
)

cdisc_dataset_labels <- c(PP = "Pharmacokinetics Parameters",
                          ADPP = "Pharmacokinetics Parameters Analysis")

# What a SAS version 5 transport file holds: names of 8 characters, labels
# of 40, character values of 200 bytes.
transport_limits <- list(name = 8L, label = 40L, value = 200L)

variable_field <- function(dataset, name, field) {
  table <- cdisc_variables[[dataset]]
  table[[field]][match(name, table$name)]
}

# A dataset from its columns, a named list of equal-length vectors: the
# variables of the table in its order (NULL ones left out), then the
# `extra` columns, each with its label.
cdisc_frame <- function(columns, dataset, extra = list()) {
  table <- cdisc_variables[[dataset]]
  columns <- c(columns[intersect(table$name, names(columns))], extra)
  columns <- columns[!vapply(columns, is.null, logical(1))]
  n <- if (length(columns) == 0) 0L else length(columns[[1]])
  structure(labelled(columns, dataset), class = "data.frame",
            row.names = .set_row_names(n))
}

# Every column with its label: the table's for its variables, its own (or
# its name) for any other.
labelled <- function(x, dataset) {
  labels <- variable_labels(x, dataset)
  for (i in seq_along(x)) x[[i]] <- with_label(x[[i]], labels[[i]])
  x
}

# A column with its label; one labelled so already is left as it is, not
# copied.
with_label <- function(x, label) {
  if (!identical(attr(x, "label", exact = TRUE), label)) attr(x, "label") <- label
  x
}

variable_labels <- function(x, dataset) {
  known <- variable_field(dataset, names(x), "label")
  own <- vapply(x, function(column) {
    label <- attr(column, "label", exact = TRUE)
    if (is.character(label) && length(label) == 1) label else NA_character_
  }, "")
  unname(ifelse(!is.na(known), known, ifelse(is.na(own), names(x), own)))
}

# Fits free text to a variable's length, cut at a word with "...": SDTM
# allows no more, and a reason cut short still says what it is.
fit_text <- function(text, dataset, name) {
  width <- variable_field(dataset, name, "length")
  long <- which(nchar(text, type = "bytes") > width)
  long <- long[!is.na(text[long])]
  if (length(long) == 0) return(text)
  cut <- substr(text[long], 1, width - 3)
  text[long] <- paste0(sub("\\s+\\S*$", "", cut), "...")
  text
}

# The dataset `x` is: PP by its DOMAIN, ADPP by its PARAMCD.
cdisc_dataset <- function(x, dataset) {
  if (!is.null(dataset)) return(check_choice(dataset, names(cdisc_variables), "dataset"))
  if ("DOMAIN" %in% names(x) && all(as.character(x$DOMAIN) %in% "PP")) return("PP")
  if ("PARAMCD" %in% names(x)) return("ADPP")
  abort_arg(paste("`x` is neither PP (no DOMAIN \"PP\") nor ADPP (no PARAMCD):",
                  "give `dataset`."))
}

#' Check a PP or ADPP dataset against the rules of a submission
#'
#' Checks the rules that submission validators apply to SDTM PP and ADaM
#' ADPP datasets, as far as they can be told from the dataset alone, so that
#' a dataset made by [as_pp()] or [as_adpp()], or changed afterwards, can be
#' checked before it is written by [write_xpt_cdisc()]:
#'
#' * `name`: variable names of at most 8 characters, upper-case letters,
#'   digits and underscores, starting with a letter;
#' * `label`: every variable labelled, in at most 40 characters;
#' * `length`: character values of at most 200 bytes, and no longer than
#'   the variable allows (`PPTESTCD` and `PARAMCD` 8, `PPTEST` 40, ...);
#' * `ascii`: character values and labels in ASCII, as transport files hold;
#' * `type`: numeric variables numeric, character ones character;
#' * `required`, `expected`: the required variables present and never
#'   empty (STUDYID, DOMAIN, USUBJID, PPSEQ, PPTESTCD, PPTEST for PP;
#'   STUDYID, USUBJID, PARAMCD, PARAM, AVAL for ADPP), the expected ones
#'   present;
#' * `terminology`: PPTESTCD and PPTEST a pair of the CDISC code lists
#'   PKPARMCD and PKPARM, unless the code is sponsor-defined (see
#'   [nca_parameters()]); this needs the sdtm.terminology package, and says
#'   so when it is not installed;
#' * `unit`: units (`PPORRESU`, `PPSTRESU`, `AVALU`) in the code list
#'   PKUNIT (needs sdtm.terminology too);
#' * `duration`, `datetime`: `PPSTINT` and `PPENINT` ISO 8601 durations,
#'   `PPRFTDTC` an ISO 8601 date and time;
#' * `status`: no result (`PPORRES`, `PPSTRESC`, `PPSTRESN`) on a record
#'   whose `PPSTAT` is "NOT DONE";
#' * `reason`: a `PPREASND` on every record "NOT DONE";
#' * `unitless`: a unit (`PPORRESU` with `PPORRES`, `PPSTRESU` with
#'   `PPSTRESC` or `PPSTRESN`, `AVALU` with `AVAL`) on every result of a
#'   parameter that has one in [nca_parameters()], partial areas (`AUCINT`,
#'   ADPP's `AUCINT1`, ...) among them; codes outside the catalogue are not
#'   judged;
#' * `agreement`: `AVALU` the unit in brackets at the end of `PARAM`
#'   ("Max Conc (ng/mL)"), where `PARAM` ends in one;
#' * `sequence`: `PPSEQ` unique within each subject;
#' * `parameter`: one `PARAM` per `PARAMCD` and one `PARAMCD` per `PARAM`;
#' * `duplicate`: no two records share their natural key (STUDYID, USUBJID,
#'   PPCAT, PPSPEC, PPGRPID, PPRFTDTC, PPTESTCD, PPSTINT, PPENINT; for ADPP
#'   PARCAT1 and PARAMCD in place of PPCAT and PPTESTCD).
#'
#' @param x A data frame: a PP or ADPP dataset.
#' @param dataset `"PP"`, `"ADPP"`, or `NULL` to tell it from `x` (a DOMAIN
#'   of "PP", else a PARAMCD column).
#' @return A data frame of findings, none when `x` passes: `rule`,
#'   `variable`, `records` (how many records break it, `NA` for a rule on
#'   the variable itself) and `detail`.
#' @seealso [as_pp()], [as_adpp()], [write_xpt_cdisc()].
#' @examples
#' fit <- nca(transform(datasets::Theoph, USUBJID = Subject), time = "Time",
#'            by = "USUBJID", dose = 320,
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' check_cdisc(as_pp(fit, studyid = "THEO-01"))
#' @export
check_cdisc <- function(x, dataset = NULL) {
  if (!is.data.frame(x)) {
    abort_arg("`x` must be a data frame, not %s.", describe_type(x))
  }
  dataset <- cdisc_dataset(x, dataset)
  x <- as.data.frame(x, stringsAsFactors = FALSE)
  findings <- c(
    transport_findings(x, dataset),
    content_findings(x, dataset),
    terminology_findings(x, dataset),
    result_findings(x, dataset),
    key_findings(x, dataset)
  )
  findings_frame(findings)
}

# One finding; the rules give lists of them, NULL where nothing is found.
finding <- function(rule, variable, records, detail) {
  list(rule = rule, variable = variable, records = as.integer(records),
       detail = detail)
}

findings_frame <- function(findings) {
  findings <- Filter(Negate(is.null), findings)
  field <- function(name, type) vapply(findings, `[[`, type, name)
  data.frame(rule = field("rule", ""), variable = field("variable", ""),
             records = field("records", integer(1)),
             detail = field("detail", ""), stringsAsFactors = FALSE)
}

# The rules a SAS version 5 transport file needs met: its names, labels
# and character values.
transport_rules <- c("name", "label", "length", "ascii")

transport_findings <- function(x, dataset) {
  limits <- transport_limits
  names_ok <- grepl(sprintf("^[A-Z][A-Z0-9_]{0,%d}$", limits$name - 1L), names(x))
  labels <- variable_labels(x, dataset)
  out <- c(
    lapply(names(x)[!names_ok], function(name) {
      finding("name", name, NA, sprintf(paste("not a transport name: at most",
                                               "%d upper-case letters, digits or",
                                               "underscores"), limits$name))
    }),
    lapply(which(nchar(labels, type = "bytes") > limits$label), function(i) {
      finding("label", names(x)[[i]], NA,
              sprintf("label \"%s\" is longer than %d", labels[[i]], limits$label))
    }),
    lapply(which(!is_ascii(labels)), function(i) {
      finding("ascii", names(x)[[i]], NA, sprintf("label \"%s\" is not ASCII", labels[[i]]))
    })
  )
  for (name in names(x)[vapply(x, is_text, logical(1))]) {
    values <- as.character(x[[name]])
    width <- min(limits$value, variable_field(dataset, name, "length"), na.rm = TRUE)
    long <- sum(nchar(values, type = "bytes") > width, na.rm = TRUE)
    if (long > 0) {
      out <- c(out, list(finding("length", name, long,
                                 sprintf("values longer than %d characters", width))))
    }
    foreign <- sum(!is_ascii(values), na.rm = TRUE)
    if (foreign > 0) {
      out <- c(out, list(finding("ascii", name, foreign, "values not in ASCII")))
    }
  }
  out
}

is_text <- function(x) is.character(x) || is.factor(x)

is_ascii <- function(x) !grepl("[^\x01-\x7f]", x, useBytes = TRUE)

is_empty_value <- function(x) is.na(x) | (is_text(x) & as.character(x) == "")

content_findings <- function(x, dataset) {
  table <- cdisc_variables[[dataset]]
  present <- table$name %in% names(x)
  absent <- function(core, rule) {
    lapply(table$name[!present & table$core == core], function(name) {
      finding(rule, name, NA, sprintf("%s variable missing", tolower(rule)))
    })
  }
  known <- table[present, ]
  typed <- vapply(known$name, function(name) {
    if (is_text(x[[name]])) "text" else if (is.numeric(x[[name]])) "number" else "other"
  }, "")
  c(
    absent("Req", "required"), absent("Exp", "expected"),
    lapply(which(known$core == "Req"), function(i) {
      empty <- sum(is_empty_value(x[[known$name[[i]]]]) & !pooled_record(x, known$name[[i]]))
      if (empty > 0) finding("required", known$name[[i]], empty, "required values empty")
    }),
    lapply(which(typed != known$type), function(i) {
      wanted <- c(text = "character", number = "numeric")[[known$type[[i]]]]
      finding("type", known$name[[i]], NA, sprintf("must be %s", wanted))
    }),
    pattern_findings(x, "PPSTINT", "duration", iso_duration_pattern,
                     "not ISO 8601 durations"),
    pattern_findings(x, "PPENINT", "duration", iso_duration_pattern,
                     "not ISO 8601 durations"),
    pattern_findings(x, "PPRFTDTC", "datetime", iso_dtc_pattern,
                     "not ISO 8601 dates and times"),
    sequence_findings(x),
    parameter_findings(x)
  )
}

iso_duration_pattern <- paste0(
  "^-?P(?=[0-9T])([0-9]+([.][0-9]+)?Y)?([0-9]+([.][0-9]+)?M)?",
  "([0-9]+([.][0-9]+)?W)?([0-9]+([.][0-9]+)?D)?",
  "(T(?=[0-9])([0-9]+([.][0-9]+)?H)?([0-9]+([.][0-9]+)?M)?([0-9]+([.][0-9]+)?S)?)?$"
)

iso_dtc_pattern <- paste0(
  "^[0-9]{4}(-[0-9]{2}(-[0-9]{2}(T[0-9]{2}(:[0-9]{2}(:[0-9]{2}([.][0-9]+)?)?)?",
  "(Z|[+-][0-9]{2}:[0-9]{2})?)?)?)?$"
)

pattern_findings <- function(x, name, rule, pattern, detail) {
  if (!name %in% names(x)) return(NULL)
  values <- as.character(x[[name]])
  bad <- sum(!is_empty_value(values) & !grepl(pattern, values, perl = TRUE))
  if (bad > 0) list(finding(rule, name, bad, detail))
}

# A record of a pool (POOLID) has no subject: SDTM's way of pooled results.
pooled_record <- function(x, name) {
  if (name != "USUBJID" || !"POOLID" %in% names(x)) return(FALSE)
  !is_empty_value(x$POOLID)
}

sequence_findings <- function(x) {
  if (!all(c("USUBJID", "PPSEQ") %in% names(x))) return(NULL)
  twice <- sum(duplicated(x[intersect(c("USUBJID", "POOLID", "PPSEQ"), names(x))]))
  if (twice > 0) list(finding("sequence", "PPSEQ", twice, "PPSEQ repeated within a subject"))
}

parameter_findings <- function(x) {
  if (!all(c("PARAMCD", "PARAM") %in% names(x))) return(NULL)
  pairs <- unique(x[c("PARAMCD", "PARAM")])
  codes <- unique(pairs$PARAMCD[duplicated(pairs$PARAMCD)])
  params <- unique(pairs$PARAM[duplicated(pairs$PARAM)])
  c(lapply(codes, function(code) {
      finding("parameter", "PARAMCD", sum(x$PARAMCD == code),
              sprintf("PARAMCD %s has several PARAM", code))
    }),
    lapply(params, function(param) {
      finding("parameter", "PARAM", sum(x$PARAM == param),
              sprintf("PARAM \"%s\" has several PARAMCD", param))
    }))
}

# The results of PP and ADPP, each under the variable of its unit.
result_variables <- list(PPORRESU = "PPORRES", PPSTRESU = c("PPSTRESC", "PPSTRESN"),
                         AVALU = "AVAL")

result_findings <- function(x, dataset) {
  c(status_findings(x), unitless_findings(x, dataset), agreement_findings(x))
}

# Whether each record has a value in any of the variables `names` of `x`.
has_value <- function(x, names) {
  names <- intersect(names, names(x))
  Reduce(`|`, lapply(x[names], Negate(is_empty_value)), logical(nrow(x)))
}

status_findings <- function(x) {
  if (!"PPSTAT" %in% names(x)) return(NULL)
  not_done <- as.character(x$PPSTAT) %in% "NOT DONE"
  unexplained <- sum(not_done & !has_value(x, "PPREASND"))
  results <- intersect(unlist(result_variables), names(x))
  c(lapply(results, function(name) {
      done <- sum(not_done & !is_empty_value(x[[name]]))
      if (done > 0) finding("status", name, done, "results on records NOT DONE")
    }),
    list(if (unexplained > 0) {
      finding("reason", "PPREASND", unexplained, "records NOT DONE without a reason")
    }))
}

unitless_findings <- function(x, dataset) {
  code <- c(PP = "PPTESTCD", ADPP = "PARAMCD")[[dataset]]
  if (!code %in% names(x)) return(NULL)
  needed <- has_unit(as.character(x[[code]]))
  lapply(intersect(names(result_variables), names(x)), function(name) {
    bare <- sum(needed & has_value(x, result_variables[[name]]) &
                  is_empty_value(x[[name]]))
    if (bare > 0) finding("unitless", name, bare, "results without a unit")
  })
}

# Whether each code is of a parameter with a unit, by its kind in
# nca_parameters(); partial areas (PP's AUCINT, ADPP's AUCINT1, ...) are
# not listed there by these codes.
has_unit <- function(codes) {
  catalogue <- nca_parameters()
  kind <- catalogue$unit[match(codes, submission_code(catalogue$PPTESTCD))]
  partial <- grepl(sprintf("^%s[0-9]*$", partial_area_test[["code"]]), codes)
  kind[partial] <- partial_fields$unit
  !is.na(kind) & nzchar(kind)
}

agreement_findings <- function(x) {
  if (!all(c("PARAM", "AVALU") %in% names(x))) return(NULL)
  stated <- param_unit(as.character(x$PARAM))
  differ <- !is.na(stated) & stated != empty_for_na(as.character(x$AVALU))
  if (any(differ)) {
    list(finding("agreement", "AVALU", sum(differ), "not the unit in PARAM"))
  }
}

# The unit in brackets at the end of each PARAM, "ng/mL" of "Max Conc
# (ng/mL)", NA where there is none. The brackets are matched in pairs,
# since a unit may hold some: "h*ng/mL/(mg/kg)".
param_unit <- function(param) {
  pattern <- "\\(((?:[^()]++|\\((?1)\\))*)\\)$"
  found <- regmatches(param, regexec(pattern, param, perl = TRUE))
  vapply(found, function(match) {
    if (length(match) == 0) NA_character_ else match[[2]]
  }, "")
}

# The natural key of the dataset: the key variables it has. Records that
# share it are all counted.
key_findings <- function(x, dataset) {
  table <- cdisc_variables[[dataset]]
  key <- intersect(table$name[table$key], names(x))
  if (length(key) == 0 || nrow(x) == 0) return(NULL)
  values <- x[key]
  shared <- duplicated(values) | duplicated(values, fromLast = TRUE)
  if (any(shared)) {
    list(finding("duplicate", paste(key, collapse = ", "), sum(shared),
                 "records share their natural key"))
  }
}

terminology_findings <- function(x, dataset) {
  units <- intersect(c("PPORRESU", "PPSTRESU", "AVALU"), names(x))
  pairs <- dataset == "PP" && all(c("PPTESTCD", "PPTEST") %in% names(x))
  if (length(units) == 0 && !pairs) return(NULL)
  ct <- pk_terminology()
  if (is.null(ct)) {
    return(list(finding("terminology", "", NA,
                        "not checked: install the sdtm.terminology package")))
  }
  c(if (pairs) pair_findings(x, ct), unit_findings(x, units, ct$units))
}

pair_findings <- function(x, ct) {
  sponsor <- with(nca_parameters(), submission_code(PPTESTCD[terminology == "sponsor"]))
  code <- as.character(x$PPTESTCD)
  test <- as.character(x$PPTEST)
  checked <- !code %in% sponsor & !is_empty_value(code)
  unknown <- checked & !code %in% ct$pairs$code
  mismatched <- checked & !unknown &
    !paste(code, test) %in% paste(ct$pairs$code, ct$pairs$test)
  c(lapply(unique(code[unknown]), function(value) {
      finding("terminology", "PPTESTCD", sum(code == value),
              sprintf("%s is not in PKPARMCD", value))
    }),
    lapply(unique(code[mismatched]), function(value) {
      finding("terminology", "PPTEST", sum(mismatched & code == value),
              sprintf("PPTEST of %s is not its PKPARM name \"%s\"", value,
                      ct$pairs$test[match(value, ct$pairs$code)]))
    }))
}

unit_findings <- function(x, columns, units) {
  lapply(columns, function(name) {
    values <- as.character(x[[name]])
    outside <- !is_empty_value(values) & !values %in% units
    if (any(outside)) {
      finding("unit", name, sum(outside),
              sprintf("not in PKUNIT: %s", paste0("\"", unique(values[outside]), "\"",
                                                  collapse = ", ")))
    }
  })
}

# The PK code lists of CDISC terminology, read once: PKPARMCD and PKPARM
# paired by their concept codes, and PKUNIT. NULL without sdtm.terminology.
pk_terminology <- function() {
  if (!is.null(terminology_cache$ct)) return(terminology_cache$ct)
  if (!requireNamespace("sdtm.terminology", quietly = TRUE)) return(NULL)
  ct <- as.data.frame(sdtm.terminology::ct("all"))
  terms <- function(list) ct[ct$clst_code == list & !ct$is_clst, c("code", "term")]
  codes <- terms(pk_code_lists[["PKPARMCD"]])
  names <- terms(pk_code_lists[["PKPARM"]])
  terminology_cache$ct <- list(
    pairs = data.frame(code = codes$term,
                       test = names$term[match(codes$code, names$code)],
                       stringsAsFactors = FALSE),
    units = terms(pk_code_lists[["PKUNIT"]])$term
  )
  terminology_cache$ct
}

pk_code_lists <- c(PKPARMCD = "C85839", PKPARM = "C85493", PKUNIT = "C85494")

terminology_cache <- new.env(parent = emptyenv())

#' Write a PP or ADPP dataset as a SAS transport file
#'
#' Writes `x` as a SAS version 5 transport file (the format of a
#' submission) with the haven package, each variable labelled as the
#' dataset's standard labels it and the dataset named and labelled
#' (`PP`, "Pharmacokinetics Parameters"). Labels are written again from the
#' standard, since subsetting a data frame drops them. A dataset that a
#' version 5 file cannot hold (a long name, label or value, text that is not
#' ASCII) is refused with the findings of [check_cdisc()]; its other
#' findings (a unit outside PKUNIT, say) are the analyst's to judge and do
#' not stop the writing.
#'
#' @param x A dataset made by [as_pp()] or [as_adpp()].
#' @param path The file to write, conventionally `pp.xpt` or `adpp.xpt`.
#' @param dataset `"PP"`, `"ADPP"`, or `NULL` to tell it from `x`.
#' @return `path`, invisibly.
#' @seealso [check_cdisc()], [haven::read_xpt()] to read it back.
#' @examples
#' if (requireNamespace("haven", quietly = TRUE)) {
#'   fit <- nca(transform(datasets::Theoph, USUBJID = Subject), time = "Time",
#'              by = "USUBJID", dose = 320,
#'              units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#'   path <- file.path(tempdir(), "pp.xpt")
#'   write_xpt_cdisc(as_pp(fit, studyid = "THEO-01"), path)
#'   head(haven::read_xpt(path))
#' }
#' @export
write_xpt_cdisc <- function(x, path, dataset = NULL) {
  if (!requireNamespace("haven", quietly = TRUE)) {
    abort_arg("write_xpt_cdisc() needs the haven package: install.packages(\"haven\").")
  }
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    abort_arg("`path` must be the name of the file to write.")
  }
  findings <- check_cdisc(x, dataset)
  blocking <- findings[findings$rule %in% transport_rules, ]
  if (nrow(blocking) > 0) {
    abort_arg("`x` cannot be written as a version 5 transport file: %s.",
              paste(sprintf("%s %s", blocking$variable, blocking$detail),
                    collapse = "; "))
  }
  dataset <- cdisc_dataset(x, dataset)
  out <- as.data.frame(x, stringsAsFactors = FALSE)
  factors <- vapply(out, is.factor, logical(1))
  out[factors] <- lapply(out[factors], as.character)
  out <- labelled(out, dataset)
  haven::write_xpt(out, path, version = 5, name = dataset,
                   label = cdisc_dataset_labels[[dataset]])
  invisible(path)
}
