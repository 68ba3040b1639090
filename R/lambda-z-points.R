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
#'   samples) and `lambda_z`.
#' @seealso [nca()], [lambda_z_control()], [blq_rules()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' head(lambda_z_points(fit, datasets::Theoph), 12)
#' @export
lambda_z_points <- function(fit, data = NULL) {
  if (!inherits(fit, "quenfold_nca")) {
    abort_arg("`fit` must be a result of nca(), not %s.", describe_type(fit))
  }
  settings <- attr(fit, "nca")
  record <- result_record(fit, data)
  n_profiles <- length(record$sizes)
  profile <- rep.int(seq_len(n_profiles), record$sizes)
  fit_row <- match(profile_ids(record$keys, settings$by, n_profiles),
                   profile_ids(fit, settings$by, nrow(fit)))[profile]
  status <- sample_status(record, settings)
  table <- c(
    lapply(record$keys, function(key) key[profile]),
    list(time = record$time,
         time_after_dose = record$time -
           rep_len(record$dosing$dose_time, n_profiles)[profile],
         conc = record$conc),
    status
  )
  table <- as.data.frame(table, stringsAsFactors = FALSE)
  table[!is.na(fit_row), , drop = FALSE]
}

# The sorted samples of a study with what the compiled pass needs to analyse
# them again: as the result keeps it.
study_record <- function(study) {
  c(study[c("keys", "dosing", "terminal")], study$record)
}

# The record kept in the result, or made again from `data`.
result_record <- function(fit, data) {
  if (is.null(data)) return(attr(fit, "samples"))
  settings <- attr(fit, "nca")
  data <- check_data(data)
  absent <- setdiff(c(settings$time, settings$conc, settings$by), names(data))
  if (length(absent) > 0) {
    abort_arg("`data` has no column \"%s\", which the result was computed from.",
              absent[[1]])
  }
  study_record(prepare_study(data, settings))
}

# What became of each sample, as the compiled pass decided it for the
# samples it analysed; excluded and missing samples never reached it.
sample_status <- function(record, settings) {
  n <- length(record$time)
  kept <- record$kept %||% seq_len(n)
  keep <- function(x) if (length(x) == 0) x else x[kept]
  flags <- record$flags
  study <- list(time = record$time[kept], conc = record$conc[kept],
                offsets = record$offsets, dosing = record$dosing,
                terminal = record$terminal,
                samples = lapply(flags[c("blq", "lloq", "lz_exclude",
                                         "lz_include")], keep))
  fates <- nca_sample_fates(study$time, study$conc, study$offsets,
                            study_pass_settings(settings, study))
  spread <- function(column, missing) {
    out <- rep(missing, n)
    out[kept] <- fates[, column]
    out
  }
  excluded <- flags$excluded %||% logical(n)
  position <- spread("blq_position", 0)
  rules <- vapply(settings$blq[c("leading", "inner", "trailing")], format, "")
  list(conc_used = spread("conc_used", NA_real_), excluded = excluded,
       predose = spread("predose", 0) == 1,
       missing = !seq_len(n) %in% kept & !excluded,
       blq = flags$blq %||% logical(n),
       blq_rule = unname(c(NA, rules)[position + 1]),
       lambda_z = spread("lambda_z", 0) == 1)
}
