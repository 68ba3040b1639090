#' NCA of sparse and destructive sampling
#'
#' When each animal gives one sample or a few (toxicokinetics, destructive
#' sampling), there is one profile per group (dose level, sex, ...), not per
#' animal. `nca_sparse()` averages the samples at each nominal time of a
#' group and analyses that mean profile by the rules of [nca()], so CMAX,
#' TMAX, AUCLST, the terminal phase, AUCIFO and the flags of the mean
#' profile come out as `nca()` gives them. It adds the standard error of
#' AUCLST, its degrees of freedom and a confidence interval.
#'
#' @section The mean profile:
#' Samples are grouped by the `by` columns and their `time`, taken as
#' nominal: two times are the same time only when they are equal. Each
#' time of a group has `n` (the samples with a concentration), the mean
#' and the standard deviation (`n - 1` denominator, `NA` for one sample); a
#' row whose concentration is missing is left out of `n` and counted in
#' the per-time table's `n_missing`. There are no BLQ rules: a
#' concentration below the limit of quantification enters the mean as the
#' number the data give (set it to 0 or to `NA` before, as the study's
#' convention says), so `lloq` and `blq` are refused. As in [nca()],
#' without a sample at the dose time the mean profile starts from 0 there
#' (extravascular dose or infusion); that point is no sample and has no
#' variance. [nca_sparse_times()] returns the per-time table.
#'
#' @section Standard error of AUCLST:
#' With the linear trapezoidal rule, AUCLST = sum_j w_j m_j over the mean
#' concentrations m_j from the dose to TLST of the mean profile, w_j being
#' half the time between the neighbours of time j (the dose time before
#' the first, TLST itself after the last). Its variance is estimated as
#' Nedelman and Jia (1998) give it:
#' `Var = sum_j sum_k w_j w_k r_jk s_jk / (n_j n_k)`, where r_jk is the
#' number of subjects sampled at both times and s_jk their covariance,
#' `sum_i (x_ij - m_j) (x_ik - m_k) / ((r_jk - 1) + (1 - r_jk / n_j) (1 -
#' r_jk / n_k))` with Holder's (2001) denominator, which is unbiased with
#' the means of all n_j and n_k samples. With one sample per subject (no
#' `subject`, or each subject sampled once) this is Bailer's (1988)
#' `sum_j w_j^2 s_j^2 / n_j`.
#'
#' The degrees of freedom `AUCLST_DF` are Satterthwaite's over the batches
#' of the design, the sets of subjects sampled at the same times (each
#' time a batch of its own in Bailer's design): each batch's part of the
#' variance has n_b - 1 degrees of freedom. A design in which subjects at
#' one time were sampled at different other times (a serial design with a
#' missed sample, say) is no batch design: its standard error is given,
#' its degrees of freedom and interval are `NA` with that reason.
#' `AUCLST_LCL` and `AUCLST_UCL` are `AUCLST -/+ qt((1 + conf_level) / 2,
#' AUCLST_DF) * AUCLST_SE`.
#'
#' The standard error is `NA`, with its reason in `note` and
#' [nca_reasons()], when `auc_method` is not `"linear"` (the other rules
#' are not linear in the means), for a bolus (whose C0 is
#' back-extrapolated), when a time up to TLST has a single sample (no
#' variance estimate), without a positive mean concentration, or should
#' the estimate be negative (possible outside batch designs). When the
#' samples show no variance at all, the standard error is 0 and the
#' degrees of freedom and interval are `NA`.
#'
#' @section Subjects:
#' `subject` names the animal of each sample, needed when an animal gives
#' several samples; an animal is one within its group (the same id in two
#' groups is two animals). `NULL` takes each row as an animal of its own.
#' Two samples of one animal at one time are refused.
#'
#' @section Other arguments:
#' `...` takes the arguments of [nca()] that apply to a mean profile:
#' `auc_method` (`"linear"` by default here), `lambda_z`, `flags`, `units`,
#' `dose`, `route`, `duration`, `dose_time`, `partial`, `carry` and
#' `parallel`. A column named by `dose`, `route`, `duration`, `dose_time`
#' or `carry` must hold one value per group. The others (`doses`, `evid`,
#' `tau`, `steady_state`, `dosing`, `intervals`, `exclude`, `lloq`, `blq`,
#' `nominal_time`, `tz`) are refused: dose records and steady state, sample
#' exclusions and BLQ rules have no single meaning for a mean of animals.
#'
#' In [as_pp()] and [as_adpp()] a group has no subject: `USUBJID` is empty
#' and `POOLID` (and `PPGRPID`) identify the group by its keys, as the
#' SDTM PP domain pools results. `PPSPEC` is the specimen when the result
#' has a `PCSPEC` column (among `by` or `carry`), or as `specimen` names.
#' The new parameters are sponsor-defined: AUCLSTSE, AUCLSTDF, AUCLSTLC and
#' AUCLSTUC in PP and ADPP.
#'
#' @param data A data frame, one row per sample.
#' @param time,conc Names of the nominal time and concentration columns.
#' @param by Names of the columns that identify a group (dose level, sex,
#'   analyte, ...); `NULL` for one group.
#' @param subject `NULL`, or the name of the column of animal ids.
#' @param ... Arguments of [nca()] for the mean profile (see "Other
#'   arguments").
#' @param conf_level The confidence level of the interval of AUCLST.
#' @return A result of [nca()], of class `c("quenfold_sparse",
#'   "quenfold_nca", "data.frame")`, one row per group, with the columns
#'   `AUCLST_SE`, `AUCLST_DF`, `AUCLST_LCL` and `AUCLST_UCL` after the
#'   parameters. [update()][update.quenfold_sparse] runs it again with
#'   changed arguments.
#' @references Bailer AJ (1988). Testing for the equality of area under
#'   the curves when using destructive measurement techniques. Journal of
#'   Pharmacokinetics and Biopharmaceutics 16:303-309.
#'
#'   Nedelman JR, Jia X (1998). An extension of Satterthwaite's
#'   approximation applied to pharmacokinetics. Journal of
#'   Biopharmaceutical Statistics 8:317-328.
#'
#'   Holder DJ (2001). Comments on Nedelman and Jia's extension of
#'   Satterthwaite's approximation applied to pharmacokinetics. Journal of
#'   Biopharmaceutical Statistics 11:75-79.
#' @seealso [nca_sparse_times()], [nca()], [as_pp()].
#' @examples
#' tk <- data.frame(dose = rep(c(10, 30), each = 12),
#'                  time = rep(rep(c(0.5, 1, 2, 4), each = 3), 2),
#'                  conc = c(1.2, 1.5, 0.9, 3.1, 2.6, 3.4, 2.2, 2.8, 1.9,
#'                           0.8, 1.1, 0.6, 3.9, 4.4, 3.1, 9.8, 8.1, 10.6,
#'                           6.9, 8.3, 5.8, 2.6, 3.2, 2.1))
#' fit <- nca_sparse(tk, by = "dose", dose = "dose")
#' fit[, c("dose", "CMAX", "AUCLST", "AUCLST_SE", "AUCLST_DF")]
#' nca_sparse_times(fit)
#' @export
nca_sparse <- function(data, time = "time", conc = "conc", by = NULL,
                       subject = NULL, ..., conf_level = 0.95) {
  dots <- sparse_dots(list(...))
  conf_level <- check_conf_level(conf_level)
  data <- check_data(data)
  time <- check_column(data, time, "time")
  conc <- check_column(data, conc, "conc")
  by <- check_by(data, by, time, conc)
  subject <- sparse_subject(data, subject, c(time, conc, by))
  arguments <- sparse_arguments(dots, time, conc, by)
  constant <- setdiff(setting_columns(data, arguments), by)
  samples <- without_empty_groups(sparse_samples(data, time, conc, by, subject,
                                                constant))
  cells <- sparse_cells(samples)
  fit <- run_nca(mean_profiles(samples, cells, time, conc, by, constant),
                 arguments, match.call())
  out <- with_auclst_error(fit, samples, cells, conf_level)
  attr(out, "sparse") <- list(
    samples = data[c(by, time, conc, subject, constant)],
    call = list(time = time, conc = conc, by = by, subject = subject,
                dots = dots, conf_level = conf_level),
    times = sparse_time_table(samples, cells, by)
  )
  info <- attr(out, "nca")
  info$title <- "Sparse NCA"
  info$measure <- list(name = "Mean concentration")
  attr(out, "nca") <- info
  class(out) <- c("quenfold_sparse", class(out))
  out
}

