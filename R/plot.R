#' Plot profiles with their terminal-phase fits, or an overview of a study
#'
#' `type = "profiles"` draws each profile in a panel of its own: the samples
#' (filled where used for lambda_z), zero and BLQ samples as triangles at the
#' bottom of a log axis, the fitted terminal line over its window, a bolus's
#' C0 as a cross and the end of an infusion as a dashed line, with lambda_z,
#' the half-life, the adjusted R-squared and the number of points (or the
#' reason there is no terminal phase). Many profiles are spread over pages of
#' `per_page` panels. `type = "spaghetti"` overlays all profiles, coloured by
#' `group`; `type = "mean"` draws the geometric mean with a geometric-SD band
#' by `group`, over the k-th samples of the profiles at their median time
#' (a stand-in for nominal times, which sampling schedules share). Times are
#' after the dose.
#'
#' @param x A result of [nca()].
#' @param data `NULL` to use the samples kept in `x`, or the data frame that
#'   `x` was computed from.
#' @param which `NULL` for every profile, or a logical vector over the rows
#'   of `x`, or row numbers.
#' @param type `"profiles"`, `"spaghetti"` or `"mean"`.
#' @param log `TRUE` for a logarithmic concentration axis, `FALSE` for a
#'   linear one.
#' @param per_page Panels per page (profiles).
#' @param group `NULL`, or the name of a column of `x` whose values colour
#'   the profiles (spaghetti) or split the means.
#' @param shared_axes If `TRUE`, the profile panels share their axis ranges
#'   and the axis titles are written once per page.
#' @param ... Graphical parameters for the plotting calls, such as `xlab`,
#'   `ylab`, `main`, `cex`, `col`, `las`; they replace the defaults.
#' @return `x`, invisibly.
#' @seealso [nca()], [lambda_z_points()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' plot(fit, per_page = 4, which = 1:4)
#' plot(fit, type = "spaghetti")
#' plot(fit, type = "mean", log = FALSE)
#' @export
plot.quenfold_nca <- function(x, data = NULL, which = NULL,
                              type = c("profiles", "spaghetti", "mean"),
                              log = TRUE, per_page = 12, group = NULL,
                              shared_axes = FALSE, ...) {
  type <- check_choice(type, c("profiles", "spaghetti", "mean"), "type")
  log <- check_flag(log, "log")
  per_page <- check_whole(per_page, "per_page", min = 1, max = 100)
  shared_axes <- check_flag(shared_axes, "shared_axes")
  x <- select_profiles(x, which)
  if (!is.null(group)) check_result_column(x, group, "group")
  samples <- profile_samples(x, data)
  labels <- axis_labels(attr(x, "nca"))
  switch(type,
         profiles = plot_profiles(x, samples, labels, log, per_page,
                                  shared_axes, ...),
         spaghetti = plot_spaghetti(x, samples, labels, log, group, ...),
         mean = plot_means(x, samples, labels, log, group, ...))
  invisible(x)
}

select_profiles <- function(x, which) {
  if (!is.null(which)) {
    valid <- (is.logical(which) && length(which) == nrow(x) && !anyNA(which)) ||
      (is_plain_number(which) && !is.logical(which) && !anyNA(which) &&
         all(which >= 1 & which <= nrow(x) & which == round(which)))
    if (!valid) {
      abort_arg("`which` must be a logical vector over the rows of `x`, or row numbers.")
    }
    x <- x[which, ]
  }
  if (nrow(x) == 0) abort_arg("`x` has no profiles to plot.")
  x
}

# The samples of each row of `x`, on time after dose; zero and BLQ samples
# are marked.
profile_samples <- function(x, data) {
  info <- attr(x, "nca")
  record <- result_record(x, data)
  n_profiles <- length(record$sizes)
  rows <- match(profile_ids(x, info$by, nrow(x)),
                profile_ids(record$keys, info$by, n_profiles))
  if (anyNA(rows)) abort_arg("`data` does not hold the profiles of `x`.")
  ends <- cumsum(record$sizes)
  dose_time <- rep_len(record$dosing$dose_time, n_profiles)
  route <- rep_len(record$dosing$route, n_profiles)
  duration <- rep_len(record$dosing$duration, n_profiles)
  blq <- record$flags$blq
  lapply(rows, function(p) {
    at <- seq_len(record$sizes[[p]]) + ends[[p]] - record$sizes[[p]]
    known <- !is.na(record$conc[at]) | (if (is.null(blq)) FALSE else blq[at])
    at <- at[known]
    list(time = record$time[at] - dose_time[[p]], conc = record$conc[at],
         blq = if (is.null(blq)) logical(length(at)) else blq[at],
         route = route[[p]], duration = duration[[p]])
  })
}

axis_labels <- function(info) {
  units <- info$units
  with_unit <- function(name, unit) {
    if (is.null(unit)) name else sprintf("%s (%s)", name, unit)
  }
  list(x = with_unit(paste(info$time, "after dose"), units$time),
       y = with_unit(info$conc, units$conc))
}

