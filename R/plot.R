#' Plot profiles with their terminal-phase fits, or an overview of a study
#'
#' `type = "profiles"` draws each profile in a panel of its own, every sample
#' as the analysis used it (see [lambda_z_points()]): samples used for
#' lambda_z filled red, other samples open; a BLQ sample taken as a value
#' (the LLOQ, half of it) as a triangle at that value; zero, BLQ-as-zero and
#' dropped samples as triangles at the bottom of a log axis; pre-dose
#' samples as a plus, excluded samples as a square and samples excluded
#' from the terminal phase as a crossed circle; the fitted terminal
#' line over its window, a bolus's C0 as a cross and the end of an infusion
#' as a dashed line, with lambda_z, the half-life, the adjusted R-squared and
#' the number of points (or the reason there is no terminal phase). Many
#' profiles are spread over pages of `per_page` panels, with a key on each.
#' `type = "spaghetti"` overlays all profiles, coloured by `group`; `type =
#' "mean"` draws the geometric mean with a geometric-SD band by `group`,
#' over the k-th samples of the profiles at their median time (a stand-in
#' for nominal times, which sampling schedules share). Times are after the
#' dose.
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

# The samples of each row of `x`, on time after dose, with what the analysis
# made of each (see sample_status()); rows without a concentration that are
# not BLQ have nothing to draw.
profile_samples <- function(x, data) {
  info <- attr(x, "nca")
  record <- result_record(x, data)
  profiles <- match_keys(unclass(x)[info$by], record$keys, info$by, nrow(x))
  if (anyNA(profiles)) abort_arg("`data` does not hold the profiles of `x`.")
  # Only the profiles drawn are asked of the pass.
  shown <- unique(profiles)
  record <- record_part(record, shown)
  profiles <- match(profiles, shown)
  status <- sample_status(record, info)
  ends <- cumsum(record$sizes)
  dosing <- record_dosing(record)
  lapply(profiles, function(p) {
    at <- seq_len(record$sizes[[p]]) + ends[[p]] - record$sizes[[p]]
    at <- at[!status$missing[at]]
    s <- lapply(status, `[`, at)
    list(time = s$time_after_dose, conc = s$conc, conc_used = s$conc_used,
         blq = s$blq, excluded = s$excluded, predose = s$predose,
         lambda_z_excluded = s$lambda_z_excluded, lambda_z = s$lambda_z,
         # The curve is what the analysis integrated.
         in_curve = !is.na(s$conc_used) & s$conc_used > 0,
         route = dosing$route[[p]], duration = dosing$duration[[p]])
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
                       oma = if (shared_axes) c(5, 3, 0, 0) else c(3, 0, 0, 0))
  on.exit(graphics::par(old))
  if (nrow(x) > per_page && grDevices::dev.interactive()) {
    old_ask <- grDevices::devAskNewPage(TRUE)
    on.exit(grDevices::devAskNewPage(old_ask), add = TRUE)
  }
  titles <- profile_titles(x, attr(x, "nca")$by)
  columns <- unclass(x)
  for (i in seq_len(nrow(x))) {
    fit <- lapply(columns, `[[`, i)
    plot_profile(samples[[i]], fit, titles[[i]], panel_labels, log, limits, ...)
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
  conc <- unlist(lapply(samples, function(s) drawn_conc(s)[drawn_conc(s) > 0]))
  c0 <- if ("C0" %in% names(x)) x$C0 else NULL
  list(x = range(c(0, unlist(lapply(samples, `[[`, "time")))),
       y = range(c(conc, c0), finite = TRUE, na.rm = TRUE))
}

# Where each sample is drawn: at the concentration the analysis used (a BLQ
# sample taken as the LLOQ at the LLOQ), or as given when it took no part.
drawn_conc <- function(s) {
  ifelse(is.na(s$conc_used), s$conc, s$conc_used)
}

# How each sample is drawn, from what the analysis made of it.
sample_symbols <- function(s, drawn) {
  kind <- ifelse(s$excluded, "excluded", ifelse(s$predose, "predose",
    ifelse(is.na(drawn) | !(drawn > 0), "low",
      ifelse(s$blq, "blq_value",
        ifelse(s$lambda_z_excluded, "lambda_z_excluded", "sample")))))
  kind[s$lambda_z] <- ifelse(s$blq[s$lambda_z], "blq_lambda_z", "lambda_z")
  kind
}

# The symbols of the panels and of their key, in one place.
sample_styles <- data.frame(
  kind = c("sample", "lambda_z", "lambda_z_excluded", "blq_value",
           "blq_lambda_z", "low", "predose", "excluded"),
  label = c("sample", "used for lambda_z", "excluded from lambda_z",
            "BLQ taken as a value", "BLQ used for lambda_z",
            "zero, BLQ or dropped", "pre-dose", "excluded"),
  pch = c(1, 19, 10, 2, 17, 6, 3, 0),
  col = c("black", "firebrick", "darkorange3", "black", "firebrick", "grey40",
          "grey40", "grey40"),
  stringsAsFactors = FALSE
)

plot_profile <- function(s, fit, title, labels, log, limits = NULL, ...) {
  drawn <- drawn_conc(s)
  kind <- sample_symbols(s, drawn)
  positive <- !is.na(drawn) & drawn > 0
  if (!any(positive)) {
    graphics::plot.new()
    graphics::title(main = title)
    graphics::text(0.5, 0.5, "no positive concentration")
    return(invisible())
  }
  has_fit <- all(c("LAMZ", "LAMZLL", "LAMZUL", "lambda_z_intercept") %in%
                   names(fit)) && !is.na(fit$LAMZ)
  # Enough points that the exponential is a curve on a linear axis.
  line_t <- if (has_fit) seq(fit$LAMZLL, fit$LAMZUL, length.out = 50) else numeric(0)
  line_c <- if (has_fit) exp(fit$lambda_z_intercept - fit$LAMZ * line_t) else numeric(0)
  y_range <- range(c(drawn[positive], line_c, fit$C0, limits$y), finite = TRUE,
                   na.rm = TRUE)
  if (!log) y_range[1] <- 0
  floor_c <- if (log) y_range[1] / 2 else 0
  # Shared axes leave room for zero and BLQ samples in every panel.
  if (log && (any(!positive) || !is.null(limits))) y_range[1] <- floor_c
  drawn[!positive] <- floor_c
  args <- plot_args(list(x = s$time, y = drawn, type = "n",
                         log = if (log) "y" else "", main = title,
                         xlab = labels$x, ylab = labels$y,
                         xlim = limits$x %||% range(c(0, s$time)), ylim = y_range,
                         las = 1, cex.main = 0.9, yaxt = "n"), ...)
  do.call(graphics::plot, args)
  concentration_axis(y_range, log, args$las)
  cex <- args$cex %||% 1
  for (k in seq_len(nrow(sample_styles))) {
    here <- kind == sample_styles$kind[[k]]
    if (any(here)) {
      graphics::points(s$time[here], drawn[here], pch = sample_styles$pch[[k]],
                       col = sample_styles$col[[k]], cex = cex)
    }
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
  styles <- sample_styles
  graphics::legend("bottom", horiz = FALSE, ncol = 5, bty = "n", cex = 0.7,
                   legend = c(styles$label, "terminal fit", "C0"),
                   pch = c(styles$pch, NA, 4),
                   lty = c(rep(NA, nrow(styles)), 1, NA),
                   lwd = c(rep(NA, nrow(styles)), 2, NA),
                   col = c(styles$col, "firebrick", "steelblue"))
}

group_values <- function(x, group) {
  if (is.null(group)) rep("all", nrow(x)) else as.character(x[[group]])
}

plot_spaghetti <- function(x, samples, labels, log, group, ...) {
  groups <- group_values(x, group)
  levels <- unique(groups)
  colours <- grDevices::hcl.colors(max(length(levels), 2), "Dark 3")
  positive <- lapply(samples, `[[`, "in_curve")
  all_t <- unlist(lapply(samples, `[[`, "time"))
  all_c <- unlist(Map(function(s, p) s$conc_used[p], samples, positive))
  if (length(all_c) == 0) abort_arg("`x` has no positive concentration to plot.")
  args <- plot_args(list(x = range(all_t), y = range(all_c), type = "n",
                         log = if (log) "y" else "", xlab = labels$x,
                         ylab = labels$y, main = "All profiles", las = 1), ...)
  do.call(graphics::plot, args)
  for (i in seq_along(samples)) {
    p <- positive[[i]]
    graphics::lines(samples[[i]]$time[p], samples[[i]]$conc_used[p],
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
    keep <- s$in_curve
    data.frame(sample = seq_along(s$time)[keep], time = s$time[keep],
               conc = s$conc_used[keep], group = rep(g, sum(keep)))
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
