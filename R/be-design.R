# The data of a bioequivalence analysis: one row per subject and period
# with log values of each parameter, the design of every `by` group
# identified from the treatments each sequence received by period, and
# every observation left out listed with its reason.

# The analysis table: `group`, `unit` (subject within group), `subject`,
# `sequence`, `period`, `test` (logical) and one log-value column per
# parameter (NA where left out), plus the group keys and the list of what
# was left out.
be_study <- function(x, parameters, columns, levels, exclude) {
  why_missing <- missing_reasons(x)
  x <- be_frame(x)
  for (arg in c("subject", "sequence", "period", "treatment")) {
    if (!is.null(columns[[arg]])) be_column(x, columns[[arg]], arg)
  }
  check_be_by(x, columns)
  parameters <- be_parameters(x, parameters)
  treatment <- as.character(be_key(x[[columns$treatment]], "treatment",
                                   columns$treatment))
  be_levels(treatment, levels)
  groups <- be_groups(x, columns$by)
  period <- if (is.null(columns$period)) rep(1L, nrow(x)) else
    be_key(x[[columns$period]], "period", columns$period)
  all_rows <- data.frame(
    group = groups$id,
    subject = be_key(x[[columns$subject]], "subject", columns$subject),
    sequence = if (is.null(columns$sequence)) treatment else
      as.character(be_key(x[[columns$sequence]], "sequence", columns$sequence)),
    period = if (is.null(columns$period)) NA_character_ else as.character(period),
    period_code = period_codes(period),
    test = treatment == levels$test,
    stringsAsFactors = FALSE
  )
  compared <- treatment %in% unlist(levels)
  study <- all_rows[compared, , drop = FALSE]
  # Integer codes stand for the keys in every comparison of rows.
  study$unit <- group_codes(study$group, study$subject)
  study$sequence_code <- match(study$sequence, sort(unique(study$sequence)))
  left_out <- list()
  if (!all(compared)) {
    left_out$other <- left_out_rows(all_rows[!compared, ], groups, "all",
                                    sprintf("treatment \"%s\" is not compared",
                                            treatment[!compared]))
  }
  for (p in parameters) {
    value <- be_values(x[[p]], p)[compared]
    bad <- !is.finite(value) | value <= 0
    if (any(bad)) {
      reason <- ifelse(is.na(value[bad]), why_missing(which(compared)[bad], p),
                       ifelse(is.finite(value[bad]), "not positive", "not finite"))
      left_out[[p]] <- left_out_rows(study[bad, ], groups, p, reason)
    }
    value[bad] <- NA_real_
    study[[p]] <- log(value)
  }
  excluded <- be_exclusions(study, exclude, columns, groups, x, compared)
  if (!is.null(excluded)) {
    study[excluded$rows, parameters] <- NA_real_
    left_out$exclude <- excluded$table
  }
  list(data = study, parameters = parameters, groups = groups,
       left_out = bind_frames(left_out))
}

# Periods in their own order: a factor's levels, numbers by value, and
# text that reads as numbers ("10" after "9") by value too.
period_codes <- function(period) {
  if (is.factor(period)) return(as.integer(droplevels(period)))
  values <- unique(period)
  numeric <- suppressWarnings(as.numeric(as.character(values)))
  ordered <- if (!anyNA(numeric)) values[order(numeric)] else sort(values)
  match(period, ordered)
}

# Codes of `value` within `group`, numbered in order of appearance.
group_codes <- function(group, value) {
  code <- match(value, unique(value))
  key <- group * (max(code, 0) + 1) + code
  match(key, unique(key))
}

# A key of integer codes as one number (exact while below 2^53).
combined_key <- function(...) {
  codes <- list(...)
  key <- codes[[1]]
  for (code in codes[-1]) key <- key * (max(code, 0) + 1) + code
  key
}

bind_frames <- function(parts) {
  parts <- parts[!vapply(parts, is.null, TRUE)]
  if (length(parts) == 0) return(NULL)
  do.call(rbind, c(unname(parts), make.row.names = FALSE))
}

