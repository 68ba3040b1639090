# All profiles overlaid, as the analysis used their samples.

spaghetti_plot <- function(x, data, log, group, facet, labels) {
  facet <- check_flag(facet, "facet")
  if (facet && is.null(group)) {
    abort_arg("`facet` needs `group`, the column whose values make the panels.")
  }
  samples <- profile_samples(x, data)
  drawn <- samples[curve_samples(samples, log), , drop = FALSE]
  if (nrow(drawn) == 0) {
    abort_arg("`x` has no concentration to draw%s.",
              if (log) " on a log axis (try `log = FALSE`)" else "")
  }
  drawn$group <- group_values(x, group)[drawn$profile]
  axes <- axis_titles(x)
  colour <- if (is.null(group)) NULL else ggplot2::aes(colour = .data$group)
  plot <- ggplot2::ggplot(drawn, ggplot2::aes(.data$time, .data$conc_used,
                                              group = .data$profile)) +
    ggplot2::geom_line(colour, alpha = 0.7) +
    ggplot2::geom_point(colour, size = 0.8) +
    concentration_scale(log) +
    ggplot2::labs(x = axes$time, y = axes$conc,
                  colour = if (is.null(group)) NULL else labels[[group]]) +
    plot_theme()
  if (facet) plot <- plot + group_panels(labels[[group]])
  plot
}

# A panel per group, titled "Treatment A".
group_panels <- function(label) {
  ggplot2::facet_wrap(ggplot2::vars(.data$group),
                      labeller = ggplot2::as_labeller(function(value) {
                        paste(label, value)
                      }))
}

# The samples on each profile's curve: those the analysis used, and on a
# log axis only positive ones.
curve_samples <- function(samples, log) {
  used <- !is.na(samples$conc_used)
  if (log) used & samples$conc_used > 0 else used
}
