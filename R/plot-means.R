# Mean profiles by group, at nominal times or grouped actual times.

mean_plot <- function(x, data, log, group, mean, spread, min_n, labels) {
  statistic <- check_choice(mean, c("arithmetic", "geometric"), "mean")
  spread <- check_choice(spread, c("sd", "ci", "none"), "spread")
  min_n <- check_whole(min_n, "min_n", min = 1, max = Inf)
  samples <- profile_samples(x, data)
  samples$group <- group_values(x, group)[samples$profile]
  samples$subject <- profile_subjects(x)[samples$profile]
  nominal <- !is.null(attr(x, "nca")$nominal_time)
  if (nominal && !is_plain_number(samples$nominal_time)) {
    abort_arg("`x`: its nominal times (column \"%s\") must be numbers to average by.",
              attr(x, "nca")$nominal_time)
  }
  values <- mean_values(samples, nominal)
  if (nrow(values$used) == 0) abort_arg("`x` has no concentration to average.")
  check_pooling(x, values$used$profile,
                paste(values$used$group, values$used$point, sep = "\r"),
                paste(" at time", format_number(values$used$point)))
  means <- mean_points(values$used, statistic, spread)
  drawn <- drawable_means(means, min_n, log)
  if (nrow(drawn$means) == 0) {
    abort_arg("`x` has no time with at least %d values (`min_n`) to draw.",
              min_n)
  }
  caption <- c(statistic_sentence(statistic, spread),
               time_sentence(nominal),
               blq_sentence(values$blq),
               left_out_sentences(values, drawn, statistic, min_n))
  mean_picture(drawn$means, !is.null(group), spread != "none", log) +
    mean_labels(x, nominal, statistic, group, labels) +
    ggplot2::labs(caption = caption_text(caption))
}

mean_labels <- function(x, nominal, statistic, group, labels) {
  measure <- sample_measure(x)
  ggplot2::labs(
    x = with_unit(if (nominal) "Nominal time" else "Time after dose",
                  attr(x, "nca")$units$time),
    y = with_unit(paste(if (statistic == "geometric") "Geometric mean" else "Mean",
                        tolower(measure$name)), measure$unit),
    colour = if (is.null(group)) NULL else labels[[group]])
}

# Whose samples each row holds: its keys, less the dose number of a
# timeline, whose intervals share the sample at each dose time.
profile_subjects <- function(x) {
  info <- attr(x, "nca")
  keys <- if (is.null(info$timeline)) info$by else
    setdiff(info$by, "dose_number")
  if (length(keys) == 0) return(rep("", nrow(x)))
  do.call(paste, c(lapply(keys, function(k) format_values(x[[k]])), sep = "\r"))
}

# The values that enter the means, each at its time point, and what was
# left out before any mean: pre-dose and excluded samples, samples without
# a nominal time, and the BLQ samples by the rule that treated them.
mean_values <- function(samples, nominal) {
  counted <- samples[!samples$predose & !samples$excluded, , drop = FALSE]
  blq <- counted$blq_rule[counted$blq]
  used <- counted[!is.na(counted$conc_used), , drop = FALSE]
  used$point <- if (nominal) used$nominal_time else
    grouped_time_points(used$time, used$profile, used$group)
  without_time <- sum(is.na(used$point))
  used <- used[!is.na(used$point), , drop = FALSE]
  # A sample that ends one dose interval and starts the next is one value.
  used <- used[!duplicated(used[c("subject", "group", "data_time", "point")]), ,
               drop = FALSE]
  list(used = used, blq = blq, excluded = sum(samples$excluded),
       predose = sum(samples$predose & !samples$excluded),
       without_time = without_time)
}