# The arguments of nca() that have no meaning for a mean of animals.
sparse_refused <- c("doses", "evid", "tau", "steady_state", "dosing",
                    "intervals", "exclude", "lloq", "blq", "nominal_time",
                    "tz")

sparse_dots <- function(dots) {
  if (length(dots) > 0 && (is.null(names(dots)) || any(!nzchar(names(dots))))) {
    abort_arg("The arguments in `...` must be named, as in `dose = \"DOSE\"`.")
  }
  own <- c("data", "time", "conc", "by")
  known <- setdiff(names(formals(nca)), own)
  for (name in names(dots)) {
    if (name %in% sparse_refused) {
      abort_arg(paste("`%s` is not taken by nca_sparse(): dose records, steady",
                      "state, exclusions and BLQ rules have no single meaning",
                      "for a mean of animals (see ?nca_sparse)."), name)
    }
    if (!name %in% known) abort_arg("`%s` is not an argument of nca().", name)
  }
  dots
}

sparse_subject <- function(data, subject, taken) {
  if (is.null(subject)) return(NULL)
  subject <- check_column(data, subject, "subject")
  if (subject %in% taken) {
    abort_arg("`subject` must not name the time, concentration or a `by` column.")
  }
  subject
}

# The arguments of nca() for the mean profiles: its defaults, the linear
# rule, then those given.
sparse_arguments <- function(dots, time, conc, by) {
  arguments <- nca_arguments(c(list(auc_method = "linear"), dots,
                               list(time = time, conc = conc)))
  arguments["by"] <- list(by)
  arguments
}

