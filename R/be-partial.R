#' Truncated and early partial areas of a bioequivalence study
#'
#' Analyses the profiles of `fit` again (by [update()][update.quenfold_nca],
#' with all its settings and its own partial windows kept) with two more
#' areas from the dose: the AUC truncated at `truncate` (72 h), and the
#' partial AUC up to the median TMAX of the reference treatment.
#'
#' @section The truncated AUC:
#' For a drug with a long half-life, the EMA guideline on bioequivalence
#' (and ICH M13A) accept the AUC truncated at 72 h, AUC(0-72h), in place of
#' AUC(0-t) and AUC(0-inf) for an immediate-release product, since its
#' absorption is over by then; no sampling beyond 72 h is needed. It is
#' the column `AUCINT_0_72` (for `truncate = 72`), interpolated at 72 h
#' between the samples around it. A profile whose samples stop before 72 h
#' after the dose (the 72 h sample missing, a subject who left) has no such
#' area: `NA`, with the reason ("the samples stop at 48 h after the dose,
#' before the end of the window at 72 h: not extrapolated") in `note` and
#' [nca_reasons()], never the terminal phase extrapolated to 72 h. Only a
#' profile whose last sample was below the limit of quantification (taken
#' as 0), after which the concentration stays 0, keeps its area. The same
#' holds for the early partial area.
#'
#' @section The early partial area:
#' The FDA asks for the partial AUC from the dose to the median TMAX of the
#' reference product over the subjects of the study, as a measure of early
#' exposure, for products whose onset matters. The median is taken over the
#' reference profiles of each `by` group (each analyte) and the window is
#' applied to every profile of the group, both treatments: the column
#' `AUCINT_0_<median>` (such as `AUCINT_0_2.5`), `NA` for the profiles of
#' other groups when the groups' medians differ.
#'
#' @param fit A result of [nca()] whose profiles follow a single dose (with
#'   dose records, `fit[fit$dose_number == 1, ]`).
#' @param treatment Name of the column of `fit` (a key or a carried column)
#'   holding each profile's treatment.
#' @param reference The reference treatment, a value of that column.
#' @param truncate The end of the truncated AUC, in the time unit of `fit`
#'   (72 for hours); `NULL` for none.
#' @param by `NULL`, or names of columns of `fit` within which the median
#'   TMAX is taken, such as the analyte. Without them, the reference
#'   profiles of all analytes would share one median.
#' @return A result of [nca()], as `fit` with the `AUCINT_0_<truncate>` and
#'   `AUCINT_0_<median>` columns, and the attribute `"reference_tmax"`: a
#'   data frame with one row per `by` group, its `by` columns, `n` (the
#'   reference profiles with a TMAX), `median_tmax` and `column` (the name
#'   of the group's partial area). Columns added to `fit` by hand are not
#'   kept, as in [update()][update.quenfold_nca]; and an `update()` of the
#'   result computes the windows as [nca()] does, extrapolating where the
#'   samples stop short, so change the settings of `fit` and call
#'   `be_partial_areas()` again instead.
#' @seealso [be_checks()], [nca()] for `partial` and `intervals`.
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT")
#' first <- fit[fit$dose_number == 1, ]
#' areas <- be_partial_areas(first, treatment = "TREATMENT", by = "ANALYTE")
#' attr(areas, "reference_tmax")
#' # The profiles of dose 1 end at the next dose, 24 h later: no AUC(0-72h).
#' head(nca_reasons(areas)[nca_reasons(areas)$PPTESTCD == "AUCINT_0_72", ])
#' @export
be_partial_areas <- function(fit, treatment, reference = "R", truncate = 72,
                             by = NULL) {
  fit <- check_be_fit(fit)
  require_samples(attr(fit, "record"), "fit", "an area up to a time")
  if (missing(treatment)) abort_arg("`treatment` must name a column of `fit`.")
  treatment <- check_be_columns(fit, check_column_name(treatment, "treatment"),
                                "treatment")
  reference <- check_reference(fit, treatment, reference)
  if (!is.null(truncate) && !(is_single_number(truncate) && truncate > 0)) {
    abort_arg("`truncate` must be a single positive number, or NULL.")
  }
  if (!is.null(by)) by <- check_be_columns(fit, by, "by")
  tmax <- reference_tmax(fit, treatment, reference, by)
  group <- row_groups(fit, by, tmax)
  keys <- attr(fit, "nca")$by
  profiles <- as.data.frame(unclass(fit)[keys], stringsAsFactors = FALSE)
  early <- cbind(profiles, start = 0, end = tmax$median_tmax[group])
  arguments <- attr(fit, "nca")$arguments
  partial <- arguments$partial[c("start", "end")]
  if (!is.null(truncate)) {
    partial <- unique(rbind(partial, data.frame(start = 0, end = truncate)))
  }
  intervals <- rbind(per_profile_windows(arguments$intervals, profiles), early)
  result <- stats::update(fit, partial = partial, intervals = intervals)
  if (!is.null(truncate)) {
    result <- withhold_unsampled(result, truncate, seq_len(nrow(result)))
  }
  for (g in seq_len(nrow(tmax))) {
    result <- withhold_unsampled(result, tmax$median_tmax[[g]], which(group == g))
  }
  attr(result, "reference_tmax") <- tmax
  result
}

