# The individual profiles: one panel per profile, pages of panels.

# How each kind of mark is drawn and how the key names it: the one table
# that both the panels and their key read. `at` says where a sample is
# drawn: at the concentration the analysis "used", as "measured", or at the
# "floor" (the bottom of a log axis, 0 on a linear one).
sample_styles <- data.frame(
  kind = c("sample", "lambda_z", "lambda_z_excluded", "blq_value",
           "blq_lambda_z", "zero", "blq_dropped", "predose", "excluded", "c0",
           "fit", "infusion_end"),
  label = c("sample", "used for lambda z", "excluded from lambda z",
            "BLQ taken as a value", "BLQ used for lambda z",
            "zero or BLQ taken as 0", "BLQ left out", "pre-dose", "excluded",
            "C0", "terminal fit", "end of infusion"),
  shape = c(1, 16, 10, 2, 17, 6, 8, 3, 0, 4, NA, NA),
  colour = c("black", "firebrick", "darkorange3", "black", "firebrick",
             "grey25", "grey45", "grey40", "grey40", "steelblue", "firebrick",
             "grey50"),
  linetype = c(rep("blank", 10), "solid", "dashed"),
  at = c(rep("used", 5), "floor", "floor", "measured", "measured", NA, NA, NA),
  stringsAsFactors = FALSE
)

style_label <- function(kind) {
  sample_styles$label[match(kind, sample_styles$kind)]
}

profile_pages <- function(x, data, log, per_page, shared_axes, labels) {
  check_terminal_columns(x)
  per_page <- check_whole(per_page, "per_page", min = 1, max = 100)
  shared_axes <- check_flag(shared_axes, "shared_axes")
  layers <- profile_layers(x, profile_samples(x, data), log, shared_axes)
  page_of <- (seq_len(nrow(x)) - 1) %/% per_page
  frame <- list(titles = profile_titles(x, labels), axes = axis_titles(x),
                grid = panel_grid(min(per_page, nrow(x))), log = log,
                shared_axes = shared_axes)
  pages <- lapply(split(seq_len(nrow(x)), page_of), function(rows) {
    profile_page(page_layers(layers, rows), frame)
  })
  new_pages(unname(pages))
}

# Rows and columns of a page of `n` panels, wider than tall.
panel_grid <- function(n) {
  grid <- rev(grDevices::n2mfrow(n))
  list(ncol = grid[[1]], nrow = grid[[2]])
}

# Everything the panels draw, for all rows of `x`, each part with the row's
# number in `profile`.
profile_layers <- function(x, samples, log, shared_axes) {
  points <- rbind(sample_points(samples), c0_points(x))
  curves <- terminal_curves(x)
  floors <- axis_floors(points, curves, nrow(x), log, shared_axes)
  low <- is.na(points$conc) | (log & !(points$conc > 0))
  points$conc[low] <- floors[points$profile[low]]
  list(points = points, curves = curves, ends = infusion_ends(x),
       notes = fit_notes(x))
}

page_layers <- function(layers, rows) {
  lapply(layers, function(layer) layer[layer$profile %in% rows, , drop = FALSE])
}

# Each sample's kind, from what the analysis decided: a later rule wins.
sample_kinds <- function(samples) {
  kind <- rep("sample", nrow(samples))
  used_as_zero <- !is.na(samples$conc_used) & samples$conc_used == 0
  kind[samples$lambda_z_excluded] <- "lambda_z_excluded"
  kind[samples$lambda_z] <- "lambda_z"
  kind[samples$blq] <- "blq_value"
  kind[samples$blq & samples$lambda_z] <- "blq_lambda_z"
  kind[used_as_zero] <- "zero"
  kind[samples$blq & is.na(samples$conc_used)] <- "blq_dropped"
  kind[samples$predose] <- "predose"
  kind[samples$excluded] <- "excluded"
  kind
}

# The samples where their style draws them; NA is drawn at the floor.
sample_points <- function(samples) {
  kind <- sample_kinds(samples)
  at <- sample_styles$at[match(kind, sample_styles$kind)]
  conc <- ifelse(at == "used", samples$conc_used, samples$conc)
  conc[at == "floor"] <- NA
  data.frame(profile = samples$profile, time = samples$time, conc = conc,
             label = style_label(kind), stringsAsFactors = FALSE)
}

c0_points <- function(x) {
  c0 <- x[["C0"]] %||% rep(NA_real_, nrow(x))
  bolus <- row_dosing(x)$route == "bolus" & !is.na(c0)
  data.frame(profile = which(bolus), time = rep(0, sum(bolus)),
             conc = c0[bolus], label = rep(style_label("c0"), sum(bolus)),
             stringsAsFactors = FALSE)
}

# The columns each panel's terminal phase is drawn and labelled from.
terminal_plot_columns <- c("LAMZ", "LAMZLL", "LAMZUL", "lambda_z_intercept",
                           "LAMZHL", "R2ADJ", "LAMZNPT")

# A result cut down to some of its columns has lost what its panels draw.
check_terminal_columns <- function(x) {
  lost <- setdiff(terminal_plot_columns, names(x))
  if (length(lost) == 0) return(invisible())
  abort_arg(paste("`x` has no column %s, which the panels draw their terminal",
                  "phases from: plot the result before its columns were chosen."),
            paste0("`", lost, "`", collapse = ", "))
}

# The fitted exponential over each terminal window, in enough points to be
# a curve on a linear axis.
terminal_curves <- function(x, points = 100) {
  fitted <- which(!is.na(x[["LAMZ"]] %||% rep(NA_real_, nrow(x))))
  parts <- lapply(fitted, function(i) {
    time <- seq(x$LAMZLL[[i]], x$LAMZUL[[i]], length.out = points)
    data.frame(profile = i, time = time,
               conc = exp(x$lambda_z_intercept[[i]] - x$LAMZ[[i]] * time))
  })
  curves <- do.call(rbind, c(list(data.frame(profile = integer(0),
                                             time = numeric(0),
                                             conc = numeric(0))), parts))
  curves$label <- rep(style_label("fit"), nrow(curves))
  curves
}