# The columns of `data` that a setting names: each holds one value per
# group and is carried to the mean profiles.
setting_columns <- function(data, arguments) {
  named <- lapply(c("dose", "route", "duration", "dose_time"), function(name) {
    value <- arguments[[name]]
    if (is.character(value) && length(value) == 1 && value %in% names(data)) value
  })
  unique(c(unlist(named), check_carry(data, arguments$carry, NULL)))
}

# The samples with a concentration, checked, with their group, animal and
# time; `keys` holds the groups' keys, one row per group.
sparse_samples <- function(data, time, conc, by, subject, constant) {
  keys <- lapply(unclass(data)[by], function(v) v)
  group <- key_groups(keys, nrow(data))
  # Groups are numbered in order of first appearance.
  first <- which(!duplicated(group))
  group_keys <- lapply(keys, `[`, first)
  where <- function(rows) describe_profile(group_keys, group[rows[[1]]])
  times <- unclass(data)[[time]]
  if (!is_plain_number(times) || is.logical(times)) {
    abort_arg("`time` column \"%s\" must hold numbers (nominal times), not %s.",
              time, describe_type(times))
  }
  if (anyNA(times) || any(is.infinite(times))) {
    bad <- which(is.na(times) | is.infinite(times))
    abort_arg("`time` column \"%s\" has no finite time in row %d (group %s).",
              time, bad[[1]], where(bad))
  }
  values <- unclass(data)[[conc]]
  if (!is_plain_number(values) || is.logical(values) && !all(is.na(values))) {
    abort_arg("`conc` column \"%s\" must hold numbers, not %s.", conc,
              describe_type(values))
  }
  bad <- which(!is.na(values) & (values < 0 | is.infinite(values)))
  if (length(bad) > 0) {
    abort_arg("`conc` column \"%s\" has %s in row %d (group %s).", conc,
              format(values[[bad[[1]]]]), bad[[1]], where(bad))
  }
  for (column in constant) check_constant(unclass(data)[[column]], column, group, where)
  # Without `subject` each sample is an animal of its own: no animal gives
  # a pair of samples.
  animal <- NULL
  if (!is.null(subject)) {
    animal <- animal_codes(unclass(data)[[subject]], subject, group, where)
    check_one_sample(group, animal, times, unclass(data)[[subject]], subject, where)
  }
  lost <- which(is.na(values))
  kept <- function(x) if (length(lost) == 0) x else x[-lost]
  list(group = kept(group), animal = kept(animal), time = as.double(kept(times)),
       conc = as.double(kept(values)), keys = group_keys,
       missing_cell = list(group = group[lost], time = times[lost]),
       constant = lapply(unclass(data)[constant], `[`, first))
}