# A mean or a box averages subjects: two values of one subject in one cell
# (a group at a time point) come from profiles that should not be pooled
# (two analytes, two doses), and the plot says which keys part them.
# `profile` is the row of `x` of each value, `where` says where its cell is.
check_pooling <- function(x, profile, cell, where) {
  by <- attr(x, "nca")$by
  if (length(by) < 2) return(invisible())
  subject <- format_values(x[[by[[1]]]])[profile]
  twice <- duplicated(data.frame(subject, cell))
  if (!any(twice)) return(invisible())
  first <- which(twice)[[1]]
  same <- which(subject == subject[[first]] & cell == cell[[first]])
  differ <- by[vapply(by, function(key) {
    length(unique(format_values(x[[key]][profile[same]]))) > 1
  }, logical(1))]
  which <- sprintf("%s %s has %d values%s", by[[1]], subject[[first]],
                   length(same), rep_len(where, length(profile))[[first]])
  # Classed, with its keys, so that write_outputs() can name its own remedy.
  stop(structure(
    class = c("quenfold_pooling", "quenfold_error", "error", "condition"),
    list(message = sprintf(paste("`x` pools profiles that differ in %s: %s.",
                                 "Give `group` a column that separates them, or",
                                 "plot the rows of one %s."),
                           paste(differ, collapse = ", "), which, differ[[1]]),
         call = public_caller(), keys = differ, which = which)
  ))
}

grouped_time_points <- function(time, profile, group) {
  point <- numeric(length(time))
  for (rows in split(seq_along(time), group)) {
    point[rows] <- time_points(time[rows], profile[rows])
  }
  point
}

# Actual times grouped into time points: a run of times that holds two
# samples of one profile is split at its largest gap relative to the time
# (so that 0.25 and 0.5 h part where 24.1 and 24.6 h do not), and so on
# until none does; each point is drawn at the median of its times.
time_points <- function(time, profile) {
  by_time <- order(time)
  times <- sort(unique(time))
  at <- match(time[by_time], times)
  owner <- match(profile, unique(profile))[by_time]
  first <- match(seq_along(times), at)
  last <- length(at) + 1 - match(seq_along(times), rev(at))
  gaps <- diff(times) / pmax(abs(times[-1]), abs(times[-length(times)]))
  split <- logical(length(gaps))
  runs <- list(c(1, length(times)))
  while (length(runs) > 0) {
    from <- runs[[1]][[1]]
    to <- runs[[1]][[2]]
    runs <- runs[-1]
    if (from == to || !anyDuplicated(owner[first[[from]]:last[[to]]])) next
    gap <- from - 1 + which.max(gaps[from:(to - 1)])
    split[[gap]] <- TRUE
    runs <- c(runs, list(c(from, gap), c(gap + 1, to)))
  }
  point <- cumsum(c(1L, split))[match(time, times)]
  stats::ave(time, point, FUN = stats::median)
}

# The mean, its bars and its number of values at each group and time.
mean_points <- function(used, statistic, spread) {
  cells <- unique(used[c("group", "point")])
  cells <- cells[order(cells$group, cells$point), , drop = FALSE]
  cell <- match(paste(used$group, used$point), paste(cells$group, cells$point))
  values <- split(used$conc_used, factor(cell, seq_len(nrow(cells))))
  summaries <- lapply(values, summarise_values, statistic, spread)
  cbind(cells, do.call(rbind, summaries), row.names = NULL)
}

# A geometric mean and its bars are those of the logs, turned back; zeros
# have no log and are counted instead.
summarise_values <- function(values, statistic, spread) {
  geometric <- statistic == "geometric"
  zeros <- if (geometric) sum(values == 0) else 0L
  if (geometric) values <- log(values[values > 0])
  n <- length(values)
  centre <- if (n > 0) mean(values) else NA_real_
  half <- if (n < 2) NA_real_ else switch(
    spread, none = NA_real_, sd = stats::sd(values),
    ci = stats::qt(0.975, n - 1) * stats::sd(values) / sqrt(n))
  back <- if (geometric) exp else identity
  data.frame(n = n, zeros = zeros, centre = back(centre),
             lower = back(centre - half), upper = back(centre + half))
}

