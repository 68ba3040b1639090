#' Weighted straight-line fit
#'
#' Fits `y = intercept + slope * x` by (weighted) least squares.
#'
#' @param x,y Numeric vectors of equal length.
#' @param weights Optional non-negative weights, one per point; `NULL` for an
#'   unweighted fit.
#' @return A named numeric vector: `intercept`, `slope`, `r2`, `adj_r2`,
#'   `slope_se` and `df` (residual degrees of freedom). All `NA` when the line
#'   cannot be fitted (fewer than two points, no spread in `x`, weights that
#'   sum to zero, or any missing or infinite value in `x` or `y`: pairs are
#'   not dropped silently); `adj_r2` and `slope_se` are `NA` for two points.
#' @examples
#' line_fit(c(0, 1, 2, 3), c(1, 3, 2, 5))
#' line_fit(c(1, 2, 3), c(1, 2, 4), weights = c(1, 1, 2))
#' @export
line_fit <- function(x, y, weights = NULL) {
  x <- check_numeric(x, "x")
  y <- check_numeric(y, "y")
  if (length(x) != length(y)) {
    abort_arg("`x` and `y` must have the same length (%d and %d).",
              length(x), length(y))
  }
  if (!is.null(weights)) {
    weights <- check_numeric(weights, "weights", allow_na = FALSE,
                             finite = TRUE)
    if (length(weights) != length(x)) {
      abort_arg("`weights` must have one value per point (%d, not %d).",
                length(x), length(weights))
    }
    if (any(weights < 0)) abort_arg("`weights` must not be negative.")
  }
  fit <- if (all(is.finite(x)) && all(is.finite(y))) {
    qf_fit_line(x, y, weights)
  } else {
    rep(NA_real_, 6)
  }
  names(fit) <- c("intercept", "slope", "r2", "adj_r2", "slope_se", "df")
  fit
}

#' Candidate terminal-phase fits
#'
#' Fits log concentration against time over the last `sizes[i]` samples of a
#' profile, one row per window that can be fitted. Choosing among the rows is
#' left to the caller; [nca()] does it with the best-fit rule of
#' [lambda_z_control()].
#'
#' @inheritParams interpolate_conc
#' @param sizes Window sizes, counts of trailing samples. `NULL` means every
#'   size from 3 to the number of samples. Sizes outside 2 to that number are
#'   skipped.
#' @param weighting Weights of the log-linear fit: `"none"`, `"1/c"` or
#'   `"1/c^2"`.
#' @return A data frame with columns `n`, `start`, `end`, `lambda_z`,
#'   `intercept` (log scale), `r2`, `adj_r2` and `half_life`. Windows holding
#'   a zero or negative concentration cannot be fitted and give no row.
#' @examples
#' time <- c(0.5, 1, 2, 4, 6, 8, 12, 24)
#' conc <- c(2.1, 3.4, 4.0, 3.1, 2.3, 1.8, 1.0, 0.22)
#' terminal_windows(time, conc, sizes = 3:5)
#' @export
terminal_windows <- function(time, conc, sizes = NULL,
                             weighting = c("none", "1/c", "1/c^2")) {
  profile <- check_profile(time, conc)
  weightings <- contract()$weightings
  code <- weightings[[check_choice(weighting, names(weightings), "weighting")]]
  sizes <- if (is.null(sizes)) {
    seq_len(max(length(profile$time) - 2L, 0L)) + 2L
  } else {
    check_counts(sizes, "sizes")
  }
  windows <- qf_lz_windows(profile$time, profile$conc, sizes, code)
  # Columns by name, without the names a one-row matrix would lend them.
  column <- function(name) unname(windows[, name])
  data.frame(
    n = as.integer(column("n")),
    start = column("start"),
    end = column("end"),
    lambda_z = column("lambda"),
    intercept = column("intercept"),
    r2 = column("r2"),
    adj_r2 = column("adj_r2"),
    half_life = log(2) / column("lambda")
  )
}

