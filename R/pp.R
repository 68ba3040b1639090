#' An SDTM PP domain from NCA results
#'
#' Turns a result of [nca()] into the CDISC SDTM Pharmacokinetic Parameters
#' (PP) domain: one record per subject, profile and parameter that applies
#' to the profile, its variables in SDTMIG order, each labelled, ready for
#' [write_xpt_cdisc()] and checked by [check_cdisc()].
#'
#' @section Which profile a record belongs to:
#' A subject has many profiles (analytes, periods, doses), and every record
#' says which: `PPGRPID` joins the profile's keys other than the subject in
#' the order of `by`, a key holding text by its value, a numeric key by its
#' name and value, the dose number of dose records as `DOSE` and the number
#' (`"PERIOD2-PARENT-DOSE3"`). Should any such id be longer than 40
#' characters, or two profiles share one, the profiles are numbered instead
#' (`"GROUP1"`, `"GROUP2"`, ... in the order of `fit`). `PPCAT` is the
#' analyte, `PPSPEC` the specimen ("URINE" for a result of [nca_urine()]
#' without a specimen column), `VISIT` and `VISITNUM` the visit, and
#' `PPRFTDTC` the date and time of the profile's dose, when the dose records
#' carry one (ISO 8601, on the clock of `tz` of [nca()]). No two records
#' share their natural key (STUDYID, USUBJID, PPCAT, PPSPEC, PPGRPID,
#' PPRFTDTC, PPTESTCD, PPSTINT, PPENINT).
#'
#' @section Results:
#' `PPORRES` is the result in the unit the parameter is computed in
#' (`PPORRESU`), `PPSTRESC` and `PPSTRESN` in the unit it is reported in
#' (`PPSTRESU`, the preferred unit of [nca_units()]). The character results
#' are rounded as [round_results()] says (observed values to the decimals of
#' the data, derived ones to 3 significant figures, trailing zeros kept);
#' `PPSTRESN` keeps full precision. Partial areas are `AUCINT`, "AUC from T1
#' to T2", with their window in `PPSTINT` and `PPENINT` as ISO 8601
#' durations in the time unit given to [nca_units()] (`"PT0H"`, `"PT12H"`,
#' `"-PT0.5H"`); without a time unit these are empty.
#'
#' A parameter that could not be computed has `PPSTAT` "NOT DONE" and its
#' own reason (see [nca_reasons()]) in `PPREASND`, cut at a word to the 200
#' characters SDTM allows. A parameter that does not apply to a profile (the
#' clearance of an intravenous route for an oral profile, CLFO at steady
#' state, CTROUGH after a single dose, a partial area another profile asked
#' for) has no record.
#'
#' @param fit A result of [nca()].
#' @param studyid The study identifier: a string, or the name of a column
#'   of `fit`; `NULL` takes the column `STUDYID` when `fit` has it, and
#'   leaves `STUDYID` empty otherwise.
#' @param usubjid The name of the column of `fit` that holds the unique
#'   subject identifier. A `fit` without a `USUBJID` column needs it named.
#' @param category The name of the column of `fit` holding the analyte,
#'   reported as `PPCAT`; `NULL` takes `PCTESTCD` or `PARAMCD` when `fit`
#'   has one, and leaves `PPCAT` empty otherwise.
#' @param specimen The column holding the specimen (`PPSPEC`); `NULL` takes
#'   `PCSPEC` when `fit` has it.
#' @param visit,visitnum The columns holding the visit name and number
#'   (`VISIT`, `VISITNUM`); `NULL` takes `VISIT` and `VISITNUM` when `fit`
#'   has them, and leaves the variables out otherwise.
#' @section Pooled results:
#' A result of [nca_sparse()] is one of groups of animals: `USUBJID` is
#' empty, `POOLID` (and `PPGRPID`) join the group's keys as `PPGRPID` does,
#' and `PPSEQ` counts within each pool.
#'
#' @return A data frame with `STUDYID`, `DOMAIN`, `USUBJID`, `POOLID` (of a
#'   pooled result), `PPSEQ` (1, 2, ... within each subject or pool), `PPGRPID`, `PPTESTCD`, `PPTEST`, `PPCAT`,
#'   `PPORRES`, `PPORRESU`, `PPSTRESC`, `PPSTRESN`, `PPSTRESU`, `PPSTAT`,
#'   `PPREASND`, `PPSPEC`, `VISITNUM` and `VISIT` (with a visit),
#'   `PPRFTDTC`, `PPSTINT` and `PPENINT`, each with its SDTM label in the
#'   attribute `label`; a subject's records together, in the order of its
#'   profiles in `fit`.
#' @seealso [as_adpp()], [check_cdisc()], [write_xpt_cdisc()], [nca()].
#' @references CDISC SDTM Implementation Guide, Pharmacokinetics Parameters
#'   (PP) domain.
#' @examples
#' theoph <- transform(datasets::Theoph, USUBJID = paste0("THEO-", Subject))
#' fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320,
#'            partial = data.frame(start = 0, end = 12),
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' pp <- as_pp(fit, studyid = "THEO-01")
#' head(pp[pp$PPTESTCD %in% c("CMAX", "AUCINT"), ])
#' @export
as_pp <- function(fit, studyid = NULL, usubjid = "USUBJID", category = NULL,
                  specimen = NULL, visit = NULL, visitnum = NULL) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  profiles <- profile_identity(fit, studyid, usubjid, category, specimen,
                               visit, visitnum)
  records <- subject_records(fit, profiles)
  per_code <- function(x) coded_text(x, records$column)
  codes <- records$codes
  texts <- rounded_records(fit, records, result_precision(fit))
  reason <- records$reason
  columns <- c(records[names(profiles)], list(
    DOMAIN = per_code(rep("PP", length(codes$code))),
    PPSEQ = records$PPSEQ,
    PPTESTCD = per_code(codes$test_code),
    PPTEST = per_code(codes$test),
    PPORRES = texts$own,
    PPORRESU = per_code(codes$own_unit),
    PPSTRESC = texts$reported,
    PPSTRESN = records$reported,
    PPSTRESU = per_code(codes$unit),
    PPSTAT = coded_text(c("", "NOT DONE")[reason$missing + 1L], reason$code),
    PPREASND = coded_text(fit_text(reason$texts, "PP", "PPREASND"), reason$code),
    PPSTINT = records$PPSTINT,
    PPENINT = records$PPENINT
  ))
  cdisc_frame(columns, "PP")
}

