#' Concentration at arbitrary times
#'
#' Interpolates a profile at each time in `at`: linearly, or log-linearly on
#' the segments that `method` treats as exponential. Times outside the
#' sampled range give `NA`; nothing is extrapolated.
#'
#' @param time,conc Sample times and concentrations of one profile, in any
#'   order. Pairs with a missing concentration are dropped.
#' @param at Times at which to interpolate.
#' @param method Interpolation rule: `"lin_up_log_down"` (exponential on
#'   falling segments), `"linear"`, or `"log_after_tmax"` (exponential on
#'   every segment from the time of Cmax on). A segment is only interpolated
#'   exponentially when both of its concentrations are positive.
#' @param tmax Time of the maximum, used by `"log_after_tmax"`; defaults to
#'   the time of Cmax.
#' @return A numeric vector of the length of `at`.
#' @examples
#' interpolate_conc(c(0, 1, 2, 4, 8), c(0, 10, 8, 4, 1), at = c(1.5, 3, 10))
#' @export
interpolate_conc <- function(time, conc, at, method = "lin_up_log_down",
                             tmax = NULL) {
  profile <- check_profile(time, conc)
  at <- check_numeric(at, "at")
  code <- method_code(method)
  tmax <- profile_tmax(profile, tmax)
  vapply(at, function(x) {
    qf_curve_conc_at(profile$time, profile$conc, code, tmax, x)
  }, numeric(1))
}

#' Partial area under the curve between two times
#'
#' The area under the concentration curve (or, with `moment = TRUE`, under
#' the first-moment curve time x concentration) over each window from
#' `start[i]` to `end[i]`. Window ends that fall between samples are
#' interpolated by `method`. Only the sampled stretch counts: nothing is
#' extrapolated before the first or after the last sample.
#'
#' @inheritParams interpolate_conc
#' @param start,end Window bounds, of equal length or one of length 1. `-Inf` and
#'   `Inf` leave a side open; a window with `start >= end` has area 0.
#' @param moment If `TRUE`, the area under the moment curve (AUMC).
#' @return A numeric vector, one area per window.
#' @examples
#' time <- c(0, 1, 2, 4, 8)
#' conc <- c(0, 10, 8, 4, 1)
#' partial_auc(time, conc, start = c(0, 1.5), end = c(8, 6))
#' partial_auc(time, conc, 0, 8, method = "linear", moment = TRUE)
#' @export
partial_auc <- function(time, conc, start, end, method = "lin_up_log_down",
                        moment = FALSE) {
  profile <- check_profile(time, conc)
  start <- check_numeric(start, "start")
  end <- check_numeric(end, "end")
  code <- method_code(method)
  moment <- check_flag(moment, "moment")
  if (length(start) == 0 || length(end) == 0) return(numeric(0))
  n <- max(length(start), length(end))
  if (!length(start) %in% c(1L, n) || !length(end) %in% c(1L, n)) {
    abort_arg(paste("`start` and `end` must have the same length, or one of",
                    "them length 1 (%d and %d)."), length(start), length(end))
  }
  tmax <- profile_tmax(profile, NULL)
  start <- rep_len(start, n)
  end <- rep_len(end, n)
  vapply(seq_len(n), function(i) {
    qf_curve_area(profile$time, profile$conc, code, tmax, start[[i]], end[[i]],
                  moment)
  }, numeric(1))
}

#' Exposure summary of one profile
#'
#' Cmax and the first time it is reached, the smallest concentration, the last
#' positive concentration and its time, the AUC from time zero to that time
#' (linear up, logarithmic down; a sample (0, 0) is assumed when the first
#' sample comes after time zero), and the number of usable samples. Samples
#' may come in any order; pairs with a missing value are dropped.
#'
#' @inheritParams interpolate_conc
#' @return A named numeric vector: `cmax`, `tmax`, `cmin`, `clast`, `tlast`,
#'   `auclast`, `nobs`. Without a positive concentration, `clast`, `tlast` and
#'   `auclast` are `NA`.
#' @examples
#' exposure(c(0, 0.5, 1, 2, 4, 8, 12), c(0, 4, 6, 5, 3, 1.5, 0))
#' @export
exposure <- function(time, conc) {
  time <- check_numeric(time, "time")
  conc <- check_numeric(conc, "conc")
  check_paired(time, conc)
  # The area is from the dose at time 0: earlier samples are pre-dose, and
  # which of them to keep is the caller's decision, not a silent one.
  # min() over the vector and Inf allocates nothing, on any input.
  if (min(time, Inf, na.rm = TRUE) < 0) {
    abort_arg(paste("`time` must be time after the dose, at least 0 (found %s);",
                    "drop pre-dose samples, or use nca() with `dose_time`."),
              format(min(time, na.rm = TRUE)))
  }
  qf_exposure(time, conc)
}

profile_tmax <- function(profile, tmax) {
  if (is.null(tmax)) return(qf_exposure(profile$time, profile$conc)[["tmax"]])
  check_number(tmax, "tmax")
}
