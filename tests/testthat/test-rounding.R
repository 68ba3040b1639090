test_that("derived values keep 3 significant figures with their trailing zeros", {
  cases <- data.frame(
    x = c(5.7, 12345, 0.012345, 9.996, -3.14159, 100),
    text = c("5.70", "12300", "0.0123", "10.0", "-3.14", "100")
  )
  expect_identical(quenfold:::format_significant(cases$x, 3), cases$text)
  expect_identical(quenfold:::format_significant(c(NA, 2), 2), c(NA, "2.0"))
})

test_that("observed values follow the decimals of the data, derived ones significant figures", {
  samples <- data.frame(time = c(0, 0.5, 1, 2, 4, 8, 12),
                        conc = c(0, 4.25, 6.5, 5.1, 3, 1.55, 0.8))
  fit <- nca(samples, dose = 100)
  shown <- round_results(fit)
  # The data have two decimals of concentration and one of time.
  expect_identical(shown$CMAX, "6.50")
  expect_identical(shown$TMAX, "1.0")
  expect_identical(shown$CLST, "0.80")
  expect_identical(shown$LAMZNPT, "3")
  expect_identical(shown$AUCIFO, quenfold:::format_significant(fit$AUCIFO, 3))
  expect_match(shown$AUCIFO, "^[0-9]{2}\\.[0-9]$")
  expect_identical(round_results(fit, "LAMZHL", significant = 4)$LAMZHL,
                   formatC(signif(fit$LAMZHL, 4), format = "f",
                           digits = 4 - 1 - floor(log10(fit$LAMZHL))))
  # Times from datetimes are too fine for decimals: significant figures.
  fine <- transform(samples, time = time + 1 / 60)
  expect_identical(round_results(nca(fine))$TMAX,
                   quenfold:::format_significant(1 + 1 / 60, 3))
})

test_that("observed values recorded to significant figures keep no invented decimals", {
  samples <- data.frame(time = c(0, 0.5, 1, 2, 4, 8, 12),
                        conc = c(0, 866, 1860, 5.23, 3.1, 1.55, 0.80))
  shown <- round_results(nca(samples))
  expect_identical(shown$CMAX, "1860")
  expect_identical(shown$CLST, "0.80")
})

test_that("a statistic of observed values has no more digits than the data", {
  precision <- list(conc = list(decimals = 2, significant = 3))
  expect_identical(quenfold:::format_results(c(2464.3, 5.234, 1860), "CMAX", precision),
                   c("2460", "5.23", "1860"))
})

test_that("repeated observed values each have their own text, zeros by their sign", {
  precision <- list(time = list(decimals = 2, significant = 3))
  cases <- data.frame(
    x = c(0.5, -0, 1.25, 0, 0.5, NA, -0, 12.345, NaN, 0, 1.25),
    text = c("0.50", "-0.00", "1.25", "0.00", "0.50", NA, "-0.00", "12.3", NA,
             "0.00", "1.25")
  )
  expect_identical(quenfold:::format_results(cases$x, "TMAX", precision), cases$text)
  expect_identical(quenfold:::format_results(rep(cases$x, 3), "TMAX", precision),
                   rep(cases$text, 3))
  expect_identical(quenfold:::format_results(cases$x[c(2, 4)], "TMAX", precision),
                   c("-0.00", "0.00"))
  expect_identical(quenfold:::format_results(numeric(0), "TMAX", precision),
                   character(0))
})

test_that("rounded results are in the reported units", {
  skip_if_not_installed("units")
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
             units = nca_units(time = "h", conc = "mg/L", dose = "mg",
                               preferred = c(auc = "h*ng/mL", CMAX = "ug/L")))
  shown <- round_results(fit)
  expect_identical(shown$AUCIFO, quenfold:::format_significant(fit$AUCIFO * 1000, 3))
  # Converted, an observed value is rounded as a derived one.
  expect_identical(shown$CMAX, quenfold:::format_significant(fit$CMAX * 1000, 3))
})
