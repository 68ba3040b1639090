# One parameter by group: a box or dot plot over each profile's value.

parameter_plot <- function(x, parameter, group, log, dose_normalised, display,
                           labels) {
  display <- check_choice(display, c("box", "dot"), "display")
  dose_normalised <- check_flag(dose_normalised, "dose_normalised")
  code <- plotted_code(x, parameter, dose_normalised)
  unit <- report_units(x, code)
  values <- data.frame(value = x[[code]] * unit$factor,
                       group = if (is.null(group)) "all profiles" else
                         group_values(x, group),
                       stringsAsFactors = FALSE)
  missing <- is.na(values$value)
  check_pooling(x, which(!missing), values$group[!missing], "")
  not_positive <- log & !missing & !(values$value > 0)
  values <- values[!missing & !not_positive, , drop = FALSE]
  if (nrow(values) == 0) {
    abort_arg("`parameter` %s has no value to draw%s.", code,
              if (any(not_positive)) " on a log axis (try `log = FALSE`)" else "")
  }
  caption <- c(
    if (any(missing)) sprintf("%s without a value.",
                              count_text(sum(missing), "profile")),
    if (any(not_positive)) sprintf("%s of 0 or below not drawn on the log axis.",
                                   count_text(sum(not_positive), "value"))
  )
  parameter_picture(values, display, log) +
    ggplot2::labs(x = if (is.null(group)) NULL else labels[[group]],
                  y = with_unit(parameter_label(code), unit$unit),
                  caption = caption_text(caption))
}

# The code drawn: `parameter`, or its dose-normalised code.
plotted_code <- function(x, parameter, dose_normalised) {
  if (!is.character(parameter) || length(parameter) != 1 || is.na(parameter) ||
      !parameter %in% parameter_registry$code) {
    abort_arg("`parameter` must be the code of a parameter, such as \"AUCIFO\" (see nca_parameters()).")
  }
  normalised <- dose_normalised_codes()
  code <- parameter
  if (dose_normalised && !code %in% normalised) code <- paste0(code, "D")
  if (dose_normalised && !code %in% normalised) {
    abort_arg(paste("`dose_normalised`: %s has no dose-normalised code; these",
                    "have one: %s."), parameter,
              paste(sub("D$", "", normalised), collapse = ", "))
  }
  if (!code %in% parameter_columns(x)) {
    abort_arg("`parameter`: `x` has no %s%s.", code,
              if (code %in% normalised) " (it needs the dose given to nca())" else "")
  }
  code
}

dose_normalised_codes <- function() {
  parameter_registry$code[parameter_registry$unit %in%
                            c("conc_per_dose", "auc_per_dose")]
}

parameter_picture <- function(values, display, log) {
  # The same jitter on every drawing, so pictures compare.
  jitter <- ggplot2::position_jitter(width = 0.12, height = 0, seed = 1)
  summary <- if (display == "box") {
    ggplot2::geom_boxplot(outlier.shape = NA, width = 0.5, colour = "grey30")
  } else {
    ggplot2::stat_summary(fun = stats::median, fun.min = stats::median,
                          fun.max = stats::median, geom = "crossbar",
                          width = 0.5, colour = "grey30")
  }
  axis <- if (log) ggplot2::scale_y_log10(labels = plain_numbers) else
    ggplot2::scale_y_continuous(labels = plain_numbers)
  ggplot2::ggplot(values, ggplot2::aes(.data$group, .data$value)) +
    summary +
    ggplot2::geom_point(position = jitter, shape = 1, size = 1.8) +
    axis +
    plot_theme()
}