# A group without any concentration has no mean profile: said, and left
# out, its groups after it renumbered.
without_empty_groups <- function(samples) {
  n_groups <- if (length(samples$keys) == 0) 1L else length(samples$keys[[1]])
  present <- tabulate(samples$group, n_groups) > 0
  if (all(present)) return(samples)
  if (!any(present)) abort_arg("`conc` has no concentration in any group.")
  empty <- which(!present)
  inform_arg("%d group%s without a concentration %s no row: %s.", length(empty),
             if (length(empty) > 1) "s" else "", if (length(empty) > 1) "have" else "has",
             paste(vapply(utils::head(empty, 3), describe_profile, "",
                          keys = samples$keys), collapse = "; "))
  number <- cumsum(present)
  samples$group <- number[samples$group]
  lost <- !present[samples$missing_cell$group]
  samples$missing_cell <- lapply(samples$missing_cell, `[`, !lost)
  samples$missing_cell$group <- number[samples$missing_cell$group]
  samples$keys <- lapply(samples$keys, `[`, present)
  samples$constant <- lapply(samples$constant, `[`, present)
  samples
}

# Each row's group, numbered in order of first appearance.
key_groups <- function(keys, n) {
  if (length(keys) == 0) return(rep(1L, n))
  code <- match(keys[[1]], unique(keys[[1]]))
  for (values in keys[-1]) code <- group_codes(code, values)
  code
}

check_constant <- function(values, column, group, where) {
  first <- match(group, group)
  differs <- which(!(values == values[first] |
                       is.na(values) & is.na(values[first])) |
                     is.na(values) != is.na(values[first]))
  if (length(differs) > 0) {
    row <- differs[[1]]
    abort_arg(paste("Column \"%s\" must hold one value per group: group %s",
                    "has %s and %s."), column, where(row),
              format(values[[first[[row]]]]), format(values[[row]]))
  }
}

# Each sample's animal, numbered within its group.
animal_codes <- function(ids, subject, group, where) {
  if (anyNA(ids)) {
    bad <- which(is.na(ids))
    abort_arg("`subject` column \"%s\" is missing in row %d (group %s).",
              subject, bad[[1]], where(bad))
  }
  group_codes(group, ids)
}

check_one_sample <- function(group, animal, time, ids, subject, where) {
  order <- order(animal, time)
  n <- length(order)
  same <- animal[order][-1] == animal[order][-n] & time[order][-1] == time[order][-n]
  if (any(same)) {
    row <- order[which(same)[[1]] + 1L]
    abort_arg(paste("`subject`: animal %s has two samples at time %s (group",
                    "%s); average or drop one first."),
              format(ids[[row]]), format(time[[row]]), where(row))
  }
}

# One row per group and time: n, mean and variance of its samples, each
# sample's cell and its deviation from the cell's mean.
sparse_cells <- function(samples) {
  order <- order(samples$group, samples$time, method = "radix")
  sparse_cell_table(order, samples$group, samples$time, samples$conc)
}

# The mean profiles as nca() reads samples.
mean_profiles <- function(samples, cells, time, conc, by, constant) {
  g <- cells$group
  columns <- c(lapply(samples$keys, `[`, g), stats::setNames(list(cells$time, cells$mean),
                                                            c(time, conc)),
               lapply(samples$constant, `[`, g))
  structure(columns, class = "data.frame", row.names = .set_row_names(length(g)))
}