#' Settings of the terminal-phase selection
#'
#' By default the terminal phase is chosen by the best-fit rule: the
#' candidates are the windows of the last `min_points`, `min_points + 1`, ...
#' positive concentrations after Cmax. Windows with a non-positive lambda_z
#' are discarded; of the rest, the largest adjusted R-squared wins, and among
#' windows within `tolerance` of it the one with the most points.
#'
#' An analyst can choose instead: `include` names the samples of a profile's
#' terminal phase, and `ranges` gives its time range per profile. The column
#' `LAMZMTD` of [nca()] says which way each profile's phase was chosen.
#'
#' @param min_points Fewest points in a window, at least 3; or the name of a
#'   column holding it per profile.
#' @param max_points Most points in a window (`Inf` for no limit).
#' @param tolerance Adjusted R-squared difference within which a window with
#'   more points is preferred.
#' @param weighting Weights of the log-linear fit: `"none"`, `"1/c"` or
#'   `"1/c^2"`.
#' @param exclude_cmax Whether the Cmax sample is left out of the candidates.
#'   `NULL` (the default) leaves it out for extravascular and infusion data
#'   and keeps it for a bolus.
#' @param start_after If given, only samples later than this time (after
#'   dose) are candidates; or the name of a column holding it per profile.
#' @param exclude `NULL`, or the name of a logical column: `TRUE` samples are
#'   never in the terminal phase (they still count for the areas).
#' @param include `NULL`, or the name of a logical column: in a profile with
#'   any `TRUE`, the terminal phase is fitted on exactly those samples (at
#'   least 2 positive ones), whatever the best-fit rule would choose. When
#'   the chosen samples are gone (BLQ, pre-dose, excluded), the profile has
#'   no terminal phase, with a note and a warning: never a best fit instead.
#' @param ranges `NULL`, or a data frame with the `by` columns of [nca()] and
#'   numeric `start` and `end` (time after dose): for the profiles it lists,
#'   the terminal phase is fitted on the positive samples with `start` <=
#'   time <= `end` (at least 2).
#' @return A list of class `quenfold_lambda_z_control`.
#' @seealso [nca()], [lambda_z_points()], [terminal_windows()].
#' @examples
#' lambda_z_control(min_points = 4, weighting = "1/c^2")
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject",
#'            lambda_z = lambda_z_control(
#'              ranges = data.frame(Subject = "1", start = 9, end = 24.4)))
#' fit[fit$Subject == "1", c("Subject", "LAMZ", "LAMZNPT", "LAMZMTD")]
#' @export
lambda_z_control <- function(min_points = 3, max_points = Inf,
                             tolerance = 1e-4, weighting = "none",
                             exclude_cmax = NULL, start_after = NULL,
                             exclude = NULL, include = NULL, ranges = NULL) {
  max_points <- check_number(max_points, "max_points", min = 3,
                             allow_inf = TRUE)
  if (is.finite(max_points) && (max_points != round(max_points) ||
                                max_points > .Machine$integer.max)) {
    abort_arg("`max_points` must be a whole number or Inf.")
  }
  min_points <- check_points_setting(min_points, max_points)
  structure(
    list(
      min_points = min_points,
      max_points = if (is.finite(max_points)) as.integer(max_points) else NA,
      tolerance = check_number(tolerance, "tolerance", min = 0),
      weighting = check_choice(weighting, names(contract()$weightings),
                               "weighting"),
      exclude_cmax = check_flag(exclude_cmax, "exclude_cmax",
                                allow_null = TRUE),
      start_after = if (is.character(start_after)) {
        check_column_name(start_after, "start_after")
      } else if (!is.null(start_after)) {
        check_number(start_after, "start_after")
      },
      exclude = check_column_name(exclude, "exclude", allow_null = TRUE),
      include = check_column_name(include, "include", allow_null = TRUE),
      ranges = check_ranges(ranges),
      # Which settings were given, so that update() keeps the per-profile
      # choices a new control does not replace.
      given = names(match.call())[-1]
    ),
    class = "quenfold_lambda_z_control"
  )
}

check_points_setting <- function(min_points, max_points) {
  if (is.character(min_points)) return(check_column_name(min_points, "min_points"))
  min_points <- check_number(min_points, "min_points", min = 3)
  if (min_points != round(min_points) || min_points > max_points ||
      min_points > .Machine$integer.max) {
    abort_arg("`min_points` must be a whole number, at most `max_points`.")
  }
  as.integer(min_points)
}

check_ranges <- function(ranges) {
  if (is.null(ranges)) return(NULL)
  if (!is.data.frame(ranges) || !all(c("start", "end") %in% names(ranges))) {
    abort_arg("`ranges` must be a data frame with the `by` columns, `start` and `end`.")
  }
  start <- check_numeric(ranges$start, "ranges$start", allow_na = FALSE,
                         finite = TRUE)
  end <- check_numeric(ranges$end, "ranges$end", allow_na = FALSE,
                       finite = TRUE)
  if (any(start > end)) abort_arg("`ranges` must have `start` <= `end`.")
  ranges
}

#' @export
print.quenfold_lambda_z_control <- function(x, ...) {
  cat("<lambda_z_control>\n")
  cat("  points:      ", x$min_points, " to ",
      if (is.na(x$max_points)) "all" else x$max_points, "\n", sep = "")
  cat("  tolerance:   ", format(x$tolerance), "\n", sep = "")
  cat("  weighting:   ", x$weighting, "\n", sep = "")
  cat("  exclude Cmax: ",
      if (is.null(x$exclude_cmax)) "by route" else x$exclude_cmax, "\n",
      sep = "")
  if (!is.null(x$start_after)) {
    cat("  start after: ", format(x$start_after), "\n", sep = "")
  }
  for (field in c("exclude", "include")) {
    if (!is.null(x[[field]])) cat("  ", field, ":     ", x[[field]], "\n", sep = "")
  }
  if (!is.null(x$ranges)) {
    cat("  ranges:      ", nrow(x$ranges), " profiles\n", sep = "")
  }
  invisible(x)
}