infusion_ends <- function(x) {
  dosing <- row_dosing(x)
  infusion <- which(dosing$route == "infusion")
  data.frame(profile = infusion, time = dosing$duration[infusion],
             label = rep(style_label("infusion_end"), length(infusion)),
             stringsAsFactors = FALSE)
}

# Where zero and BLQ samples are drawn in each panel: half the smallest
# positive value drawn there (in all panels, when they share their axes);
# 0 on a linear axis.
axis_floors <- function(points, curves, n, log, shared_axes) {
  if (!log) return(rep(0, n))
  values <- rbind(points[c("profile", "conc")], curves[c("profile", "conc")])
  values <- values[!is.na(values$conc) & values$conc > 0, ]
  if (nrow(values) == 0) return(rep(1, n))
  if (shared_axes) return(rep(min(values$conc) / 2, n))
  smallest <- rep(NA_real_, n)
  lowest <- tapply(values$conc, values$profile, min)
  smallest[as.integer(names(lowest))] <- lowest
  # A panel without a positive value draws its zeros where the others do.
  smallest[is.na(smallest)] <- min(values$conc)
  smallest / 2
}

# What each panel says of its terminal phase, or why it has none.
fit_notes <- function(x) {
  lambda_z <- x[["LAMZ"]] %||% rep(NA_real_, nrow(x))
  units <- unit_table(x)
  unit_of <- function(code) units$unit[match(code, units$PPTESTCD)]
  fitted <- !is.na(lambda_z)
  text <- character(nrow(x))
  text[fitted] <- paste(
    paste("lambda z", with_space(format_significant(lambda_z[fitted], 3),
                                 unit_of("LAMZ"))),
    paste("t\u00bd", with_space(format_significant(x$LAMZHL[fitted], 3),
                                unit_of("LAMZHL"))),
    paste("R\u00b2adj", sprintf("%.4f", x$R2ADJ[fitted])),
    paste("n", x$LAMZNPT[fitted]),
    sep = "\n")
  text[!fitted] <- no_fit_reasons(x, which(!fitted))
  data.frame(profile = seq_len(nrow(x)), text = text, stringsAsFactors = FALSE)
}

with_space <- function(value, unit) {
  if (is.na(unit) || !nzchar(unit)) value else paste(value, unit)
}

# The analysis's own reason for a missing lambda z, wrapped to fit a panel.
no_fit_reasons <- function(x, rows) {
  reasons <- fit_reasons(x, "LAMZ")
  reason <- reasons$reason[match(rows, reasons$row)]
  reason[is.na(reason)] <- "no terminal phase"
  wrap_lines(reason, 28)
}

# Each text in lines of at most `width` characters where it can break.
wrap_lines <- function(texts, width) {
  vapply(texts, function(text) paste(strwrap(text, width = width), collapse = "\n"),
         "", USE.NAMES = FALSE)
}

profile_page <- function(layers, frame) {
  drawn <- unique(c(layers$points$label, layers$curves$label,
                    layers$ends$label))
  ggplot2::ggplot(mapping = ggplot2::aes(.data$time, .data$conc)) +
    panel_geoms(layers) +
    ggplot2::facet_wrap(ggplot2::vars(.data$profile), nrow = frame$grid$nrow,
                        ncol = frame$grid$ncol,
                        scales = if (frame$shared_axes) "fixed" else "free",
                        labeller = ggplot2::as_labeller(
                          stats::setNames(frame$titles,
                                          seq_along(frame$titles)))) +
    key_scales(drawn) +
    # Room above the samples for the panel's figures; time from the dose.
    concentration_scale(frame$log, headroom = 0.3) +
    ggplot2::expand_limits(x = 0) +
    ggplot2::labs(x = frame$axes$time, y = frame$axes$conc) +
    plot_theme()
}

# The fit curves, infusion ends, samples and figures of the panels, in the
# order they are drawn.
panel_geoms <- function(layers) {
  list(
    ggplot2::geom_line(data = layers$curves,
                       ggplot2::aes(colour = .data$label,
                                    linetype = .data$label,
                                    group = .data$profile)),
    ggplot2::geom_vline(data = layers$ends,
                        ggplot2::aes(xintercept = .data$time,
                                     colour = .data$label,
                                     linetype = .data$label),
                        key_glyph = "path"),
    ggplot2::geom_point(data = layers$points,
                        ggplot2::aes(shape = .data$label,
                                     colour = .data$label)),
    ggplot2::geom_text(data = layers$notes,
                       ggplot2::aes(x = Inf, y = Inf, label = .data$text),
                       inherit.aes = FALSE, hjust = 1.06, vjust = 1.15,
                       size = 2.5, lineheight = 0.95)
  )
}

# The key lists what the page draws, in the order of the styles table, in
# rows short enough not to be clipped.
key_scales <- function(drawn) {
  styles <- sample_styles[sample_styles$label %in% drawn, ]
  guide <- ggplot2::guide_legend(title = NULL, nrow = ceiling(nrow(styles) / 3),
                                 byrow = TRUE)
  manual <- function(scale, values) {
    scale(values = stats::setNames(values, styles$label),
          limits = styles$label, name = NULL, guide = guide, na.value = NA)
  }
  list(manual(ggplot2::scale_shape_manual, styles$shape),
       manual(ggplot2::scale_colour_manual, styles$colour),
       manual(ggplot2::scale_linetype_manual, styles$linetype))
}