# For a result of nca(), a missing value's reason is the one the analysis
# gave.
missing_reasons <- function(x) {
  if (!inherits(x, "quenfold_nca")) return(function(rows, p) rep("no value", length(rows)))
  function(rows, p) {
    reasons <- fit_reasons(x, p)
    given <- reasons$reason[match(rows, reasons$row)]
    ifelse(is.na(given), "no value", paste("no value:", given))
  }
}

# `by` names other columns than the design's, and none the result makes.
check_be_by <- function(x, columns) {
  by <- columns$by
  if (length(by) == 0) return(invisible())
  if (!is.character(by) || anyNA(by) || anyDuplicated(by)) {
    abort_arg("`by` must name distinct columns of `x`.")
  }
  for (column in by) be_column(x, column, "by")
  design <- unlist(columns[c("subject", "sequence", "period", "treatment")])
  clash <- intersect(by, c(design, be_columns))
  if (length(clash) > 0) {
    abort_arg("`by`: \"%s\" is %s; `by` names the groups to repeat the analysis over.",
              clash[1], if (clash[1] %in% design) "a column of the design" else
                "a column of the result")
  }
  for (column in by) be_key(x[[column]], "by", column)
}

be_frame <- function(x) {
  if (inherits(x, "quenfold_nca")) return(plain_table(x))
  if (!is.data.frame(x)) {
    abort_arg("`x` must be a result of nca() or a data frame, not %s.",
              describe_type(x))
  }
  if (nrow(x) == 0) abort_arg("`x` has no rows.")
  as.data.frame(x, stringsAsFactors = FALSE)
}

be_column <- function(x, name, arg) {
  if (!is.character(name) || length(name) != 1 || is.na(name)) {
    abort_arg("`%s` must be the name of a column of `x`.", arg)
  }
  if (!name %in% names(x)) {
    abort_arg("`%s`: `x` has no column \"%s\".", arg, name)
  }
  name
}

be_parameters <- function(x, parameters) {
  if (is.null(parameters)) {
    present <- intersect(be_default_parameters, names(x))
    parameters <- present[vapply(present, function(p) any(!is.na(x[[p]])), TRUE)]
    if (length(parameters) == 0) {
      abort_arg("`parameters`: `x` has no values of %s; name the columns to compare.",
                paste(be_default_parameters, collapse = ", "))
    }
    return(parameters)
  }
  if (!is.character(parameters) || length(parameters) == 0 || anyNA(parameters)) {
    abort_arg("`parameters` must name columns of `x`.")
  }
  for (p in parameters) be_column(x, p, "parameters")
  unique(parameters)
}

be_values <- function(v, name) {
  if (!is.numeric(v) || is.object(v)) {
    abort_arg("`parameters`: column \"%s\" must be numeric, not %s.", name,
              describe_type(v))
  }
  as.double(v)
}

be_key <- function(v, arg, name) {
  if (anyNA(v)) {
    abort_arg("`%s`: column \"%s\" has missing values (row %d).", arg, name,
              which(is.na(v))[1])
  }
  v
}

be_levels <- function(treatment, levels) {
  for (arg in names(levels)) check_string(levels[[arg]], arg)
  if (identical(levels$test, levels$reference)) {
    abort_arg("`test` and `reference` must differ (both are \"%s\").", levels$test)
  }
  for (arg in names(levels)) {
    if (!levels[[arg]] %in% treatment) {
      abort_arg("`%s`: no row has treatment \"%s\" (the treatments are %s).",
                arg, levels[[arg]],
                paste0('"', utils::head(sort(unique(treatment)), 5), '"',
                       collapse = ", "))
    }
  }
}

# Groups numbered in order of first appearance, with one row of keys each.
be_groups <- function(x, by) {
  if (length(by) == 0) {
    return(list(id = rep(1L, nrow(x)), keys = data.frame(row.names = 1L)))
  }
  label <- if (length(by) == 1) x[[by]] else
    do.call(paste, c(unname(as.list(x[by])), sep = "\r"))
  id <- match(label, unique(label))
  list(id = id, keys = x[!duplicated(id), by, drop = FALSE])
}

