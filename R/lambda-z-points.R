#' How every sample was used
#'
#' One row per sample of the profiles in `fit`: its keys, time (as in
#' `data` and after the dose), concentration as given and as used, and
#' whether it was excluded, pre-dose, missing, below the limit of
#' quantification (and by which rule it was treated), and used for the
#' terminal phase. This is the table reviewers ask for beside the
#' parameters.
#'
#' @param fit A result of [nca()].
#' @param data `NULL` to use the samples kept in `fit`, or the data frame
#'   that `fit` was computed from.
#' @return A data frame in profile and time order: the `by` columns, `time`,
#'   `time_after_dose`, `conc`, `conc_used` (`NA` for a sample that takes no
#'   part), `excluded`, `predose`, `missing`, `blq`, `blq_rule` (`"zero"`,
#'   `"drop"`, `"lloq"`, `"half_lloq"` or the number used; `NA` for other
#'   samples), `lambda_z_excluded` (left out of the terminal phase by
#'   `lambda_z_control(exclude =)`) and `lambda_z`; then `time_drawn` when
#'   `dosing_rules(predose_window)` moved a trough onto its dose time,
#'   `nominal_time` when [nca()] was given one, and `exclude_reason` when
#'   its `exclude` column holds reasons.
#' @seealso [nca()], [lambda_z_control()], [blq_rules()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' head(lambda_z_points(fit, datasets::Theoph), 12)
#' @export
lambda_z_points <- function(fit, data = NULL) {
  check_fit(fit)
  settings <- attr(fit, "nca")
  record <- result_record(fit, data)
  wanted <- if (is.null(data)) profiles_in_order(row_profiles(fit)) else {
    at <- match_keys(record$keys, unclass(fit)[settings$by], settings$by,
                     length(record$sizes))
    which(!is.na(at))
  }
  sample_table(record_part(record, wanted), settings)
}

# Each profile once, in the record's order. Profiles that rise already, as
# the rows of a whole result in its own order do, are not sorted again.
profiles_in_order <- function(profiles) {
  if (isFALSE(is.unsorted(profiles, strictly = TRUE))) return(profiles)
  sort(unique(profiles))
}

# The columns of the table of samples, after the keys.
sample_table_columns <- c("time", "time_after_dose", "conc", "conc_used",
                          "excluded", "predose", "missing", "blq", "blq_rule",
                          "lambda_z_excluded", "lambda_z")

# One row per sample of the record, in profile and time order.
sample_table <- function(record, settings) {
  status <- sample_status(record, settings)
  table <- c(lapply(record$keys, on_rows, record$sizes),
             status[sample_table_columns], sample_notes(record, settings))
  structure(table, class = "data.frame",
            row.names = .set_row_names(length(record$time)))
}

# A profile's value on each of its `sizes` rows. A plain vector repeats as
# it is; one with attributes (a factor, a date) keeps them by indexing.
on_rows <- function(values, sizes) {
  if (is.null(attributes(values))) return(rep.int(values, sizes))
  values[rep.int(seq_along(sizes), sizes)]
}

# The nominal time and the reason of an exclusion, when the data had them.
sample_notes <- function(record, settings) {
  notes <- list()
  if (!is.null(settings$drawn_time)) {
    notes$time_drawn <- record$columns[[settings$drawn_time]]
  }
  if (!is.null(settings$nominal_time)) {
    notes$nominal_time <- record$columns[[settings$nominal_time]]
  }
  reasons <- record$columns[[settings$exclude %||% ""]]
  if (is.character(reasons) || is.factor(reasons)) {
    reasons <- trimws(as.character(reasons))
    reasons[!nzchar(reasons)] <- NA
    notes$exclude_reason <- reasons
  }
  notes
}

# The record kept in the result, or made again from `data`.
result_record <- function(fit, data, arg = "fit") {
  settings <- attr(fit, "nca")
  record <- attr(fit, "record")
  cut_by_doses <- !is.null(settings$timeline)
  if (is.null(data) || cut_by_doses) {
    require_samples(record, arg, "reading its samples",
                    if (cut_by_doses) cut_by_doses_hint else give_data_hint)
  }
  if (is.null(data)) return(record)
  if (cut_by_doses) {
    abort_arg(paste("`%s` was cut into profiles by its dose records: its own",
                    "samples are the ones it used, so leave `data` out."), arg)
  }
  data <- check_data(data)
  absent <- setdiff(c(settings$time, settings$conc, settings$by), names(data))
  if (length(absent) > 0) {
    abort_arg("`data` has no column \"%s\", which the result was computed from.",
              absent[[1]])
  }
  prepare_study(data, settings)$record
}

# What became of each sample of the record, in the words of the table.
sample_status <- function(record, settings) {
  n <- length(record$time)
  fates <- record_fates(record, settings)
  flags <- record$flags
  # One vector of FALSE serves every flag the record does not hold.
  unset <- logical(n)
  excluded <- flags$excluded %||% unset
  list(time = record$time, time_after_dose = fates$time_after_dose,
       conc = record$conc, conc_used = fates$conc_used, excluded = excluded,
       predose = fates$predose,
       missing = if (is.null(record$kept)) unset else unseen_rows(record, excluded),
       blq = flags$blq %||% unset,
       blq_rule = blq_rule(fates$blq_position, settings,
                           any_blq = length(flags$blq) > 0),
       lambda_z_excluded = flags$lz_exclude %||% unset,
       lambda_z = fates$lambda_z)
}

# Rows the pass never saw that were not excluded: those without a
# concentration.
unseen_rows <- function(record, excluded) {
  unseen <- rep(TRUE, length(record$time))
  unseen[record$kept] <- FALSE
  unseen & !excluded
}

# The rule each sample was taken by, from the code of its BLQ position: NA
# for code 0, a sample that is not BLQ, and for every sample of a record
# without BLQ flags (`any_blq` FALSE). Looked up at code + 1, which costs
# the same however many samples are BLQ.
blq_rule <- function(position, settings, any_blq) {
  if (!any_blq) return(rep.int(NA_character_, length(position)))
  positions <- contract()$blq_positions
  by_code <- rep(NA_character_, max(positions) + 1L)
  by_code[positions + 1L] <- vapply(settings$blq[names(positions)], format, "")
  by_code[position + 1L]
}