# Graphical arguments: the defaults, replaced by what the caller gave.
plot_args <- function(defaults, ...) utils::modifyList(defaults, list(...))

plot_profiles <- function(x, samples, labels, log, per_page, shared_axes,
                          ...) {
  layout <- grDevices::n2mfrow(min(per_page, nrow(x)))
  limits <- if (shared_axes) shared_limits(x, samples) else NULL
  panel_labels <- if (shared_axes) list(x = "", y = "") else labels
  old <- graphics::par(mfrow = layout,
                       mar = if (shared_axes) c(2.5, 3, 2.5, 1) else c(4, 4, 2.5, 1),
                       oma = if (shared_axes) c(4, 3, 0, 0) else c(2, 0, 0, 0))
  on.exit(graphics::par(old))
  if (nrow(x) > per_page && grDevices::dev.interactive()) {
    old_ask <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old_ask), add = TRUE)
  }
  titles <- profile_titles(x, attr(x, "nca")$by)
  for (i in seq_len(nrow(x))) {
    plot_profile(samples[[i]], x[i, ], titles[[i]], panel_labels, log, limits,
                 ...)
    last_on_page <- i %% prod(layout) == 0 || i == nrow(x)
    if (last_on_page && shared_axes) {
      graphics::mtext(labels$x, side = 1, outer = TRUE, line = 1.5)
      graphics::mtext(labels$y, side = 2, outer = TRUE, line = 1)
    }
    if (last_on_page) profile_key()
  }
}

# Only the keys that differ between profiles make the titles.
profile_titles <- function(x, by) {
  varying <- by[vapply(by, function(k) length(unique(x[[k]])) > 1, logical(1))]
  if (length(varying) == 0) varying <- by
  if (length(varying) == 0) return(rep("profile", nrow(x)))
  keys <- lapply(varying, function(column) paste(column, x[[column]]))
  do.call(paste, c(keys, sep = ", "))
}

# The ranges of all panels: every time and every positive concentration.
shared_limits <- function(x, samples) {
  conc <- unlist(lapply(samples, function(s) s$conc[s$conc > 0 & !s$blq]))
  c0 <- if ("C0" %in% names(x)) x$C0 else NULL
  list(x = range(c(0, unlist(lapply(samples, `[[`, "time")))),
       y = range(c(conc, c0), finite = TRUE, na.rm = TRUE))
}

plot_profile <- function(s, fit, title, labels, log, limits = NULL, ...) {
  shown <- s$conc > 0 & !s$blq
  low <- !shown
  if (!any(shown)) {
    graphics::plot.new()
    graphics::title(main = title)
    graphics::text(0.5, 0.5, "no positive concentration")
    return(invisible())
  }
  has_fit <- all(c("LAMZ", "LAMZLL", "LAMZUL", "lambda_z_intercept") %in%
                   names(fit)) && !is.na(fit$LAMZ)
  line_t <- if (has_fit) c(fit$LAMZLL, fit$LAMZUL) else numeric(0)
  line_c <- if (has_fit) exp(fit$lambda_z_intercept - fit$LAMZ * line_t) else numeric(0)
  y_range <- range(c(s$conc[shown], line_c, fit$C0, limits$y), finite = TRUE,
                   na.rm = TRUE)
  if (!log) y_range[1] <- 0
  floor_c <- if (log) y_range[1] / 2 else 0
  # Shared axes leave room for zero and BLQ samples in every panel.
  if (log && (any(low) || !is.null(limits))) y_range[1] <- floor_c
  args <- plot_args(list(x = s$time[shown], y = s$conc[shown],
                         log = if (log) "y" else "", main = title,
                         xlab = labels$x, ylab = labels$y,
                         xlim = limits$x %||% range(c(0, s$time)), ylim = y_range,
                         pch = 1, las = 1, cex.main = 0.9, yaxt = "n"), ...)
  do.call(graphics::plot, args)
  concentration_axis(y_range, log, args$las)
  cex <- args$cex %||% 1
  if (any(low)) {
    graphics::points(s$time[low], rep(floor_c, sum(low)), pch = 6, cex = cex,
                     col = "grey40")
  }
  if ("C0" %in% names(fit) && !is.na(fit$C0)) {
    graphics::points(0, fit$C0, pch = 4, cex = cex, col = "steelblue")
  }
  if (s$route == "infusion") {
    graphics::abline(v = s$duration, lty = 2, col = "grey50")
  }
  if (!has_fit) {
    note <- if ("note" %in% names(fit) && !is.na(fit$note)) fit$note else "no terminal phase"
    graphics::legend("topright", legend = note, bty = "n", cex = 0.75)
    return(invisible())
  }
  used <- shown & s$time >= fit$LAMZLL - 1e-12 & s$time <= fit$LAMZUL + 1e-12
  graphics::points(s$time[used], s$conc[used], pch = 19, cex = cex,
                   col = "firebrick")
  graphics::lines(line_t, line_c, col = "firebrick", lwd = 2)
  graphics::legend("topright", bty = "n", cex = 0.75, legend = c(
    sprintf("lambda_z %.3g", fit$LAMZ), sprintf("t1/2 %.3g", fit$LAMZHL),
    sprintf("R2adj %.4g", fit$R2ADJ), sprintf("n %d", fit$LAMZNPT)))
}

