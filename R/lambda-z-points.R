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
  record <- study_record(fit, data)
  n_profiles <- length(record$sizes)
  profile <- rep.int(seq_len(n_profiles), record$sizes)
  fit_row <- match(profile_ids(record$keys, settings$by, n_profiles),
                   profile_ids(fit, settings$by, nrow(fit)))[profile]
  status <- sample_status(record, settings, profile)
  lambda_z <- status$used & !status$lz_excluded &
    !is.na(status$conc_used) & status$conc_used > 0 &
    status$time_after_dose >= fit$LAMZLL[fit_row] - 1e-12 &
    status$time_after_dose <= fit$LAMZUL[fit_row] + 1e-12
  if (!is.null(status$lz_included)) {
    points <- !is.na(fit$LAMZMTD[fit_row]) & fit$LAMZMTD[fit_row] == "points"
    lambda_z <- lambda_z & (!points | status$lz_included)
  }
  table <- c(
    lapply(record$keys, function(key) key[profile]),
    list(time = record$time, time_after_dose = status$time_after_dose,
         conc = record$conc, conc_used = status$conc_used,
         excluded = status$excluded, predose = status$predose,
         missing = status$missing, blq = status$blq,
         blq_rule = status$blq_rule, lambda_z = !is.na(lambda_z) & lambda_z)
  )
  table <- as.data.frame(table, stringsAsFactors = FALSE)
  table[!is.na(fit_row), , drop = FALSE]
}

# The samples of a study, sorted, with their flags and each profile's keys
# and dosing: as kept in the result, or read again from `data`.
study_record <- function(fit, data) {
  if (is.null(data)) return(attr(fit, "samples"))
  settings <- attr(fit, "nca")
  data <- check_data(data)
  absent <- setdiff(c(settings$time, settings$conc, settings$by), names(data))
  if (length(absent) > 0) {
    abort_arg("`data` has no column \"%s\", which the result was computed from.",
              absent[[1]])
  }
  rows <- sort_samples(data, settings)
  list(keys = lapply(rows$keys, `[`, rows$starts), time = rows$time,
       conc = rows$conc, sizes = rows$sizes,
       flags = sample_flags(data, settings, rows$conc, rows),
       dosing = profile_dosing(data, settings, rows))
}

# Each sorted sample's part in the analysis, by the rules of the compiled
# pass (pre-dose, BLQ by position), vectorised over the study.
sample_status <- function(record, settings, profile) {
  flags <- record$flags
  dosing <- record$dosing
  n_profiles <- length(record$sizes)
  per_row <- function(x) rep_len(x, n_profiles)[profile]
  conc <- record$conc
  n <- length(conc)
  excluded <- flags$excluded %||% logical(n)
  blq <- flags$blq %||% logical(n)
  missing <- is.na(conc) & !blq & !excluded
  after_dose <- record$time - per_row(dosing$dose_time)
  predose <- !excluded & !missing &
    (after_dose < 0 | per_row(dosing$route) == "bolus" & after_dose == 0 &
       (blq | !(!is.na(conc) & conc > 0)))
  post <- !excluded & !missing & !predose

  rule <- blq_position_rule(settings$blq, post, blq, profile, n_profiles)
  lloq <- flags$lloq %||% rep(NA_real_, n)
  used <- conc
  replaced <- post & blq
  used[replaced] <- ifelse(
    rule[replaced] == "zero", 0,
    ifelse(rule[replaced] == "lloq", lloq[replaced],
           ifelse(rule[replaced] == "half_lloq", lloq[replaced] / 2,
                  suppressWarnings(as.numeric(rule[replaced])))))
  used[!post] <- NA
  list(time_after_dose = after_dose, conc_used = used, excluded = excluded,
       predose = predose, missing = missing, blq = blq,
       blq_rule = ifelse(replaced, rule, NA_character_),
       used = post & !(replaced & rule == "drop"),
       lz_excluded = flags$lz_exclude %||% logical(n),
       lz_included = flags$lz_include)
}

# The rule of each BLQ sample by its position among the quantifiable
# post-dose samples of its profile.
blq_position_rule <- function(rules, post, blq, profile, n_profiles) {
  index <- seq_along(post)
  quantified <- which(post & !blq)
  first <- last <- rep(NA_integer_, n_profiles)
  first[rev(profile[quantified])] <- rev(quantified)
  last[profile[quantified]] <- quantified
  first_row <- first[profile]
  last_row <- last[profile]
  position <- ifelse(is.na(first_row) | index < first_row, "leading",
                     ifelse(index > last_row, "trailing", "inner"))
  unname(vapply(rules[c("leading", "inner", "trailing")], format, "")[position])
}
