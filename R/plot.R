#' Plot the profiles, an overview, the mean profiles or a parameter
#'
#' Every plot is a ggplot2 object, drawn when printed and themed like any
#' other: `plot(fit) + ggplot2::theme_classic()`. The individual profiles
#' come as pages (see [quenfold_pages]), which [save_plots()] writes to a
#' multi-page PDF or to PNG files. The samples are drawn as the analysis
#' used them (see [lambda_z_points()]), at their time after the dose.
#'
#' @section Profiles:
#' `type = "profiles"` draws each profile in a panel titled by its keys
#' ("Subject 1, Period 2"; a key column's `"label"` attribute, when it has
#' one, names it), `per_page` panels a page with the key of the symbols
#' drawn on that page below them: samples used for lambda z filled red,
#' other samples open, samples excluded from lambda z crossed; a BLQ sample
#' taken as a value (the LLOQ, half of it) as a triangle at that value;
#' zero and BLQ-as-zero samples as triangles at the bottom of a log axis
#' (at 0 on a linear one), dropped BLQ samples as stars there; pre-dose
#' samples as a plus, excluded samples as a square, a bolus's C0 as a cross
#' and the end of an infusion as a dashed line. The terminal fit is the
#' fitted exponential over its window (a curve on a linear axis), and each
#' panel states lambda z and the half-life with their units, the adjusted
#' R-squared and the number of points, or why there is no terminal phase.
#'
#' @section Spaghetti:
#' `type = "spaghetti"` overlays the profiles (the concentrations the
#' analysis used), coloured by `group` and in a panel per group with
#' `facet = TRUE`.
#'
#' @section Means:
#' `type = "mean"` draws the `mean` at each time with `spread` bars (SD, or
#' the 95% confidence interval of the mean by the t distribution; on the
#' log scale for a geometric mean) and the number of values at each point,
#' by `group`. The times are the nominal times when [nca()] was given
#' `nominal_time`; otherwise the actual times after dose, grouped into as
#' many time points as the most-sampled profile has samples (split at the
#' largest gaps), each drawn at the median of its times. Each sample enters
#' with the concentration the analysis used: a BLQ sample as 0, as the LLOQ
#' or half of it, or not at all, as its BLQ rule says; pre-dose and
#' excluded samples do not enter, and a sample shared by two dose intervals
#' enters once at a time. A geometric mean leaves zeros out. Points with
#' fewer than `min_n` values are not drawn. The caption says which times,
#' BLQ handling and statistic were used, and what was left out.
#'
#' @section Parameters:
#' `type = "parameter"` draws the values of one `parameter` by `group`, as
#' a box plot or a dot plot with a line at the median, with each profile's
#' value as a point, and the parameter's label and unit on the axis. A
#' dose-normalised code (`"CMAXD"`, `"AUCIFOD"`, ...) or `dose_normalised =
#' TRUE` draws the values over the dose. Profiles without a value (and, on
#' a log axis, values of 0) are left out, and the caption says how many.
#'
#' @param x A result of [nca()].
#' @param data `NULL` to use the samples kept in `x`, or the data frame that
#'   `x` was computed from.
#' @param which `NULL` for every profile, or a logical vector over the rows
#'   of `x`, or row numbers.
#' @param type `"profiles"`, `"spaghetti"`, `"mean"` or `"parameter"`.
#' @param log `TRUE` for a logarithmic concentration (or parameter) axis,
#'   `FALSE` for a linear one.
#' @param per_page Panels per page (profiles).
#' @param group `NULL`, or the name of a column of `x` whose values colour
#'   the profiles (spaghetti), split the means or make the boxes
#'   (parameter).
#' @param shared_axes If `TRUE`, the profile panels share their axis ranges.
#' @param facet If `TRUE`, the spaghetti plot has a panel per `group`.
#' @param mean `"arithmetic"` or `"geometric"`.
#' @param spread The bars of the means: `"sd"`, `"ci"` (95% confidence
#'   interval) or `"none"`.
#' @param min_n The fewest values a mean is drawn with.
#' @param parameter The code of the parameter to draw, such as `"AUCIFO"`
#'   (see [nca_parameters()]).
#' @param dose_normalised If `TRUE`, draw the dose-normalised code of
#'   `parameter` (CMAX as CMAXD, AUCIFO as AUCIFOD, ...).
#' @param display `"box"` or `"dot"` (parameter).
#' @param ... Not used: change a plot by adding ggplot2 components to it.
#' @return For `"profiles"`, the pages of panels: a [quenfold_pages] object;
#'   for the other types a ggplot object. Printing either draws it.
#' @seealso [save_plots()], [quenfold_pages], [lambda_z_points()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' plot(fit, per_page = 4, which = 1:4)
#' plot(fit, which = 1, log = FALSE) + ggplot2::theme_classic()
#' plot(fit, type = "spaghetti")
#' plot(fit, type = "mean", mean = "geometric", spread = "ci")
#' plot(fit, type = "parameter", parameter = "AUCIFO")
#' \dontrun{
#' save_plots(plot(fit), "profiles.pdf")
#' }
#' @importFrom ggplot2 .data
#' @export
plot.quenfold_nca <- function(x, data = NULL, which = NULL,
                              type = c("profiles", "spaghetti", "mean",
                                       "parameter"),
                              log = TRUE, per_page = 12, group = NULL,
                              shared_axes = FALSE, facet = FALSE,
                              mean = c("arithmetic", "geometric"),
                              spread = c("sd", "ci", "none"), min_n = 3,
                              parameter = "AUCIFO", dose_normalised = FALSE,
                              display = c("box", "dot"), ...) {
  refuse_graphical_arguments(...)
  type <- check_choice(type, c("profiles", "spaghetti", "mean", "parameter"),
                       "type")
  log <- check_flag(log, "log")
  if (type == "mean" && inherits(x, "quenfold_sparse")) {
    abort_arg(paste("The profiles of a sparse result are already the means of",
                    "its groups' animals: plot(fit) draws them, and",
                    "nca_sparse_times() gives their n and SD."))
  }
  if (!is.null(group)) check_result_column(x, group, "group")
  # Selecting rows drops the columns' attributes, labels among them.
  labels <- column_labels(x, data, c(attr(x, "nca")$by, group))
  x <- select_profiles(x, which)
  switch(type,
         profiles = profile_pages(x, data, log, per_page, shared_axes, labels),
         spaghetti = spaghetti_plot(x, data, log, group, facet, labels),
         mean = mean_plot(x, data, log, group, mean, spread, min_n, labels),
         parameter = parameter_plot(x, parameter, group, log, dose_normalised,
                                    display, labels))
}