# The parameter records of `fit` with the identity of their profiles,
# each subject's together and numbered (PPSEQ), as PP and ADPP hold them;
# `codes` describes the parameters.
subject_records <- function(fit, profiles) {
  owner <- profiles$POOLID %||% profiles$USUBJID
  records <- parameter_records(fit, match(owner, unique(owner)))
  identity <- lapply(profiles, per_record, row = records$row)
  codes <- parameter_facts(fit)
  c(records, identity, record_windows(fit, records, codes), list(codes = codes))
}

# A profile's value on each of its records; texts coded by the records'
# rows, which every such column shares.
per_record <- function(x, row) {
  if (is.character(x) && is.null(names(x))) return(coded_text(x, row))
  x[row]
}

# The assessment interval of each record (PPSTINT, PPENINT): a partial
# area's from its code; an amount recovered over urine collections from
# its profile's collections.
record_windows <- function(fit, records, codes) {
  start <- codes$start
  end <- codes$end
  code <- records$column
  info <- attr(fit, "nca")
  windows <- info$windows
  if (!is.null(windows)) {
    own <- which((codes$code %in% windows$codes)[code])
    profile <- row_profiles(fit)[records$row[own]]
    code[own] <- length(start) + seq_along(own)
    start <- c(start, iso_duration(windows$start[profile], info$units$time))
    end <- c(end, iso_duration(windows$end[profile], info$units$time))
  }
  list(PPSTINT = coded_text(start, code), PPENINT = coded_text(end, code))
}

