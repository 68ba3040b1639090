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

test_that("the best-fit rule discards non-positive slopes, then prefers more points within the tolerance", {
  window <- function(n, lambda, adj_r2) c(n, 0, 1, lambda, 0, NA, adj_r2)
  cases <- list(
    list(rows = list(window(3, 0.1, 0.99), window(4, 0.1, 0.98)), best = 3),
    list(rows = list(window(3, 0.1, 0.99), window(4, 0.1, 0.98995)), best = 4),
    list(rows = list(window(3, 0.1, 0.99), window(4, 0.1, 0.9898)), best = 3),
    list(rows = list(window(3, -0.1, 0.999), window(4, 0.1, 0.9)), best = 4),
    list(rows = list(window(3, 0, 0.999), window(4, -1, 0.9)), best = NA),
    list(rows = list(window(3, 0.1, 0.9), window(4, 0.1, 0.95),
                     window(5, 0.1, 0.94995)), best = 5),
    list(rows = list(window(4, 0.1, 0.96), window(3, 0.1, 0.96)), best = 4)
  )
  fits <- lapply(cases, function(case) do.call(rbind, case$rows))
  expected <- vapply(cases, `[[`, numeric(1), "best")
  # One profile at a time and all at once, with profiles without windows.
  for (i in seq_along(cases)) {
    expect_identical(best_windows(fits[i], 1e-4)[, 1], expected[i],
                     label = paste("case", i))
  }
  together <- best_windows(c(list(NULL), fits, list(NULL)), 1e-4)
  expect_identical(together[, 1], c(NA, expected, NA))
  expect_identical(together[2, ], fits[[1]][1, ])
  expect_identical(dim(best_windows(list(NULL, NULL), 1e-4)), c(2L, 7L))
})