be_group_text <- function(groups, g) {
  if (ncol(groups$keys) == 0) return("")
  sprintf(" (%s)", describe_profile(groups$keys, g))
}

left_out_rows <- function(rows, groups, parameter, reason) {
  table <- groups$keys[rows$group, , drop = FALSE]
  row.names(table) <- NULL
  cbind(table, subject = rows$subject, period = rows$period,
        parameter = rep_len(parameter, nrow(rows)),
        reason = rep_len(reason, nrow(rows)), .group = rows$group,
        stringsAsFactors = FALSE)
}

# `exclude` (the flagged rows of be_checks(), or any table of subject,
# period and `by` keys with `flag` and `reason`) removes whole subjects:
# a subject flagged in one period leaves the comparison.
be_exclusions <- function(study, exclude, columns, groups, x, compared) {
  if (is.null(exclude)) return(NULL)
  if (!is.data.frame(exclude)) {
    abort_arg("`exclude` must be a data frame of subjects (and periods) to exclude, or NULL.")
  }
  keys <- intersect(c(columns$subject, columns$by), names(exclude))
  if (!columns$subject %in% keys) {
    abort_arg("`exclude` must have the subject column \"%s\".", columns$subject)
  }
  flagged <- if ("flag" %in% names(exclude)) which(exclude$flag %in% TRUE) else
    seq_len(nrow(exclude))
  if (length(flagged) == 0) return(NULL)
  reason <- if ("reason" %in% names(exclude)) as.character(exclude$reason) else
    rep("excluded by the caller", nrow(exclude))
  wanted <- do.call(paste, c(unname(lapply(exclude[keys], as.character)), sep = "\r"))
  have <- do.call(paste, c(unname(lapply(x[keys], as.character)), sep = "\r"))
  unknown <- flagged[!wanted[flagged] %in% have]
  if (length(unknown) > 0) {
    abort_arg("`exclude` row %d (%s) matches no row of `x`.", unknown[1],
              describe_profile(exclude[keys], unknown[1]))
  }
  hit <- match(have[compared], wanted[flagged])
  hit_units <- study$unit[!is.na(hit)]
  units <- unique(hit_units)
  if (length(units) == 0) return(NULL)
  flagged_row <- flagged[hit[!is.na(hit)][match(units, hit_units)]]
  where <- if (!is.null(columns$period) && columns$period %in% names(exclude)) {
    sprintf(" (period %s)", exclude[[columns$period]][flagged_row])
  } else {
    ""
  }
  why <- sprintf("excluded%s: %s", where, reason[flagged_row])
  rows <- which(study$unit %in% units)
  table <- left_out_rows(study[rows, ], groups, "all",
                         why[match(study$unit[rows], units)])
  list(rows = rows, table = table)
}

# The design of each group: every sequence's treatments by period (in
# letters T and R), refused when it cannot be a design.
be_designs <- function(study, groups) {
  check_distinct_periods(study, groups)
  check_one_sequence(study, groups)
  cell_key <- combined_key(study$group, study$sequence_code, study$period_code)
  given <- which(!duplicated(cell_key * 2 + study$test))
  mixed <- given[duplicated(cell_key[given])]
  if (length(mixed) > 0) {
    at <- mixed[1]
    abort_arg("`sequence`: sequence \"%s\" received both treatments in period %s%s; a sequence gives one treatment per period.",
              study$sequence[at], study$period[at], be_group_text(groups, study$group[at]))
  }
  cells <- study[!duplicated(cell_key), ]
  pattern <- sequence_patterns(cells)
  seq_group <- attr(pattern, "group")
  seq_name <- attr(pattern, "sequence")
  one_treatment <- !grepl("T", pattern) | !grepl("R", pattern)
  # A sequence seen in fewer periods than planned (its subjects dropped
  # out) may lack a treatment; one seen in every period may not.
  bad <- one_treatment & nchar(pattern) > 1 & !grepl("-", pattern)
  if (any(bad)) {
    at <- which(bad)[1]
    abort_arg("`sequence`: sequence \"%s\" (%s) lacks the %s in this crossover%s; every sequence of a crossover gives both.",
              seq_name[at], pattern[at],
              if (grepl("T", pattern[at])) "reference" else "test",
              be_group_text(groups, seq_group[at]))
  }
  sets <- vapply(split(pattern, seq_group), function(p) {
    paste(sort(unique(p), decreasing = TRUE), collapse = "|")
  }, "")
  kinds <- vapply(unique(sets), design_kind, "")
  designs <- data.frame(group = as.integer(names(sets)), patterns = unname(sets),
                        kind = unname(kinds[match(sets, unique(sets))]),
                        stringsAsFactors = FALSE)
  check_subjects_recur(study, designs, groups)
  designs
}

