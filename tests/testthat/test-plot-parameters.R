# Parameter plots: each profile's value as a point over a box or a median,
# by group, with the parameter's label and unit.

two_arms <- function(dose = 320) {
  theoph <- datasets::Theoph
  theoph$arm <- ifelse(as.integer(as.character(theoph$Subject)) <= 6, "low", "high")
  nca(theoph, time = "Time", by = "Subject", dose = dose, carry = "arm",
      units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
}

# The individual values drawn, by group, in the order of the rows.
drawn_values <- function(plot) {
  points <- ggplot2::layer_data(plot, 2)
  points[order(points$group, points$y), c("group", "y")]
}

test_that("each profile's value is drawn by group, with its label and unit", {
  fit <- two_arms()
  cases <- list(
    list(parameter = "AUCIFO", dose_normalised = FALSE, values = fit$AUCIFO,
         axis = "AUC Infinity Obs (h*mg/L)"),
    list(parameter = "CMAXD", dose_normalised = FALSE, values = fit$CMAX / 320,
         axis = "Max Conc Norm by Dose (mg/L/mg)"),
    list(parameter = "AUCIFO", dose_normalised = TRUE, values = fit$AUCIFO / 320,
         axis = "AUC Infinity Obs Norm by Dose (h*mg/L/mg)")
  )
  for (case in cases) {
    for (display in c("box", "dot")) {
      label <- paste(case$parameter, case$dose_normalised, display)
      plot <- plot(fit, type = "parameter", parameter = case$parameter,
                   dose_normalised = case$dose_normalised, group = "arm",
                   display = display, log = FALSE)
      values <- drawn_values(plot)
      groups <- factor(fit$arm, sort(unique(fit$arm)))
      expected <- case$values[order(as.integer(groups), case$values)]
      expect_equal(values$y, expected, label = label)
      expect_identical(plot$labels$y, case$axis, label = label)
      expect_identical(plot$labels$x, "arm", label = label)
      # A box (or a median) per group.
      expect_identical(nrow(ggplot2::layer_data(plot, 1)), 2L, label = label)
    }
  }
  dot <- plot(fit, type = "parameter", parameter = "CMAX", group = "arm",
              display = "dot", log = FALSE)
  medians <- ggplot2::layer_data(dot, 1)
  expect_equal(sort(medians$y), sort(tapply(fit$CMAX, fit$arm, stats::median)),
               ignore_attr = TRUE)
})

test_that("profiles without a value are left out, and the caption counts them", {
  fit <- two_arms()
  fit$AUCIFO[1:2] <- NA
  plot <- plot(fit, type = "parameter")
  expect_identical(nrow(drawn_values(plot)), 10L)
  expect_identical(plot$labels$caption, "2 profiles without a value.")
  expect_null(plot(two_arms(), type = "parameter")$labels$caption)
})

test_that("a parameter that cannot be drawn is refused, naming the argument", {
  fit <- two_arms()
  cases <- list(
    list(quote(plot(fit, type = "parameter", parameter = "AUCX")),
         "`parameter` must be the code of a parameter"),
    list(quote(plot(fit, type = "parameter", parameter = "TMAX",
                    dose_normalised = TRUE)),
         "`dose_normalised`: TMAX has no dose-normalised code"),
    list(quote(plot(nca(datasets::Theoph, time = "Time", by = "Subject"),
                    type = "parameter", parameter = "CMAXD")),
         "`parameter`: `x` has no CMAXD \\(it needs the dose"),
    list(quote(plot(fit, type = "parameter", parameter = "CLO")),
         "`parameter`: `x` has no CLO"),
    list(quote(plot(fit, type = "parameter", dose_normalised = NA)),
         "`dose_normalised` must be TRUE or FALSE")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "quenfold_error",
                 label = deparse(case[[1]]))
  }
})

test_that("a key picture of a parameter box plot stays as it is", {
  skip_if_not_installed("vdiffr")
  vdiffr::expect_doppelganger("theoph aucifo box plot by arm",
                              plot(two_arms(), type = "parameter", group = "arm"))
})

test_that("a box never pools two profiles of one subject, and values are in the reported unit", {
  theoph <- datasets::Theoph
  both <- rbind(transform(theoph, analyte = "parent"),
                transform(theoph, analyte = "metabolite", conc = conc / 4))
  fit <- nca(both, time = "Time", by = c("Subject", "analyte"), dose = 320,
             units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
  expect_error(plot(fit, type = "parameter", parameter = "CMAX"),
               "pools profiles that differ in analyte: Subject [0-9]+ has 2 values")
  drawn <- ggplot2::layer_data(plot(fit, type = "parameter", parameter = "CMAX",
                                    group = "analyte", log = FALSE), 2)
  expect_setequal(drawn$y, fit$CMAX)
  skip_if_not_installed("units")
  parent <- fit[fit$analyte == "parent", ]
  in_ml <- update(parent, units = nca_units(time = "h", conc = "mg/L", dose = "mg",
                                            preferred = c(clearance = "mL/min")))
  picture <- plot(in_ml, type = "parameter", parameter = "CLFO", log = FALSE)
  expect_equal(sort(ggplot2::layer_data(picture, 2)$y),
               sort(parent$CLFO * 1000 / 60), tolerance = 1e-12)
  expect_identical(picture$labels$y, "Total CL Obs by F (mL/min)")
})