# One row per group and time sampled, a time whose every sample is
# missing included (n 0).
sparse_time_table <- function(samples, cells, by) {
  missing <- samples$missing_cell
  group <- cells$group
  time <- cells$time
  n <- cells$n
  mean <- cells$mean
  sd <- sqrt(cells$variance)
  n_missing <- integer(length(group))
  if (length(missing$group) > 0) {
    key <- paste(missing$group, missing$time)
    at <- match(key, paste(group, time))
    only <- !duplicated(key) & is.na(at)
    group <- c(group, missing$group[only])
    time <- c(time, missing$time[only])
    n <- c(n, integer(sum(only)))
    mean <- c(mean, rep(NA_real_, sum(only)))
    sd <- c(sd, rep(NA_real_, sum(only)))
    at <- match(key, paste(group, time))
    n_missing <- tabulate(at, length(group))
  }
  o <- order(group, time)
  columns <- c(lapply(samples$keys, `[`, group[o]),
               list(time = time[o], n = n[o], n_missing = n_missing[o],
                    mean = mean[o], sd = sd[o]))
  structure(columns, class = "data.frame", row.names = .set_row_names(length(o)))
}

# The standard error, degrees of freedom and interval of AUCLST added to
# the mean profiles' result, each missing value with its reason.
with_auclst_error <- function(fit, samples, cells, conf_level) {
  record <- attr(fit, "record")
  settings <- attr(fit, "nca")
  n_groups <- max(samples$group)
  row <- match_keys(samples$keys, unclass(fit)[settings$by], settings$by,
                    n_groups)
  dosing <- record_dosing(record)
  dose_time <- rep_len(dosing$dose_time, nrow(fit))[row]
  route <- rep_len(dosing$route, nrow(fit))[row]
  tlst <- fit$TLST[row]
  window <- auc_window(cells, dose_time, tlst)
  parts <- variance_parts(samples, cells, window, n_groups)
  sum_of_areas <- group_sums(window$weight * cells$mean, cells$group, n_groups)
  auclst <- fit$AUCLST[row]
  parts$variance <- settled_variance(parts$variance, auclst)
  why <- error_reasons(settings$auc_method, route, auclst, tlst, sum_of_areas,
                       parts)
  values <- error_columns(parts, auclst, conf_level)
  values <- Map(function(v, reason) {
    v[!is.na(reason)] <- NA
    out <- rep(NA_real_, nrow(fit))
    out[row] <- v
    out
  }, values, why[names(values)])
  add_parameters(fit, values, why, row)
}

# Each cell's time after the dose and its trapezoidal weight in AUCLST;
# the cells outside the dose-to-TLST window weigh nothing. The first cell
# in the window reaches back to the dose time, where a profile without a
# sample there starts from a point of no variance.
auc_window <- function(cells, dose_time, tlst) {
  auc_weights(cells$group, cells$time, as.double(dose_time), as.double(tlst),
              contract()$time_tolerance)
}

# The variance of AUCLST per group, by its batches: the terms of each time
# (w_j^2 s_j^2 / n_j) and of each pair of times an animal was sampled at
# (Nedelman and Jia, with Holder's denominator). A batch is named by its
# first cell; the design is a batch design when every pair of times
# sampled together shares all its animals.
variance_parts <- function(samples, cells, window, n_groups) {
  w <- window$weight
  n <- cells$n
  counted <- window$inside & w > 0
  batch <- seq_along(n)
  pairs <- animal_pairs(samples, cells, counted)
  cross <- numeric(0)
  unbatched <- integer(0)
  if (length(pairs$j) > 0) {
    j <- pairs$j
    k <- pairs$k
    r <- pairs$r
    covariance <- pairs$products / ((r - 1) + (1 - r / n[j]) * (1 - r / n[k]))
    cross <- 2 * w[j] * w[k] * r * covariance / (n[j] * n[k])
    unbatched <- cells$group[j][r != n[j] | r != n[k]]
    o <- order(k, j)
    lead <- !duplicated(k[o])
    batch[k[o][lead]] <- pmin(batch[k[o][lead]], j[o][lead])
  }
  single <- counted & n < 2
  own <- ifelse(counted, w^2 * cells$variance / n, 0)
  own[single] <- 0
  part <- group_sums(own, batch, length(n))
  if (length(cross) > 0) part <- part + group_sums(cross, batch[pairs$j], length(n))
  heads <- which(batch == seq_along(n) & counted)
  group <- cells$group[heads]
  variance <- group_sums(own, cells$group, n_groups)
  if (length(cross) > 0) {
    variance <- variance + group_sums(cross, cells$group[pairs$j], n_groups)
  }
  # Outside a batch design the parts are no batches and give no df.
  denominator <- group_sums(part[heads]^2 / (n[heads] - 1), group, n_groups)
  list(variance = variance, denominator = denominator,
       single = tabulate(cells$group[single], n_groups) > 0,
       batch_design = tabulate(unbatched, n_groups) == 0,
       first_single = cells$time[single][match(seq_len(n_groups), cells$group[single])])
}