# A log axis gets 1-2-5 ticks over its decades, not R's two or three.
concentration_axis <- function(range, log, las) {
  at <- if (log) grDevices::axisTicks(log10(range), log = TRUE, nint = 7) else
    pretty(range)
  graphics::axis(2, at = at, las = las %||% 1)
}

# What the symbols mean, once per page under the panels.
profile_key <- function() {
  old <- graphics::par(fig = c(0, 1, 0, 1), oma = c(0, 0, 0, 0),
                       mar = c(0, 0, 0, 0), new = TRUE)
  on.exit(graphics::par(old))
  graphics::plot.new()
  graphics::legend("bottom", horiz = TRUE, bty = "n", cex = 0.8,
                   legend = c("sample", "used for lambda_z", "terminal fit",
                              "zero or BLQ", "C0"),
                   pch = c(1, 19, NA, 6, 4), lty = c(NA, NA, 1, NA, NA),
                   lwd = c(NA, NA, 2, NA, NA),
                   col = c("black", "firebrick", "firebrick", "grey40",
                           "steelblue"))
}

group_values <- function(x, group) {
  if (is.null(group)) rep("all", nrow(x)) else as.character(x[[group]])
}

plot_spaghetti <- function(x, samples, labels, log, group, ...) {
  groups <- group_values(x, group)
  levels <- unique(groups)
  colours <- grDevices::hcl.colors(max(length(levels), 2), "Dark 3")
  positive <- lapply(samples, function(s) s$conc > 0 & !s$blq)
  all_t <- unlist(lapply(samples, `[[`, "time"))
  all_c <- unlist(Map(function(s, p) s$conc[p], samples, positive))
  if (length(all_c) == 0) abort_arg("`x` has no positive concentration to plot.")
  args <- plot_args(list(x = range(all_t), y = range(all_c), type = "n",
                         log = if (log) "y" else "", xlab = labels$x,
                         ylab = labels$y, main = "All profiles", las = 1), ...)
  do.call(graphics::plot, args)
  for (i in seq_along(samples)) {
    p <- positive[[i]]
    graphics::lines(samples[[i]]$time[p], samples[[i]]$conc[p],
                    col = grDevices::adjustcolor(colours[match(groups[i], levels)], 0.6))
  }
  if (!is.null(group)) {
    graphics::legend("topright", legend = levels, col = colours[seq_along(levels)],
                     lwd = 2, bty = "n", title = group)
  }
}

# Geometric mean and the band of one geometric SD at each time after dose.
plot_means <- function(x, samples, labels, log, group, ...) {
  groups <- group_values(x, group)
  levels <- unique(groups)
  colours <- grDevices::hcl.colors(max(length(levels), 2), "Dark 3")
  long <- do.call(rbind, Map(function(s, g) {
    keep <- s$conc > 0 & !s$blq
    data.frame(sample = seq_along(s$time)[keep], time = s$time[keep],
               conc = s$conc[keep], group = rep(g, sum(keep)))
  }, samples, groups))
  if (is.null(long) || nrow(long) == 0) {
    abort_arg("`x` has no positive concentration to plot.")
  }
  stats <- stats::aggregate(cbind(time, log_conc = log(conc)) ~ sample + group,
                            long, function(v) {
    c(centre = stats::median(v), mean = mean(v),
      sd = if (length(v) > 1) stats::sd(v) else 0)
  })
  stats <- data.frame(time = stats$time[, "centre"], group = stats$group,
                      mean = stats$log_conc[, "mean"],
                      sd = stats$log_conc[, "sd"])
  low <- exp(stats$mean - stats$sd)
  high <- exp(stats$mean + stats$sd)
  args <- plot_args(list(x = range(stats$time), y = range(c(low, high)),
                         type = "n", log = if (log) "y" else "",
                         xlab = labels$x, ylab = labels$y, las = 1,
                         main = "Geometric mean and SD"), ...)
  do.call(graphics::plot, args)
  for (k in seq_along(levels)) {
    s <- stats[stats$group == levels[k], ]
    s <- s[order(s$time), ]
    colour <- colours[k]
    graphics::polygon(c(s$time, rev(s$time)),
                      c(exp(s$mean - s$sd), rev(exp(s$mean + s$sd))),
                      col = grDevices::adjustcolor(colour, 0.2), border = NA)
    graphics::lines(s$time, exp(s$mean), col = colour, lwd = 2, type = "b",
                    pch = 19, cex = 0.6)
  }
  if (!is.null(group)) {
    graphics::legend("topright", legend = levels, col = colours[seq_along(levels)],
                     lwd = 2, bty = "n", title = group)
  }
}
