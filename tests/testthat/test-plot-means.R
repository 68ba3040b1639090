# Mean profiles: by time point (nominal, or actual times grouped), with the
# concentrations the analysis used, and a caption that says how.

# Three profiles sampled at 0.5, 1, 2, 4 and 8 h, drawn a few minutes late;
# c's 1 h draw is missing. All three are at 8 at 2 h.
schedule <- c(0.5, 1, 2, 4, 8)
three <- data.frame(
  id = rep(c("a", "b", "c"), each = 5),
  nominal = rep(schedule, 3),
  time = rep(schedule, 3) + rep(c(0, 0.05, 0.1), each = 5),
  conc = c(4, 6, 8, 5, 2,
           5, 7, 8, 4, 2,
           3, NA, 8, 6, 0.2),
  arm = rep(c("A", "B", "B"), each = 5)
)

three_fit <- function(..., nominal_time = NULL) {
  suppressMessages(nca(three, by = "id", nominal_time = nominal_time,
                       units = nca_units(time = "h", conc = "mg/L"), ...))
}

# The means drawn: their time, value and n, in time order.
drawn_means <- function(plot) {
  points <- ggplot2::layer_data(plot, 2)
  labels <- ggplot2::layer_data(plot, length(plot$layers))
  points <- points[order(points$group, points$x), ]
  data.frame(x = points$x, y = points$y,
             n = as.integer(labels$label[order(labels$group, labels$x)]))
}

drawn_bars <- function(plot) {
  bars <- ggplot2::layer_data(plot, 3)
  bars[order(bars$x), c("ymin", "ymax")]
}

test_that("the mean at a time is over the samples drawn then, whatever was missed before", {
  cases <- list(
    nominal = list(fit = three_fit(nominal_time = "nominal"), at = 2),
    actual = list(fit = three_fit(), at = 2.05)
  )
  for (name in names(cases)) {
    means <- drawn_means(plot(cases[[name]]$fit, type = "mean", log = FALSE))
    at_two <- means[abs(means$x - cases[[name]]$at) < 1e-9, ]
    expect_identical(nrow(at_two), 1L, label = name)
    expect_equal(at_two$y, 8, label = name)
    expect_identical(at_two$n, 3L, label = name)
    # One hour has two values: fewer than min_n.
    expect_false(any(abs(means$x - 1) < 0.2), label = name)
  }
  relaxed <- drawn_means(plot(cases$nominal$fit, type = "mean", log = FALSE,
                              min_n = 2))
  expect_equal(relaxed$y[relaxed$x == 1], 6.5)
  expect_identical(relaxed$n[relaxed$x == 1], 2L)
})

test_that("nominal times that are not numbers are refused", {
  fit <- suppressMessages(nca(transform(three, nominal = paste0(nominal, "h")),
                              by = "id", nominal_time = "nominal"))
  expect_error(plot(fit, type = "mean"), "column \"nominal\"\\) must be numbers",
               class = "quenfold_error")
})

test_that("the caption says whether the times are nominal or actual", {
  cases <- list(list(fit = three_fit(nominal_time = "nominal"),
                     says = "Times: the nominal times.", axis = "Nominal time (h)"),
                list(fit = three_fit(), says = "actual times after dose",
                     axis = "Time after dose (h)"))
  for (case in cases) {
    plot <- plot(case$fit, type = "mean")
    expect_match(plot$labels$caption, case$says, fixed = TRUE)
    expect_identical(plot$labels$x, case$axis)
  }
})

test_that("actual times are grouped into the sampling times of the study", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  means <- drawn_means(plot(fit, type = "mean", log = FALSE))
  expect_identical(nrow(means), 11L)
  expect_identical(means$n, rep(12L, 11))
  nominal <- c(0, 0.25, 0.5, 1, 2, 3.5, 5, 7, 9, 12, 24)
  expect_true(all(abs(means$x - nominal) < 0.35))
  # Within each arm too, no time point takes two samples of a profile.
  theoph <- datasets::Theoph
  theoph$arm <- ifelse(as.integer(as.character(theoph$Subject)) <= 6, "low", "high")
  by_arm <- nca(theoph, time = "Time", by = "Subject", carry = "arm")
  means <- drawn_means(plot(by_arm, type = "mean", group = "arm", log = FALSE))
  expect_identical(means$n, rep(6L, 22))
})

test_that("BLQ samples enter the means as the analysis took them, and the caption says so", {
  cases <- list(
    zero = list(rule = "zero", mean = "arithmetic", n = 3L, value = 4 / 3,
                says = "BLQ samples as the analysis took them: 1 as 0."),
    half = list(rule = "half_lloq", mean = "arithmetic", n = 3L,
                value = 4.25 / 3,
                says = "BLQ samples as the analysis took them: 1 as half the LLOQ."),
    drop = list(rule = "drop", mean = "arithmetic", n = NA,
                says = "1 left out.\nMeans of fewer than 3 values not drawn (2 time points)."),
    geometric = list(rule = "zero", mean = "geometric", n = NA,
                     says = "1 value of 0 left out of the geometric means.")
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    fit <- three_fit(nominal_time = "nominal", lloq = 0.5,
                     blq = blq_rules(trailing = case$rule))
    plot <- plot(fit, type = "mean", mean = case$mean, log = FALSE)
    means <- drawn_means(plot)
    at_eight <- means[means$x == 8, ]
    expect_match(plot$labels$caption, case$says, fixed = TRUE, label = name)
    if (is.na(case$n)) {
      expect_identical(nrow(at_eight), 0L, label = name)
    } else {
      expect_identical(at_eight$n, case$n, label = name)
      expect_equal(at_eight$y, case$value, label = name)
    }
  }
})