# Each sequence's treatments in the periods of its group, "-" where none of
# its subjects has a value.
sequence_patterns <- function(cells) {
  period_key <- combined_key(cells$group, cells$period_code)
  periods <- cells[!duplicated(period_key), c("group", "period_code")]
  periods <- periods[order(periods$group, periods$period_code), ]
  periods$position <- seq_len(nrow(periods)) - match(periods$group, periods$group) + 1L
  position <- periods$position[match(period_key,
                                     combined_key(periods$group, periods$period_code))]
  seq_key <- combined_key(cells$group, cells$sequence_code)
  seqs <- unique(seq_key)
  row <- match(seq_key, seqs)
  letters <- matrix("-", length(seqs), max(periods$position))
  letters[cbind(row, position)] <- ifelse(cells$test, "T", "R")
  first <- match(seqs, seq_key)
  count <- tapply(periods$position, periods$group, max)
  pattern <- substr(do.call(paste0, as.data.frame(letters)), 1,
                    count[as.character(cells$group[first])])
  structure(pattern, group = cells$group[first], sequence = cells$sequence[first])
}

# Whether some sequence of a design ("TRR|RTR") gives `letter` twice.
repeats_treatment <- function(design, letter) {
  vapply(strsplit(design, "|", fixed = TRUE), function(patterns) {
    any(nchar(gsub(paste0("[^", letter, "]"), "", patterns)) > 1)
  }, TRUE)
}

design_kind <- function(design) {
  patterns <- strsplit(design, "|", fixed = TRUE)[[1]]
  if (all(nchar(patterns) == 1)) return("parallel")
  if (setequal(patterns, c("TR", "RT"))) return("2x2x2 crossover")
  r_twice <- repeats_treatment(design, "R")
  t_twice <- repeats_treatment(design, "T")
  if (r_twice && t_twice) return("full replicate")
  if (r_twice) return("partial replicate")
  "crossover"
}

# Subjects seen once each, in a design whose sequences span periods: the
# subject identifiers differ between periods.
check_subjects_recur <- function(study, designs, groups) {
  rows <- tabulate(study$unit)
  once <- tapply(rows[study$unit] == 1, study$group, all)
  crossover <- designs$kind != "parallel"
  wrong <- crossover & once[as.character(designs$group)]
  if (any(wrong)) {
    abort_arg("`subject`: every subject has a single row, but the sequences span periods (%s)%s; are the subjects identified alike in every period?",
              designs$patterns[wrong][1], be_group_text(groups, designs$group[wrong][1]))
  }
}

check_distinct_periods <- function(study, groups) {
  dup <- duplicated(combined_key(study$unit, study$period_code))
  if (any(dup)) {
    at <- which(dup)[1]
    abort_arg("`period`: subject %s has two rows in period %s%s; give one profile per subject and period (filter the result, or add the distinguishing column to `by`).",
              study$subject[at], study$period[at], be_group_text(groups, study$group[at]))
  }
}

check_one_sequence <- function(study, groups) {
  first <- !duplicated(combined_key(study$unit, study$sequence_code))
  pairs <- study[first, c("unit", "subject", "sequence", "group")]
  dup <- duplicated(pairs$unit)
  if (any(dup)) {
    at <- which(dup)[1]
    abort_arg("`sequence`: subject %s is in two sequences (\"%s\" and \"%s\")%s.",
              pairs$subject[at], pairs$sequence[match(pairs$unit[at], pairs$unit)],
              pairs$sequence[at], be_group_text(groups, pairs$group[at]))
  }
}
