test_that("line_fit names the six figures of the fit", {
  fit <- line_fit(c(0, 1, 2, 3), c(1, 3, 2, 5))
  expect_named(fit, c("intercept", "slope", "r2", "adj_r2", "slope_se", "df"))
  model <- summary(stats::lm(c(1, 3, 2, 5) ~ c(0, 1, 2, 3)))
  expect_equal(unname(fit[c("intercept", "slope")]),
               unname(model$coefficients[, 1]), tolerance = 1e-12)
  expect_equal(fit[["slope_se"]], model$coefficients[2, 2], tolerance = 1e-12)
  expect_true(all(is.na(line_fit(c(2, 2, 2), c(1, 2, 3)))))
})

test_that("terminal_windows reports one row per fitted trailing window", {
  time <- c(0.5, 1, 2, 4, 6, 8, 12, 24)
  conc <- c(2.1, 3.4, 4.0, 3.1, 2.3, 1.8, 1.0, 0.22)
  windows <- terminal_windows(rev(time), rev(conc), sizes = 3:5,
                              weighting = "1/c")
  expect_named(windows, c("n", "start", "end", "lambda_z", "intercept", "r2",
                          "adj_r2", "half_life"))
  expect_identical(windows$n, 3:5)
  expect_identical(windows$start, c(8, 6, 4))
  last3 <- stats::lm(log(conc[6:8]) ~ time[6:8], weights = 1 / conc[6:8])
  expect_equal(windows$lambda_z[1], -unname(stats::coef(last3)[2]),
               tolerance = 1e-10)
  expect_equal(windows$half_life, log(2) / windows$lambda_z)
  expect_identical(nrow(terminal_windows(time, c(conc[-8], 0))), 0L)
  expect_identical(terminal_windows(time, conc)$n, 3:8)
})

test_that("lambda_z_control returns validated settings", {
  control <- lambda_z_control(min_points = 4, max_points = 6,
                              weighting = "1/c^2", start_after = 2)
  expect_s3_class(control, "quenfold_lambda_z_control")
  expect_identical(control$min_points, 4L)
  expect_identical(control$max_points, 6L)
  expect_identical(control$weighting, "1/c^2")
  expect_null(control$exclude_cmax)
  expect_identical(lambda_z_control()$max_points, NA)
  expect_output(print(control), "1/c\\^2")
})

test_that("nca() chooses the terminal phase as the rule applied by hand to terminal_windows()", {
  set.seed(11)
  random_profile <- function() {
    t <- sort(unique(round(cumsum(runif(sample(4:14, 1), 0.2, 3)), 2)))
    c <- 20 * exp(-0.25 * t) * (1 - exp(-2 * t)) * exp(rnorm(length(t), 0, 0.2))
    list(t = t, c = c)
  }
  special <- list(
    exponential = list(t = c(1, 2, 4, 6, 8), c = 100 * exp(-0.3 * c(1, 2, 4, 6, 8))),
    rising_tail = list(t = 0:5, c = c(0, 9, 4, 3, 5, 6)),
    inner_zero = list(t = 0:6, c = c(0, 9, 6, 0, 3, 2, 1))
  )
  profiles <- c(special, replicate(40, random_profile(), simplify = FALSE))
  controls <- list(
    list(min_points = 3, max_points = Inf, weighting = "none", start_after = NULL),
    list(min_points = 4, max_points = Inf, weighting = "1/c", start_after = NULL),
    list(min_points = 3, max_points = 4, weighting = "1/c^2", start_after = NULL),
    list(min_points = 3, max_points = Inf, weighting = "none", start_after = 3)
  )
  for (control in controls) {
    for (i in seq_along(profiles)) {
      p <- profiles[[i]]
      fit <- nca(data.frame(time = p$t, conc = p$c),
                 lambda_z = do.call(lambda_z_control, control))
      ref <- reference_best_fit(p$t, p$c, control)
      label <- paste("profile", i, names(profiles)[i], control$weighting)
      if (is.null(ref)) {
        expect_true(is.na(fit$LAMZ), label = label)
      } else {
        expect_identical(fit$LAMZNPT, ref$n, label = label)
        expect_identical(c(fit$LAMZ, fit$LAMZLL, fit$R2ADJ, fit$lambda_z_intercept),
                         c(ref$lambda_z, ref$start, ref$adj_r2, ref$intercept),
                         label = label)
      }
    }
  }
})

test_that("a flat tail has no terminal phase under any weighting", {
  # Fitted on their own, such windows give a slope of rounding noise.
  for (weighting in c("none", "1/c", "1/c^2")) {
    flat <- nca(data.frame(time = 0:5, conc = c(1, 8, 5, 5, 5, 5)),
                lambda_z = lambda_z_control(weighting = weighting))
    expect_identical(flat$LAMZ, NA_real_)
    expect_identical(flat$note, "no terminal window with a positive lambda_z")
  }
})
