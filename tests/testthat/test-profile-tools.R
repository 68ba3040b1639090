test_that("interpolate_conc interpolates by method and is NA outside the data", {
  time <- c(0, 1, 2, 4, 8)
  conc <- c(0, 10, 8, 4, 1)
  expect_equal(interpolate_conc(time, conc, c(1.5, 3, 0.5, 8)),
               c(10 * 0.8^0.5, 8 * 0.5^0.5, 5, 1), tolerance = 1e-12)
  expect_equal(interpolate_conc(time, conc, c(1.5, 3), method = "linear"),
               c(9, 6), tolerance = 1e-12)
  expect_identical(interpolate_conc(time, conc, c(-1, 9, NA)), rep(NA_real_, 3))
  expect_identical(interpolate_conc(time, conc, numeric(0)), numeric(0))
})

test_that("interpolate_conc sorts the samples and defaults tmax to the time of Cmax", {
  time <- c(0, 1, 2, 4)
  conc <- c(0, 10, 8, 12)
  o <- c(3, 1, 4, 2)
  # Cmax is at 4, so under log_after_tmax the rise from 2 to 4 is linear...
  expect_equal(interpolate_conc(time[o], conc[o], 3, method = "log_after_tmax"),
               10, tolerance = 1e-12)
  # ...unless tmax is given earlier.
  expect_equal(interpolate_conc(time, conc, 3, "log_after_tmax", tmax = 1),
               8 * 1.5^0.5, tolerance = 1e-12)
  expect_equal(interpolate_conc(c(0, 1, 2), c(4, NA, 2), 1, "linear"), 3)
})

test_that("partial_auc integrates each window, recycling the bounds", {
  time <- c(0, 1, 2, 4, 8)
  conc <- c(0, 10, 8, 4, 1)
  expect_equal(partial_auc(time, conc, c(0, 1.5), c(8, 6), method = "linear"),
               c(36, 22.75), tolerance = 1e-12)
  expect_equal(partial_auc(time, conc, 0, c(1, 8)),
               c(5, reference_auc(time, conc)), tolerance = 1e-12)
  expect_equal(partial_auc(time, conc, 0, 8, moment = TRUE),
               reference_auc(time, conc, moment = TRUE), tolerance = 1e-12)
  expect_identical(partial_auc(time, conc, 5, 2), 0)
  expect_identical(partial_auc(time, conc, NA, 2), NA_real_)
  expect_identical(partial_auc(time, conc, numeric(0), 2), numeric(0))
})

test_that("exposure summarises an unsorted profile with missing values", {
  result <- exposure(c(4, 1, NA, 2, 0, 6), c(2, 8, 5, 6, 0, NA))
  expect_named(result, c("cmax", "tmax", "cmin", "clast", "tlast", "auclast",
                         "nobs"))
  expect_equal(unname(result),
               c(8, 1, 0, 2, 4, reference_auc(c(0, 1, 2, 4), c(0, 8, 6, 2)), 4),
               tolerance = 1e-12)
  expect_identical(unname(exposure(numeric(0), numeric(0))[7]), 0)
})
