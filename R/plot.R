#' Plot profiles with their terminal-phase fits
#'
#' Draws each profile on a semi-logarithmic scale, one panel per profile,
#' with the points used for lambda_z filled and the fitted terminal line.
#' Many profiles are spread over several pages of `per_page` panels.
#'
#' @param x A result of [nca()].
#' @param data The data frame that `x` was computed from.
#' @param per_page Panels per page.
#' @param ... Further graphical parameters passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' plot(fit, datasets::Theoph, per_page = 4)
#' @export
plot.quenfold_nca <- function(x, data, per_page = 12, ...) {
  per_page <- check_number(per_page, "per_page", min = 1)
  if (nrow(x) == 0) abort_arg("`x` has no profiles to plot.")
  info <- attr(x, "nca")
  if (!is.data.frame(data)) {
    abort_arg("`data` must be the data frame that `x` was computed from.")
  }
  absent <- setdiff(c(info$time, info$conc, info$by), names(data))
  if (length(absent) > 0) {
    abort_arg("`data` has no column \"%s\", which `x` was computed from.",
              absent[[1]])
  }
  study <- prepare_study(data, info)
  rows <- match(profile_ids(x, info$by, nrow(x)),
                profile_ids(study$keys, info$by, length(study$offsets) - 1L))
  if (anyNA(rows)) {
    abort_arg("`data` does not hold the profiles of `x`.")
  }
  layout <- grDevices::n2mfrow(min(per_page, nrow(x)))
  old <- graphics::par(mfrow = layout, mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  if (nrow(x) > per_page && grDevices::dev.interactive()) {
    old_ask <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old_ask), add = TRUE)
  }
  titles <- profile_titles(x, info$by)
  for (i in seq_len(nrow(x))) {
    samples <- seq.int(study$offsets[[rows[i]]] + 1L,
                       length.out = study$offsets[[rows[i] + 1L]] -
                         study$offsets[[rows[i]]])
    # The fits are on time after dose.
    dose_time <- rep_len(study$dosing$dose_time,
                         length(study$offsets) - 1L)[[rows[i]]]
    plot_profile(study$time[samples] - dose_time, study$conc[samples], x[i, ],
                 titles[[i]], info, ...)
  }
  invisible(x)
}

profile_titles <- function(x, by) {
  if (length(by) == 0) return(rep("profile", nrow(x)))
  keys <- lapply(by, function(column) paste(column, x[[column]]))
  do.call(paste, c(keys, sep = ", "))
}

plot_profile <- function(t, c, fit, title, info, ...) {
  positive <- c > 0
  if (!any(positive)) {
    graphics::plot.new()
    graphics::title(main = title)
    graphics::text(0.5, 0.5, "no positive concentration")
    return(invisible())
  }
  graphics::plot(t[positive], c[positive], log = "y", main = title,
                 xlab = info$time, ylab = info$conc, ...)
  # A result whose terminal-phase columns were dropped shows the samples only.
  terminal <- c("LAMZ", "LAMZLL", "LAMZUL", "lambda_z_intercept")
  if (!all(terminal %in% names(fit)) || is.na(fit$LAMZ)) return(invisible())
  used <- positive & t >= fit$LAMZLL & t <= fit$LAMZUL
  graphics::points(t[used], c[used], pch = 19, col = "firebrick")
  line_t <- c(fit$LAMZLL, fit$LAMZUL)
  graphics::lines(line_t, exp(fit$lambda_z_intercept - fit$LAMZ * line_t),
                  col = "firebrick", lwd = 2)
}