# CT codes a partial area under its window: AUCINT, "AUC from T1 to T2".
partial_area_test <- c(code = "AUCINT", name = "AUC from T1 to T2")

# Where a result has no unit or text, SDTM has an empty string.
empty_for_na <- function(x) {
  if (anyNA(x)) x[is.na(x)] <- ""
  x
}

# What identifies each row of `fit` as a profile of a subject, as the
# variables of PP: STUDYID, USUBJID, PPGRPID, PPCAT, PPSPEC, VISIT,
# VISITNUM and PPRFTDTC, one value per row (VISIT and VISITNUM NULL when
# there is no visit). The columns of `fit` read are its attribute
# "columns".
profile_identity <- function(fit, studyid, usubjid, category, specimen,
                             visit, visitnum) {
  study <- study_column(fit, studyid)
  # The group of a sparse result is a pool of animals, no subject.
  pooled <- inherits(fit, "quenfold_sparse")
  usubjid <- if (!pooled) subject_column(fit, usubjid)
  category <- named_column(fit, category, "category", c("PCTESTCD", "PARAMCD"))
  specimen <- named_column(fit, specimen, "specimen", "PCSPEC")
  visit <- named_column(fit, visit, "visit", "VISIT")
  visitnum <- named_column(fit, visitnum, "visitnum", "VISITNUM")
  out <- list(
    STUDYID = if (is.null(study)) rep(studyid %||% "", nrow(fit)) else
      column_text(fit, study),
    USUBJID = column_text(fit, usubjid),
    POOLID = if (pooled) pool_ids(fit),
    PPGRPID = group_ids(fit, setdiff(attr(fit, "nca")$by, usubjid)),
    PPCAT = column_text(fit, category),
    PPSPEC = if (is.null(specimen)) rep(attr(fit, "nca")$specimen %||% "", nrow(fit)) else
      column_text(fit, specimen),
    VISIT = if (!is.null(visit)) column_text(fit, visit),
    VISITNUM = if (!is.null(visitnum)) column_number(fit, visitnum, "visitnum"),
    PPRFTDTC = reference_datetimes(fit)
  )
  structure(out, columns = c(study, usubjid, category, specimen, visit, visitnum))
}

# The subject column: named, never guessed from the keys, since a wrong
# guess (an analyte, a period) gives a wrong USUBJID on every record.
subject_column <- function(fit, usubjid) {
  if (identical(usubjid, "USUBJID") && !"USUBJID" %in% names(fit)) {
    keys <- attr(fit, "nca")$by
    abort_arg(paste("`fit` has no column USUBJID: name the column that holds",
                    "the unique subject identifier in `usubjid`%s."),
              if (length(keys) == 0) "" else sprintf(", such as `usubjid = \"%s\"`", keys[[1]]))
  }
  check_result_column(fit, usubjid, "usubjid")
  usubjid
}

# The column an argument names; NULL takes the first of `defaults` that
# `fit` has, or none.
named_column <- function(fit, name, arg, defaults) {
  if (is.null(name)) {
    found <- intersect(defaults, names(fit))
    return(if (length(found) > 0) found[[1]])
  }
  check_result_column(fit, name, arg)
  name
}

check_result_column <- function(fit, name, arg) {
  if (!is.character(name) || length(name) != 1 || !name %in% names(fit)) {
    abort_arg("`%s` must name a column of `fit`.", arg)
  }
}

# A column as text, "" where missing; all "" without a column.
column_text <- function(fit, name) {
  if (is.null(name)) return(rep("", nrow(fit)))
  empty_for_na(as.character(unclass(fit)[[name]]))
}

column_number <- function(fit, name, arg) {
  values <- unclass(fit)[[name]]
  if (!is_plain_number(values) || is.logical(values)) {
    abort_arg("`%s` column `%s` must hold numbers, not %s.", arg, name,
              describe_type(values))
  }
  as.double(values)
}