# The means that can be drawn: enough values, and on a log axis above 0,
# with lower bars that reach 0 or below left out.
drawable_means <- function(means, min_n, log) {
  few <- means$n < min_n
  not_positive <- log & !few & !(means$centre > 0)
  drawn <- means[!few & !not_positive, , drop = FALSE]
  short <- log & !is.na(drawn$lower) & !(drawn$lower > 0)
  drawn$lower[short] <- drawn$centre[short]
  list(means = drawn, few = sum(few), not_positive = sum(not_positive),
       short = sum(short), zeros = sum(means$zeros))
}

# Each mean at its own time: groups moved apart to part their bars would
# draw them at times they were not sampled.
mean_picture <- function(means, grouped, bars, log) {
  span <- diff(range(means$point))
  means$x <- means$point
  plot <- ggplot2::ggplot(means, ggplot2::aes(.data$x, .data$centre,
                                              colour = .data$group,
                                              group = .data$group)) +
    ggplot2::geom_line() +
    ggplot2::geom_point()
  if (bars) {
    plot <- plot + ggplot2::geom_errorbar(
      data = means[!is.na(means$lower), , drop = FALSE],
      ggplot2::aes(ymin = .data$lower, ymax = .data$upper), width = 0.01 * span)
  }
  plot <- plot +
    ggplot2::geom_text(ggplot2::aes(label = .data$n), vjust = -0.5,
                       hjust = -0.4, size = 2.5, show.legend = FALSE) +
    concentration_scale(log) +
    plot_theme()
  if (grouped) return(plot)
  plot + ggplot2::scale_colour_manual(values = c(all = "black"), guide = "none")
}


statistic_sentence <- function(statistic, spread) {
  centre <- if (statistic == "geometric") "Geometric mean" else
    "Arithmetic mean"
  bars <- switch(spread,
                 sd = if (statistic == "geometric") " and geometric SD" else
                   " and SD",
                 ci = " and its 95% confidence interval", none = "")
  paste0(centre, bars, "; n: the number of values at each time.")
}

time_sentence <- function(nominal) {
  if (nominal) return("Times: the nominal times.")
  paste("Times: the actual times after dose, grouped into sampling times,",
        "each drawn at its median.")
}

# What the analysis made of the BLQ samples that were averaged.
blq_sentence <- function(rules) {
  if (length(rules) == 0) return("No BLQ samples.")
  taken <- c(zero = "as 0", drop = "left out", lloq = "as the LLOQ",
             half_lloq = "as half the LLOQ")
  counts <- table(factor(rules, unique(rules)))
  ways <- ifelse(names(counts) %in% names(taken), taken[names(counts)],
                 paste("as", names(counts)))
  paste0("BLQ samples as the analysis took them: ",
         paste(counts, ways, collapse = ", "), ".")
}

left_out_sentences <- function(values, drawn, statistic, min_n) {
  c(
    if (values$predose > 0) sprintf("%s not included.",
                                    count_text(values$predose, "pre-dose sample")),
    if (values$excluded > 0) sprintf("%s not included.",
                                     count_text(values$excluded, "excluded sample")),
    if (values$without_time > 0) {
      sprintf("%s without a nominal time left out.",
              count_text(values$without_time, "sample"))
    },
    if (statistic == "geometric" && drawn$zeros > 0) {
      sprintf("%s of 0 left out of the geometric means.",
              count_text(drawn$zeros, "value"))
    },
    if (drawn$few > 0) {
      sprintf("Means of fewer than %d values not drawn (%s).", min_n,
              count_text(drawn$few, "time point"))
    },
    if (drawn$not_positive > 0) {
      sprintf("%s of 0 not drawn on the log axis.",
              count_text(drawn$not_positive, "mean"))
    },
    if (drawn$short > 0) "Lower bars that reach 0 or below not drawn."
  )
}

