# Spaghetti plots: every profile a line of the concentrations the analysis
# used, coloured and optionally split by group.

test_that("every profile is a line of the concentrations the analysis used", {
  theoph <- datasets::Theoph
  theoph$arm <- ifelse(as.integer(as.character(theoph$Subject)) <= 6, "low", "high")
  fit <- nca(theoph, time = "Time", by = "Subject", carry = "arm")
  used <- lambda_z_points(fit)
  for (log in c(TRUE, FALSE)) {
    lines <- ggplot2::layer_data(plot(fit, type = "spaghetti", log = log), 1)
    expect_identical(length(unique(lines$group)), 12L, label = log)
    # Zeros have no place on a log axis.
    shown <- if (log) used$conc_used > 0 else !is.na(used$conc_used)
    expect_identical(nrow(lines), sum(shown), label = log)
    y <- if (log) 10^lines$y else lines$y
    expect_equal(sort(y), sort(used$conc_used[shown]), label = log)
  }
  grouped <- plot(fit, type = "spaghetti", group = "arm", facet = TRUE)
  lines <- ggplot2::layer_data(grouped, 1)
  expect_identical(length(unique(lines$colour)), 2L)
  expect_identical(length(unique(lines$PANEL)), 2L)
  expect_identical(grouped$labels$colour, "arm")
})

test_that("a study with nothing to draw on a log axis is told so", {
  fit <- nca(data.frame(time = 0:2, conc = c(0, 0, 0)))
  expect_error(plot(fit, type = "spaghetti"), "no concentration to draw on a log axis",
               class = "quenfold_error")
  expect_s3_class(plot(fit, type = "spaghetti", log = FALSE), "ggplot")
})