# The column holding the study identifier, NULL for a string or none.
study_column <- function(fit, studyid) {
  if (is.null(studyid)) return(named_column(fit, NULL, "studyid", "STUDYID"))
  if (!is.character(studyid) || length(studyid) != 1 || is.na(studyid)) {
    abort_arg("`studyid` must be a string or the name of a column of `fit`.")
  }
  if (studyid %in% names(fit)) studyid
}

# Each row's group id from its keys (see the section of as_pp()); the
# profiles numbered when the readable ids are too long or ambiguous.
group_ids <- function(fit, keys) {
  if (length(keys) == 0) return(rep("", nrow(fit)))
  parts <- lapply(keys, function(key) group_id_part(key, unclass(fit)[[key]]))
  ids <- do.call(paste, c(parts, sep = "-"))
  combination <- do.call(paste, c(lapply(unclass(fit)[keys], function(v) {
    match(v, unique(v))
  }), sep = "."))
  profile <- match(combination, unique(combination))
  readable <- all(nchar(ids) <= variable_field("PP", "PPGRPID", "length")) &&
    length(unique(ids)) == max(0L, profile)
  if (readable) ids else paste0("GROUP", profile)
}

# A pool is named by its group's keys; the one group of a result without
# keys is "POOL1".
pool_ids <- function(fit) {
  ids <- group_ids(fit, attr(fit, "nca")$by)
  ids[!nzchar(ids)] <- "POOL1"
  ids
}

group_id_part <- function(key, values) {
  if (is.character(values) || is.factor(values)) return(as.character(values))
  prefix <- if (key == timeline_columns[["number"]]) "DOSE" else toupper(key)
  paste0(prefix, format_number(values))
}

# The dose's date and time of each row, on the clock the data were read in;
# "" without dose datetimes.
reference_datetimes <- function(fit) {
  instant <- unclass(fit)[[timeline_columns[["datetime"]]]]
  if (!inherits(instant, "POSIXct")) return(rep("", nrow(fit)))
  tz <- attr(fit, "nca")$arguments$tz %||% "UTC"
  empty_for_na(format(instant, "%Y-%m-%dT%H:%M:%S", tz = tz))
}

# The records of the parameters that apply to each row of `fit`, a
# subject's together (`subject` numbers each row's) and numbered (PPSEQ),
# row by row and in the order of its columns: `row`, `column` (of the
# parameters of `fit`), `cell` (the place of the record's value among the
# parameter columns of `fit` put end to end), whether the value is
# `missing`, the value in the reported unit, and the reason of a missing
# value (see record_reasons()).
parameter_records <- function(fit, subject) {
  codes <- parameter_columns(fit)
  rows <- if (is.unsorted(subject)) order(subject) else seq_len(nrow(fit))
  cells <- record_cells(record_applies(fit, codes), nrow(fit), rows, subject)
  row <- cells$row
  column <- cells$column
  cell <- cells$cell
  columns <- unclass(fit)[codes]
  factor <- report_units(fit, codes)$factor
  reported <- record_values(columns, column, row, factor)
  # A finite factor other than 0 leaves a value missing exactly where it was.
  missing <- if (all(is.finite(factor) & factor != 0)) is.na(reported) else
    is.na(record_values(columns, column, row, rep(1, length(codes))))
  list(
    row = row, column = column, cell = cell, PPSEQ = cells$sequence,
    missing = missing, reported = reported,
    reason = record_reasons(fit, row, column, codes, missing)
  )
}

# The rounded text of each record's value (see round_results()) in its own
# unit (`own`) and in the reported one (`reported`), "" for a missing one,
# by the `precision` of the data. Each parameter's column is written once
# and its records take their texts by their `cell`; a parameter reported
# in its own unit keeps its texts.
rounded_records <- function(fit, records, precision) {
  codes <- parameter_columns(fit)
  factor <- report_units(fit, codes)$factor
  texts <- function(j, factor) {
    empty_for_na(format_results(in_unit(unclass(fit)[[codes[[j]]]], factor), codes[[j]],
                                precision, factor = factor))
  }
  own <- lapply(seq_along(codes), texts, factor = 1)
  reported <- own
  for (j in which(factor != 1)) reported[[j]] <- texts(j, factor[[j]])
  list(own = coded_text(own, records$cell), reported = coded_text(reported, records$cell))
}

