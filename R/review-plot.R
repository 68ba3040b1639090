# The chosen profile as the review app draws it: the layers of plot()'s
# panels and its table of styles, drawn with base graphics, which renders
# in a tenth of ggplot2's time and so keeps a click's answer quick.

review_layers <- function(fit, row, log) {
  x <- fit[row, ]
  by <- attr(fit, "nca")$by
  layers <- profile_layers(x, profile_samples(x, NULL), log, shared_axes = FALSE)
  layers$title <- profile_titles(x, column_labels(fit, NULL, by), width = 80)
  layers$axes <- axis_titles(x)
  layers
}

# The samples a click or a brush can pick: those drawn, C0 aside.
pickable_samples <- function(layers) {
  points <- layers$points
  points[points$label != style_label("c0"), , drop = FALSE]
}

draw_review_plot <- function(layers, log) {
  points <- layers$points
  curves <- layers$curves
  style <- function(labels) sample_styles[match(labels, sample_styles$label), ]
  marks <- style(points$label)
  drawn <- c(points$conc, curves$conc)
  drawn <- drawn[!is.na(drawn) & (!log | drawn > 0)]
  if (length(drawn) == 0) {
    graphics::plot.new()
    graphics::title(main = layers$title, cex.main = 1, font.main = 1)
    graphics::text(0.5, 0.5, "No sample with a concentration to draw.")
    return(invisible())
  }
  low <- if (log) min(drawn) else 0
  high <- max(drawn)
  # Room above the samples for the figures, as in plot()'s panels.
  top <- if (log) high * (high / low)^0.35 else high * 1.35
  key <- sample_styles[sample_styles$label %in% unique(c(points$label, curves$label,
                                                         layers$ends$label)), ]
  # The key below, drawn first: a click is read on the plot drawn last.
  graphics::layout(matrix(c(2, 1), ncol = 1), heights = c(5, 1))
  graphics::par(mar = c(0, 4.5, 0, 1))
  graphics::plot.new()
  graphics::legend("center", legend = key$label, pch = key$shape, col = key$colour,
                   lty = key$linetype, ncol = 3, bty = "n", cex = 0.9)
  graphics::par(mar = c(4.5, 4.5, 3, 1), las = 1)
  graphics::plot(points$time, points$conc, log = if (log) "y" else "",
                 xlim = range(0, points$time, curves$time), ylim = c(low, top),
                 pch = marks$shape, col = marks$colour, cex = 1.3,
                 xlab = layers$axes$time, ylab = "", main = layers$title,
                 cex.main = 1, font.main = 1)
  graphics::title(ylab = layers$axes$conc, line = 3.5)
  graphics::grid(col = "grey90", lty = 1)
  if (nrow(curves) > 0) {
    fit_style <- style(style_label("fit"))
    graphics::lines(curves$time, curves$conc, col = fit_style$colour, lwd = 1.5)
  }
  if (nrow(layers$ends) > 0) {
    end_style <- style(style_label("infusion_end"))
    graphics::abline(v = layers$ends$time, col = end_style$colour, lty = end_style$linetype)
  }
  corner <- graphics::par("usr")
  graphics::text(corner[[2]], if (log) 10^corner[[4]] else corner[[4]],
                 layers$notes$text, adj = c(1.05, 1.2), cex = 0.85)
}