# Every pair of samples of one animal at two times of the window, summed
# by pair of cells (j before k): the number of animals r and the sum of
# the products of their deviations.
animal_pairs <- function(samples, cells, counted) {
  if (is.null(samples$animal)) return(list(j = integer(0)))
  kept <- which(counted[cells$cell])
  o <- kept[order(samples$animal[kept], samples$time[kept])]
  a <- samples$animal[o]
  m <- length(o)
  if (m < 2) return(list(j = integer(0)))
  run <- cumsum(c(TRUE, a[-1] != a[-m]))
  size <- tabulate(run)
  later <- size[run] - sequence(size)
  first <- rep(seq_len(m), later)
  second <- first + sequence(later)
  j <- cells$cell[o[first]]
  k <- cells$cell[o[second]]
  if (length(j) == 0) return(list(j = integer(0)))
  key <- (j - 1) * length(cells$n) + k
  id <- match(key, unique(key))
  head <- !duplicated(id)
  products <- cells$deviation[o[first]] * cells$deviation[o[second]]
  list(j = j[head][order(id[head])], k = k[head][order(id[head])],
       r = tabulate(id), products = group_sums(products, id, max(id)))
}

# A variance whose standard error is below this share of AUCLST is the
# rounding noise of means that do not vary (equal samples summed in
# another order): it is 0.
negligible_error <- 1e-10

settled_variance <- function(variance, auclst) {
  noise <- !is.na(variance) & !is.na(auclst) &
    abs(variance) <= (negligible_error * abs(auclst))^2
  variance[noise] <- 0
  variance
}

# SE, Satterthwaite's degrees of freedom over the batches, and the interval.
error_columns <- function(parts, auclst, conf_level) {
  se <- sqrt(pmax(parts$variance, 0))
  df <- parts$variance^2 / parts$denominator
  # No variance, no degrees of freedom (and no t quantile to ask for).
  df[!is.finite(df) | !(df > 0)] <- NA
  half <- stats::qt((1 + conf_level) / 2, df) * se
  list(AUCLST_SE = se, AUCLST_DF = df, AUCLST_LCL = auclst - half,
       AUCLST_UCL = auclst + half)
}

# Why each new value of each group is missing (NA where it is not): the
# standard error's reason holds for all four, then those of the degrees of
# freedom for the interval too.
error_reasons <- function(auc_method, route, auclst, tlst, sum_of_areas, parts) {
  n <- length(auclst)
  se <- rep(NA_character_, n)
  give <- function(reasons, where, text) {
    open <- is.na(reasons) & where
    reasons[open] <- text[open]
    reasons
  }
  every <- function(text) rep_len(text, n)
  se <- give(se, auc_method != "linear" & rep_len(TRUE, n),
             every("a standard error needs auc_method = \"linear\""))
  se <- give(se, route == "bolus",
             every("the bolus C0 is back-extrapolated: no standard error"))
  se <- give(se, is.na(tlst) | is.na(auclst),
             every("no positive mean concentration"))
  mismatch <- abs(sum_of_areas - auclst) > 1e-8 * pmax(1, abs(auclst))
  se <- give(se, mismatch %in% TRUE,
             every("AUCLST is not the linear area of the mean concentrations"))
  se <- give(se, parts$single,
             sprintf("time %s has one sample: no variance estimate",
                     format_number(parts$first_single)))
  se <- give(se, parts$variance < 0, every("the estimated variance is negative"))
  df <- give(se, !parts$batch_design,
             every(paste("no batch design (animals at one time sampled at",
                         "different other times): no degrees of freedom")))
  df <- give(df, parts$variance == 0, every("the samples show no variance"))
  list(AUCLST_SE = se, AUCLST_DF = df, AUCLST_LCL = df, AUCLST_UCL = df)
}