test_that("the statistic and its bars are those asked for", {
  fit <- three_fit(nominal_time = "nominal")
  four <- c(5, 4, 6)
  logs <- log(four)
  half_ci <- stats::qt(0.975, 2) / sqrt(3)
  cases <- list(
    list(mean = "arithmetic", spread = "sd", centre = 5, bars = c(4, 6),
         says = "Arithmetic mean and SD"),
    list(mean = "arithmetic", spread = "ci", centre = 5,
         bars = 5 + c(-1, 1) * half_ci, says = "its 95% confidence interval"),
    list(mean = "geometric", spread = "sd", centre = exp(mean(logs)),
         bars = exp(mean(logs) + c(-1, 1) * stats::sd(logs)),
         says = "Geometric mean and geometric SD"),
    list(mean = "geometric", spread = "ci", centre = exp(mean(logs)),
         bars = exp(mean(logs) + c(-1, 1) * stats::sd(logs) * half_ci),
         says = "Geometric mean and its 95% confidence interval")
  )
  for (case in cases) {
    label <- paste(case$mean, case$spread)
    plot <- plot(fit, type = "mean", mean = case$mean, spread = case$spread,
                 log = FALSE)
    means <- drawn_means(plot)
    expect_equal(means$y[means$x == 4], case$centre, label = label)
    bars <- drawn_bars(plot)[means$x == 4, ]
    expect_equal(unlist(bars, use.names = FALSE), case$bars, label = label)
    expect_match(plot$labels$caption, case$says, fixed = TRUE, label = label)
  }
  none <- plot(fit, type = "mean", spread = "none")
  expect_false(any(vapply(none$layers, function(l) {
    inherits(l$geom, "GeomErrorbar")
  }, logical(1))))
})

test_that("a sample shared by two dose intervals enters a mean once", {
  samples <- data.frame(ID = rep(c("7", "8"), each = 9),
                        TIME = rep(c(0, 1, 2, 4, 12, 13, 14, 16, 24), 2),
                        DV = c(0, 5, 4, 3, 1, 5.5, 4.5, 3.2, 1.1,
                               0, 6, 5, 3, 1.2, 6.5, 5, 3.5, 1.3))
  samples$NOMINAL <- samples$TIME
  doses <- data.frame(ID = rep(c("7", "8"), each = 2), TIME = c(0, 12, 0, 12),
                      AMT = 10)
  fit <- nca(samples, time = "TIME", conc = "DV", by = "ID", doses = doses,
             dose = "AMT", tau = 12, nominal_time = "NOMINAL")
  means <- drawn_means(plot(fit, type = "mean", min_n = 1, log = FALSE))
  expect_identical(means$x, c(0, 1, 2, 4, 12, 13, 14, 16, 24))
  expect_identical(means$n, rep(2L, 9))
  expect_equal(means$y[means$x == 12], 1.1)
  # By dose, the trough at 12 h ends one interval and starts the next.
  by_dose <- plot(fit, type = "mean", group = "dose_number", min_n = 1)
  expect_identical(sum(drawn_means(by_dose)$x == 12 |
                         abs(drawn_means(by_dose)$x - 12) < 0.5), 2L)
})

test_that("means by group are drawn a line each, coloured by group", {
  fit <- three_fit(nominal_time = "nominal", carry = "arm")
  plot <- plot(fit, type = "mean", group = "arm", min_n = 1, log = FALSE)
  points <- ggplot2::layer_data(plot, 2)
  expect_identical(length(unique(points$colour)), 2L)
  expect_identical(plot$labels$colour, "arm")
  # Both at their own nominal time, not moved apart.
  at_eight <- points[points$x == 8, ]
  expect_equal(sort(at_eight$y), c(1.1, 2))
})

test_that("a key picture of a mean plot stays as it is", {
  skip_if_not_installed("vdiffr")
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject",
             units = nca_units(time = "h", conc = "mg/L"))
  vdiffr::expect_doppelganger("theoph geometric mean semi-log",
                              plot(fit, type = "mean", mean = "geometric"))
})

test_that("a mean never pools two profiles of one subject: two analytes are refused", {
  both <- rbind(transform(three, analyte = "parent"),
                transform(three, analyte = "metabolite", conc = conc / 4))
  fit <- suppressMessages(nca(both, by = c("id", "analyte"),
                              nominal_time = "nominal", carry = "arm"))
  expect_error(plot(fit, type = "mean"),
               "pools profiles that differ in analyte: id a has 2 values")
  expect_error(plot(fit, type = "mean", group = "arm"), "differ in analyte")
  parent <- drawn_means(plot(fit, type = "mean", group = "analyte", log = FALSE))
  at_2h <- abs(parent$x - 2) < 0.1
  expect_identical(parent$n[at_2h], c(3L, 3L))
  expect_equal(sort(parent$y[at_2h]), c(2, 8))
})