# The median TMAX of the reference profiles of each group of `by`.
reference_tmax <- function(fit, treatment, reference, by) {
  groups <- data.frame(row.names = 1L)
  if (!is.null(by)) {
    groups <- unique(as.data.frame(unclass(fit)[by], stringsAsFactors = FALSE))
    groups <- groups[do.call(order, unname(as.list(groups))), , drop = FALSE]
    rownames(groups) <- NULL
  }
  group <- row_groups(fit, by, groups)
  used <- as.character(fit[[treatment]]) %in% reference & !is.na(fit$TMAX)
  n <- tabulate(group[used], nrow(groups))
  median <- vapply(seq_len(nrow(groups)), function(g) {
    stats::median(fit$TMAX[used & group == g])
  }, numeric(1))
  lacking <- which(n == 0 | median %in% 0)
  if (length(lacking) > 0) {
    abort_arg(paste("`fit` has no reference profile (%s \"%s\") with a",
                    "positive TMAX%s, to end the early partial area at."),
              treatment, reference,
              if (is.null(by)) "" else paste0(" for ",
                describe_profile(as.list(groups), lacking[[1]])))
  }
  windows <- check_partial(data.frame(start = 0, end = median), unique = FALSE)
  cbind(groups, n = n, median_tmax = median, column = windows$name)
}

# The windows of an `intervals` table, asked for all or some keys, as one
# row per profile of `profiles` with all its keys.
per_profile_windows <- function(intervals, profiles) {
  if (is.null(intervals)) return(NULL)
  keys <- setdiff(names(intervals), c("start", "end"))
  windows <- merge(profiles, intervals[c(keys, "start", "end")], by = keys,
                   sort = FALSE)
  windows[c(names(profiles), "start", "end")]
}

# The area from the dose to `end` of `rows` of `result`, NA where the
# samples stop before `end`, with the reason: the pass would extrapolate
# the terminal phase there. After a last sample taken as 0 the
# concentration stays 0, and the area stands.
withhold_unsampled <- function(result, end, rows) {
  code <- check_partial(data.frame(start = 0, end = end))$name
  samples <- profile_samples(result, NULL)
  samples <- samples[!samples$excluded & samples$time > 0, , drop = FALSE]
  last <- samples[!duplicated(samples$profile, fromLast = TRUE), , drop = FALSE]
  at <- match(rows, last$profile)
  time <- last$time[at]
  tolerance <- contract()$time_tolerance
  short <- !is.na(time) & time < end - tolerance & !(last$conc_used[at] %in% 0)
  reasons <- attr(result, "reasons")
  profile <- row_profiles(result)[rows]
  n <- length(attr(result, "record")$sizes)
  masked <- rep_len(masked_profiles(attr(reasons, "masks"), code, n), n)
  short <- short & !masked[profile]
  if (!any(short)) return(result)
  unit <- attr(result, "nca")$units$time
  unit <- if (is.null(unit)) "" else paste0(" ", unit)
  text <- sprintf(paste("the samples stop at %s%s after the dose, before the",
                        "end of the window at %s%s: not extrapolated"),
                  format_figures(time[short], 6), unit,
                  format_figures(end, 6), unit)
  # The pass's own reason or remark on these values gives way to this one.
  kept <- !(reasons$parameter == code & reasons$profile %in% profile[short])
  joined <- list(profile = c(reasons$profile[kept], profile[short]),
                 parameter = c(reasons$parameter[kept], rep(code, sum(short))),
                 reason = c(reasons$reason[kept], text),
                 remark = c(reasons$remark[kept], logical(sum(short))))
  o <- order(joined$profile, match(joined$parameter, names(result)))
  reasons <- reasons_frame(joined$profile[o], joined$parameter[o],
                           joined$reason[o], joined$remark[o],
                           attr(reasons, "masks"))
  result[[code]][rows[short]] <- NA
  attr(result, "reasons") <- reasons
  result[["note"]] <- joined_reasons(reasons, n)[row_profiles(result)]
  result
}