#' The per-time table of a sparse NCA
#'
#' The samples behind the mean profiles of [nca_sparse()]: one row per
#' group and nominal time, with the number of samples with a concentration
#' (`n`), of rows without one (`n_missing`), their mean and standard
#' deviation.
#'
#' @param fit A result of [nca_sparse()].
#' @return A data frame: the group keys, `time`, `n`, `n_missing`, `mean`
#'   and `sd`, for the groups of `fit`.
#' @examples
#' tk <- data.frame(time = rep(c(0.5, 1, 2), each = 2),
#'                  conc = c(1.1, 1.4, 2.3, 2.0, 1.2, 0.9))
#' nca_sparse_times(nca_sparse(tk))
#' @export
nca_sparse_times <- function(fit) {
  fit <- check_class(fit, "quenfold_sparse", "fit", "nca_sparse()")
  times <- attr(fit, "sparse")$times
  by <- attr(fit, "nca")$by
  kept <- !is.na(match_keys(unclass(times)[by], unclass(fit)[by], by, nrow(times)))
  out <- times[kept, , drop = FALSE]
  row.names(out) <- NULL
  out
}

#' Re-run a sparse NCA with changed arguments
#'
#' Runs [nca_sparse()] again on the samples that `object` keeps (those of
#' its groups), with the arguments given in `...` replaced: `time`, `conc`,
#' `by`, `subject`, `conf_level`, or any argument of [nca()] that
#' `nca_sparse()` takes. With `data`, on those data instead.
#'
#' @param object A result of [nca_sparse()].
#' @param ... Arguments to change, named.
#' @return A result of [nca_sparse()].
#' @examples
#' tk <- data.frame(time = rep(c(0.5, 1, 2, 4), each = 2),
#'                  conc = c(1.1, 1.4, 2.3, 2.0, 1.2, 0.9, 0.5, 0.4))
#' fit <- nca_sparse(tk)
#' update(fit, conf_level = 0.9)$AUCLST_LCL
#' @export
update.quenfold_sparse <- function(object, ...) {
  changes <- list(...)
  if (length(changes) > 0 && (is.null(names(changes)) ||
                              any(!nzchar(names(changes))))) {
    abort_arg("The arguments to change must be named, as in `conf_level = 0.9`.")
  }
  kept <- attr(object, "sparse")
  if (nrow(object) == 0) abort_arg("`object` has no groups to analyse again.")
  given <- kept$call
  data <- changes$data
  changes$data <- NULL
  own <- intersect(names(changes), c("time", "conc", "by", "subject", "conf_level"))
  given[own] <- changes[own]
  dots <- given$dots
  dots[setdiff(names(changes), own)] <- changes[setdiff(names(changes), own)]
  if (is.null(data)) {
    if (any(c("time", "conc", "by", "subject") %in% own)) {
      abort_arg(paste("Changing `%s` needs the `data`: `object` keeps only",
                      "the columns it used."), own[own != "conf_level"][[1]])
    }
    data <- groups_samples(kept$samples, object, given$by)
  }
  do.call(nca_sparse, c(list(data = data, time = given$time, conc = given$conc,
                             by = given$by, subject = given$subject,
                             conf_level = given$conf_level), dots))
}

# The kept samples of the groups of `fit`.
groups_samples <- function(samples, fit, by) {
  at <- match_keys(unclass(samples)[by], unclass(fit)[by], by, nrow(samples))
  samples[!is.na(at), , drop = FALSE]
}

#' @export
rbind.quenfold_sparse <- function(..., deparse.level = 1) {
  abort_arg(paste("Results of nca_sparse() do not combine: run nca_sparse()",
                  "on the samples of all the groups together."))
}

#' @export
print.quenfold_sparse <- function(x, ...) {
  cat(sprintf("Mean profiles of sparse samples, %g%% intervals of AUCLST\n",
              100 * attr(x, "sparse")$call$conf_level))
  NextMethod()
}