# One row per parameter of `fit`: its code, PPTESTCD and PPTEST (partial
# areas as AUCINT), its units and the window of a partial area.
parameter_facts <- function(fit) {
  codes <- parameter_columns(fit)
  partial <- is_partial(codes)
  units <- report_units(fit, codes)
  own <- unit_table(fit)
  window <- partial_window(codes, attr(fit, "nca")$partial)
  time_unit <- attr(fit, "nca")$units$time
  list(
    code = codes,
    test_code = ifelse(partial, partial_area_test[["code"]], submission_code(codes)),
    test = ifelse(partial, partial_area_test[["name"]], parameter_label(codes)),
    own_unit = empty_for_na(own$unit[match(codes, own$PPTESTCD)]),
    unit = empty_for_na(units$unit),
    start = iso_duration(window$start, time_unit),
    end = iso_duration(window$end, time_unit)
  )
}

# Whether each parameter applies to each row of `fit`, one mask per code,
# NULL for one that applies to every row: a CLO of an oral profile, or a
# partial area another profile asked for, is no record at all, not one
# "NOT DONE".
record_applies <- function(fit, codes) {
  record <- attr(fit, "record")
  profiles <- row_profiles(fit)
  applies <- c(
    applicability(codes, record_dosing(record, profiles)),
    lapply(interval_applicability(attr(fit, "nca"), record$keys,
                                  length(record$sizes)), `[`, profiles)
  )
  out <- vector("list", length(codes))
  for (j in which(codes %in% names(applies))) out[[j]] <- applies[[codes[[j]]]]
  out
}

# The reason of each missing value among the records (`row`, and `column`
# of `codes`) from the result's reasons, "" for the others: `texts`, each
# record's `code` among them, and whether a text is that of a `missing`
# value. Without a missing value each parameter has its "".
record_reasons <- function(fit, row, column, codes, missing) {
  if (!any(missing)) {
    return(list(texts = rep("", length(codes)), code = column,
                missing = logical(length(codes))))
  }
  code <- rep.int(1L, length(row))
  reasons <- fit_reasons(fit)
  reasons <- lapply(reasons, `[`, !reasons$remark)
  key <- function(r, j) (r - 1) * length(codes) + j
  at <- match(key(row[missing], column[missing]),
              key(reasons$row, match(reasons$parameter, codes)))
  code[missing] <- seq_along(at) + 1L
  list(texts = c("", empty_for_na(reasons$reason[at])), code = code,
       missing = c(FALSE, rep(TRUE, length(at))))
}

# The window of each partial-area record from its code.
partial_window <- function(codes, partial) {
  if (is.null(partial)) {
    return(list(start = rep(NA_real_, length(codes)),
                end = rep(NA_real_, length(codes))))
  }
  at <- match(codes, partial$name)
  list(start = partial$start[at], end = partial$end[at])
}

# An ISO 8601 duration in the time unit: "PT12H", "P2D", "-PT0.5H"; empty
# without a known unit.
iso_duration <- function(value, unit) {
  designators <- c(h = "H", hr = "H", hour = "H", hours = "H", min = "M",
                   minute = "M", minutes = "M", s = "S", sec = "S", d = "D",
                   day = "D", days = "D", w = "W", week = "W", weeks = "W")
  designator <- if (is.null(unit)) NA else designators[tolower(unit)]
  if (is.na(designator) || length(value) == 0) return(rep("", length(value)))
  time_part <- designator %in% c("H", "M", "S")
  out <- paste0(ifelse(value < 0, "-", ""), if (time_part) "PT" else "P",
                format_number(abs(value)), designator)
  out[is.na(value)] <- ""
  out
}

format_number <- function(x) sub("\\.?0+$", "", formatC(x, format = "f", digits = 6))