# Base graphics took `main`, `cex`, ...; a ggplot takes components instead.
refuse_graphical_arguments <- function(...) {
  if (...length() == 0) return(invisible())
  name <- names(list(...))[[1]] %||% ""
  abort_arg(paste("plot() has no argument %s: change the plot by adding",
                  "ggplot2 components, as in `plot(fit) +",
                  "ggplot2::labs(title = \"...\")`."),
            if (nzchar(name)) paste0("`", name, "`") else "taking unnamed values")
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

# The keys as a reader names them: the package's own, and the usual CDISC
# and NONMEM names of a study's keys (matched in any case).
key_labels <- c(dose_number = "Dose", usubjid = "Subject", subjid = "Subject",
                id = "Subject", subject = "Subject", period = "Period",
                aperiod = "Period", analyte = "Analyte", pctestcd = "Analyte",
                paramcd = "Analyte", treatment = "Treatment", trta = "Treatment",
                trtp = "Treatment", trt01a = "Treatment",
                trt01p = "Treatment", visit = "Visit", avisit = "Visit",
                pcspec = "Specimen", specimen = "Specimen")

# The name of each column in titles and keys: its "label" attribute in `x`
# or in `data`, else a reader's name for a known key, else the column name.
column_labels <- function(x, data, columns) {
  label_of <- function(column) {
    label <- attr(x[[column]], "label") %||% attr(data[[column]], "label")
    if (is.character(label) && length(label) == 1 && !is.na(label) &&
        nzchar(label)) {
      return(label)
    }
    known <- key_labels[tolower(column)]
    if (is.na(known)) column else unname(known)
  }
  stats::setNames(vapply(columns, label_of, ""), columns)
}

# Each row's title: every key with its label, "Subject 1, Period 2", broken
# between keys into lines that fit a panel.
profile_titles <- function(x, labels, width = 40) {
  by <- attr(x, "nca")$by
  if (length(by) == 0) return(rep("Profile", nrow(x)))
  keys <- lapply(by, function(column) {
    paste(labels[[column]], format_values(x[[column]]))
  })
  vapply(seq_len(nrow(x)), function(row) {
    join_within(vapply(keys, `[[`, "", row), width)
  }, "")
}

# Parts joined by ", ", a new line started where the line would grow past
# `width` characters.
join_within <- function(parts, width) {
  lines <- parts[[1]]
  for (part in parts[-1]) {
    last <- length(lines)
    joined <- paste0(lines[[last]], ", ", part)
    if (nchar(joined) <= width) {
      lines[[last]] <- joined
    } else {
      lines[[last]] <- paste0(lines[[last]], ",")
      lines <- c(lines, part)
    }
  }
  paste(lines, collapse = "\n")
}

format_values <- function(values) {
  as.character(values)
}

# The samples of the rows of `x`, one row each with the number of its row
# of `x` (`profile`), on time after dose (`time`; `data_time` on the axis
# of the data), with what the analysis made of it (see sample_status()).
# Samples without a concentration that are not BLQ have nothing to draw.
profile_samples <- function(x, data) {
  info <- attr(x, "nca")
  record <- result_record(x, data, "x")
  profiles <- match_keys(unclass(x)[info$by], record$keys, info$by, nrow(x))
  if (anyNA(profiles)) abort_arg("`data` does not hold the profiles of `x`.")
  # Only the profiles drawn are asked of the pass.
  shown <- unique(profiles)
  record <- record_part(record, shown)
  status <- sample_status(record, info)
  ends <- cumsum(record$sizes)
  starts <- ends - record$sizes
  at <- match(profiles, shown)
  rows <- unlist(lapply(at, function(p) starts[[p]] + seq_len(record$sizes[[p]])))
  profile <- rep.int(seq_len(nrow(x)), record$sizes[at])
  nominal <- record$columns[[info$nominal_time %||% ""]]
  samples <- data.frame(
    profile = profile, time = status$time_after_dose[rows],
    data_time = status$time[rows],
    nominal_time = if (is.null(nominal)) NA_real_ else nominal[rows],
    conc = status$conc[rows], conc_used = status$conc_used[rows],
    blq = status$blq[rows], blq_rule = status$blq_rule[rows],
    excluded = status$excluded[rows], predose = status$predose[rows],
    lambda_z = status$lambda_z[rows],
    lambda_z_excluded = status$lambda_z_excluded[rows]
  )
  samples[!status$missing[rows], , drop = FALSE]
}

# The route and infusion duration of each row of `x`.
row_dosing <- function(x) {
  record_dosing(attr(x, "record"), row_profiles(x))[c("route", "duration")]
}

group_values <- function(x, group) {
  if (is.null(group)) rep("all", nrow(x)) else format_values(x[[group]])
}

# "Time after dose (h)": a name with its unit, when there is one.
axis_titles <- function(x) {
  measure <- sample_measure(x)
  list(time = with_unit("Time after dose", attr(x, "nca")$units$time),
       conc = with_unit(measure$name, measure$unit))
}

# What the samples of `x` measure, and in what unit: concentrations, or
# the excretion rates of urine collections.
sample_measure <- function(x) {
  info <- attr(x, "nca")
  list(name = info$measure$name %||% "Concentration",
       unit = info$measure$unit %||% info$units$conc)
}

concentration_scale <- function(log, headroom = 0.05) {
  expand <- ggplot2::expansion(mult = c(0.05, headroom))
  if (log) ggplot2::scale_y_log10(labels = plain_numbers, expand = expand) else
    ggplot2::scale_y_continuous(limits = c(0, NA), labels = plain_numbers,
                                expand = expand)
}

# Axis labels as 0.5, 1, 3, not 0.5, 1.0, 3.0.
plain_numbers <- function(breaks) {
  format(breaks, trim = TRUE, drop0trailing = TRUE)
}

# Sentences of a caption, a line each, wrapped to fit a narrow page.
caption_text <- function(sentences) {
  if (length(sentences) == 0) return(NULL)
  paste(strwrap(sentences, width = 90), collapse = "\n")
}

# The theme the plots start from; a sponsor's theme replaces it.
plot_theme <- function() {
  ggplot2::theme_bw() +
    ggplot2::theme(legend.position = "bottom",
                   legend.key.height = ggplot2::unit(0.9, "lines"),
                   plot.caption = ggplot2::element_text(hjust = 0))
}
