# The compiled routines, called through .Call as the R layer calls them.

test_that("the routines are registered in table order with their arities", {
  routines <- getDLLRegisteredRoutines("quenfold")$.Call
  expect_identical(
    names(routines),
    c(paste0("_quenfold_qf_", c("seg_auc", "seg_aumc", "curve_area",
                                "curve_conc_at", "fit_line", "lz_windows",
                                "exposure")),
      "_quenfold_nca_study", "_quenfold_nca_sample_fates",
      "_quenfold_nca_contract", "_quenfold_cut_by_doses", "_quenfold_run_sums",
      "_quenfold_sparse_cells", "_quenfold_auc_weights",
      "_quenfold_profile_starts", "_quenfold_fixed_text",
      "_quenfold_sample_layout", "_quenfold_kept_samples",
      "_quenfold_significant_text",
      "_quenfold_recorded_precision", "_quenfold_describe_groups",
      "_quenfold_coded_text", "_quenfold_record_cells", "_quenfold_record_values")
  )
  expect_identical(
    unname(vapply(routines, `[[`, integer(1), "numParameters")),
    c(5L, 5L, 7L, 5L, 3L, 4L, 2L, 4L, 4L, 0L, 7L, 3L, 4L, 5L, 2L, 2L, 5L, 5L, 2L,
      2L, 5L, 2L, 4L, 4L)
  )
  expect_error(call_routine("qf_seg_auc", 0, 1, 2, 3), "expecting 5")
})

test_that("scalar and vector conversions refuse what they cannot coerce", {
  cases <- list(
    list(args = list(c(0, 1), 1, 2, 3, TRUE),
         msg = "Expecting a single value: [extent=2]."),
    list(args = list(numeric(0), 1, 2, 3, TRUE),
         msg = "Expecting a single value: [extent=0]."),
    list(args = list("a", 1, 2, 3, TRUE),
         msg = "Not compatible with requested type: [type=character; target=double]."),
    list(args = list(0, 1, 2, 3, list(TRUE)),
         msg = "Not compatible with requested type: [type=list; target=logical].")
  )
  for (case in cases) {
    expect_cpp_error(do.call(call_routine, c("qf_seg_auc", case$args)), case$msg)
  }
  expect_cpp_error(
    call_routine("qf_exposure", NULL, 1),
    "Not compatible with requested type: [type=NULL; target=double]."
  )
  expect_cpp_error(
    call_routine("qf_lz_windows", 1, 1, "3", 0L),
    "Not compatible with requested type: [type=character; target=integer]."
  )
})

test_that("arguments are converted from the last to the first", {
  expect_cpp_error(
    call_routine("qf_seg_auc", 0, "a", 2, 5, c(TRUE, TRUE)),
    "Expecting a single value: [extent=2]."
  )
  expect_cpp_error(
    call_routine("qf_curve_area", "a", 1, 0L, 1, 0, 1, c(TRUE, FALSE)),
    "Expecting a single value: [extent=2]."
  )
  expect_cpp_error(
    call_routine("qf_curve_conc_at", 1, "a", 0L, 1, 0),
    "[type=character; target=double]"
  )
  expect_cpp_error(
    call_routine("qf_fit_line", "x", 1, "w"),
    "[type=character; target=double]"
  )
})

test_that("flags, codes and vectors are coerced as R coerces them", {
  log_area <- call_routine("qf_seg_auc", 0, 10, 2, 5, TRUE)
  expect_identical(call_routine("qf_seg_auc", 0, 10, 2, 5, NA), log_area)
  expect_identical(call_routine("qf_seg_auc", 0L, 10L, 2L, 5L, 1L), log_area)

  t <- c(0, 1, 2, 4)
  c <- c(0, 10, 8, 12)
  # NA is the most negative integer, an "other" code: linear up, log down.
  expect_identical(
    call_routine("qf_curve_conc_at", t, c, NA_integer_, 1, 3),
    call_routine("qf_curve_conc_at", t, c, 2L, 1, 3)
  )
  # 1.9 truncates to code 1, log after tmax.
  expect_equal(call_routine("qf_curve_conc_at", t, c, 1.9, 1, 3),
               8 * 1.5^0.5, tolerance = 1e-12)
  expect_identical(
    call_routine("qf_exposure", c(0L, 1L, 2L), c(TRUE, TRUE, FALSE)),
    call_routine("qf_exposure", c(0, 1, 2), c(1, 1, 0))
  )
})

test_that("scalar results are unnamed numeric vectors of length one", {
  results <- list(
    call_routine("qf_seg_auc", 0, 1, 1, 1, FALSE),
    call_routine("qf_seg_aumc", 0, 1, 1, 1, FALSE),
    call_routine("qf_curve_area", c(0, 1), c(1, 1), 0L, 0, 0, 1, FALSE),
    call_routine("qf_curve_conc_at", numeric(0), numeric(0), 0L, 0, 0)
  )
  for (result in results) {
    expect_type(result, "double")
    expect_length(result, 1)
    expect_null(attributes(result))
  }
  expect_identical(results[[4]], NA_real_)
})

test_that("errors raised by the routines carry the Rcpp condition classes", {
  err <- expect_cpp_error(
    call_routine("qf_exposure", c(1, 2, 3), c(1, 2)),
    "`t` and `c` must have the same length (3 and 2)"
  )
  expect_identical(class(err), cpp_error_class)
  expect_identical(conditionMessage(err),
                   "`t` and `c` must have the same length (3 and 2)")
})

test_that("segment kernels reproduce the worked areas", {
  cases <- data.frame(
    t1 = c(0, 0, 2, 1, 1, 0, 0, 3, 0, 0),
    c1 = c(10, 10, 10, 2, 4, 0, -1, 10, 1.05, 1e-300),
    t2 = c(2, 2, 4, 3, 3, 2, 2, 1, 1, 1),
    c2 = c(5, 5, 5, 8, 4, 5, 5, 5, 1, 1e10),
    use_log = c(FALSE, rep(TRUE, 9)),
    auc = c(15, 14.4269504089, 14.4269504089, 8.65617024533, 8, 5, 4,
            -14.4269504089, 1.02479671571, 14009499.4162),
    aumc = c(10, 12.7734788023, 41.6273796201, 19.2510770135, 16, 10, 10,
             -30.5073724243, 0.508231856492, 13989872.8088)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    expect_equal(call_routine("qf_seg_auc", k$t1, k$c1, k$t2, k$c2, k$use_log),
                 k$auc, tolerance = 1e-11, label = paste("AUC row", i))
    expect_equal(call_routine("qf_seg_aumc", k$t1, k$c1, k$t2, k$c2, k$use_log),
                 k$aumc, tolerance = 1e-11, label = paste("AUMC row", i))
  }
})

test_that("the logarithmic rule needs use_log and two positive concentrations", {
  lin <- function(c1, c2) (c1 + c2) * 0.5 * 2
  for (pair in list(c(10, 5), c(0, 5), c(5, -1), c(NaN, 5))) {
    expect_identical(call_routine("qf_seg_auc", 0, pair[1], 2, pair[2], FALSE),
                     lin(pair[1], pair[2]))
  }
  for (pair in list(c(0, 5), c(5, -1), c(NaN, 5))) {
    expect_identical(call_routine("qf_seg_auc", 0, pair[1], 2, pair[2], TRUE),
                     lin(pair[1], pair[2]))
  }
  expect_identical(call_routine("qf_seg_auc", 3, 4, 3, 2, TRUE), 0)
  expect_identical(call_routine("qf_seg_aumc", 3, 4, 3, 2, FALSE), 0)
})

test_that("the log area survives ratios beyond the double range", {
  expect_equal(call_routine("qf_seg_auc", 0, 1e300, 1, 1e-10, TRUE),
               1.40094994162e297, tolerance = 1e-11)
})

test_that("the moment factor matches its closed form and is continuous at 0.1", {
  # With t1 = 0 and a unit interval the log AUMC is c2 * factor(ln(c1 / c2)).
  moment_factor <- function(f) call_routine("qf_seg_aumc", 0, exp(f), 1, 1, TRUE)
  worked <- c(`0.05` = 0.50843855041, `-0.05` = 0.491769800286,
              `0.1` = 0.517091807565, `-2` = 0.283833820809)
  for (f in names(worked)) {
    expect_equal(moment_factor(as.numeric(f)), worked[[f]], tolerance = 1e-10)
  }
  expect_equal(moment_factor(log(2)), 0.638673940117, tolerance = 1e-11)
  expect_identical(call_routine("qf_seg_aumc", 0, 3, 1, 3, TRUE), 1.5)
  below <- moment_factor(0.1 - 1e-9)
  expect_lt(abs(below - moment_factor(0.1)), 1e-9)
  closed <- function(f) (expm1(f) - f) / f^2
  expect_equal(moment_factor(0.3), closed(0.3), tolerance = 1e-12)
})

conc_at <- function(t, c, method, tmax, time) {
  call_routine("qf_curve_conc_at", t, c, method, tmax, time)
}
area <- function(t, c, method, tmax, lower, upper, aumc = FALSE) {
  call_routine("qf_curve_area", t, c, method, tmax, lower, upper, aumc)
}

test_that("concentration lookup interpolates by method code", {
  t <- c(0, 1, 2, 4, 8)
  c <- c(0, 10, 8, 4, 1)
  cases <- data.frame(
    time = c(1.5, 1.5, 1.5, 3, 3, 0.5, 0.5, 8, 8 + 2e-12, -2e-12, -5e-13),
    method = c(0L, 1L, 2L, 0L, 7L, 0L, 2L, 2L, 0L, 0L, 0L),
    expected = c(9, 10 * 0.8^0.5, 10 * 0.8^0.5, 6, 8 * 0.5^0.5, 5, 5, 1,
                 NA, NA, -5e-12)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    expect_equal(conc_at(t, c, k$method, 1, k$time), k$expected,
                 tolerance = 1e-12, label = paste("case", i))
  }
  near_end <- conc_at(t, c, 0L, 1, 8 + 5e-13)
  expect_true(near_end < 1 && near_end > 1 - 1e-12)
})

test_that("codes 1 and 2 differ on rises after and falls before tmax", {
  rise <- list(t = c(0, 1, 2, 4), c = c(0, 10, 8, 12))
  expect_identical(conc_at(rise$t, rise$c, 0L, 1, 3), 10)
  expect_identical(conc_at(rise$t, rise$c, 2L, 1, 3), 10)
  expect_equal(conc_at(rise$t, rise$c, 1L, 1, 3), 8 * 1.5^0.5, tolerance = 1e-12)
  fall <- list(t = c(0, 1, 2, 3), c = c(5, 4, 10, 2))
  expect_identical(conc_at(fall$t, fall$c, 1L, 2, 0.5), 4.5)
  expect_equal(conc_at(fall$t, fall$c, 2L, 2, 0.5), sqrt(20), tolerance = 1e-12)
})

test_that("the tmax test of code 1 allows the time tolerance", {
  t <- c(0, 1, 2)
  c <- c(0, 10, 5)
  expect_equal(conc_at(t, c, 1L, 1 + 5e-13, 1.5), 10 * 0.5^0.5, tolerance = 1e-12)
  expect_identical(conc_at(t, c, 1L, 1 + 2e-12, 1.5), 7.5)
  expect_identical(conc_at(t, c, 1L, NaN, 1.5), 7.5)
})

test_that("lookup edge cases follow the first-match scan", {
  expect_identical(conc_at(c(0, 1), c(4, 0), 2L, 0, 0.5), 2)
  expect_identical(conc_at(c(0, 1), c(4, 4), 2L, 0, 0.5), 4)
  expect_identical(conc_at(c(0, 1, 2), c(0.2, 0.9, 0.5), 0L, 1, 1),
                   0.8999999999999999)
  expect_identical(conc_at(c(1, 1, 2), c(4, 6, 2), 2L, 1, 1), 4)
  expect_identical(conc_at(2, 7, 0L, 2, 2), 7)
  expect_identical(conc_at(2, 7, 0L, 2, 2 + 5e-13), 7)
  expect_identical(conc_at(2, 7, 0L, 2, 2.5), NA_real_)
  expect_identical(conc_at(numeric(0), numeric(0), 0L, 0, 0), NA_real_)
  expect_cpp_error(conc_at(c(1, 2, 3), c(1, 2), 0L, 0, 1),
                   "`t` and `c` must have the same length (3 and 2)")
})

test_that("an unknown time has an unknown concentration", {
  for (time in c(NA, NaN)) {
    expect_identical(conc_at(c(0, 1, 2, 4, 8), c(0, 10, 8, 4, 1), 2L, 1, time),
                     NA_real_)
  }
})

test_that("partial areas clip, interpolate and integrate each segment", {
  t <- c(0, 1, 2, 4, 8)
  c <- c(0, 10, 8, 4, 1)
  cases <- data.frame(
    lower = c(0, 0, 0, 1.5, 1.5, 1.5, 1.5, 0, 0, -Inf, -Inf, -10, 8, 5, 3),
    upper = c(8, 8, 8, 6, 6, 6, 6, 8, 8, Inf, Inf, 100, 100, 5, 2),
    method = c(0L, 1L, 2L, 0L, 2L, 0L, 1L, 0L, 2L, 0L, 2L, 0L, 0L, 0L, 0L),
    aumc = c(FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, TRUE, TRUE, TRUE,
             FALSE, TRUE, FALSE, FALSE, FALSE, FALSE),
    expected = c(36, 34.1606, 34.1606, 22.75, 21.5440, 70.375, 68.8802, 98,
                 99.6392, 36, 99.6392, 36, 0, 0, 0)
  )
  for (i in seq_len(nrow(cases))) {
    k <- cases[i, ]
    expect_equal(area(t, c, k$method, 1, k$lower, k$upper, k$aumc), k$expected,
                 tolerance = 1e-5, label = paste("case", i))
  }
  # Exact arithmetic for the linear cases.
  expect_identical(area(t, c, 0L, 1, 1.5, 6), 22.75)
  expect_identical(area(t, c, 0L, 1, 1.5, 6, TRUE), 70.375)
})

test_that("partial areas on single segments match the closed forms", {
  expect_equal(area(c(0, 2), c(8, 4), 2L, 0, 0, 2), 8 / log(2), tolerance = 1e-12)
  expect_equal(area(c(0, 2), c(8, 4), 2L, 0, 0, 2, TRUE), 10.2188,
               tolerance = 1e-5)
  expect_equal(area(c(0, 2), c(8, 4), 2L, 0, 1, 2, TRUE), 7.03321,
               tolerance = 1e-5)
  # The log-after-tmax test reads the sample time, not the clipped start.
  expect_identical(area(c(0, 1, 2), c(0, 10, 5), 1L, 1.5, 1.6, 2),
                   2.3999999999999995)
  expect_equal(area(c(0, 1, 2), c(0, 10, 5), 1L, 1, 1.6, 2), 2.30476,
               tolerance = 1e-5)
  expect_identical(area(c(0, 1), c(4, 0), 2L, 0, 0, 1), 2)
  expect_identical(area(c(0, 1), c(4, 4), 2L, 0, 0, 1), 4)
  expect_identical(area(c(0, 1), c(4, 4), 2L, 0, 0, 1, TRUE), 2)
  expect_identical(area(c(0, 1, 1, 2), c(0, 4, 6, 2), 0L, 0, 0, 2), 6)
})

test_that("an unknown window bound gives an unknown area", {
  t <- c(0, 1, 2, 4, 8)
  c <- c(0, 10, 8, 4, 1)
  for (bounds in list(c(NA, 8), c(0, NaN), c(NaN, NaN))) {
    expect_identical(area(t, c, 2L, 1, bounds[1], bounds[2]), NA_real_)
  }
  expect_identical(area(5, 1, 0L, 0, 0, 10), 0)
  expect_identical(area(numeric(0), numeric(0), 0L, 0, 0, 10), 0)
  expect_cpp_error(area(c(1, 2, 3), c(1, 2), 0L, 0, 0, 1),
                   "`t` and `c` must have the same length (3 and 2)")
})

exposure_of <- function(t, c) call_routine("qf_exposure", t, c)
exposure_names <- c("cmax", "tmax", "cmin", "clast", "tlast", "auclast", "nobs")

test_that("the exposure summary reproduces the worked profiles", {
  na <- NA_real_
  cases <- list(
    list(t = c(0, 0.5, 1, 2, 4, 8, 12), c = c(0, 4, 6, 5, 3, 1.5, 0),
         expected = c(6, 1, 0, 1.5, 8, 25.47144595, 7)),
    list(t = c(1, 2, 4), c = c(10, 8, 4),
         expected = c(10, 1, 4, 4, 4, 25.50440056, 3)),
    list(t = c(4, 1, NA, 2, 0, 6), c = c(2, 8, 5, 6, 0, Inf),
         expected = c(8, 1, 0, 2, 4, 18.23403281, 4)),
    list(t = c(0, 1, 2), c = c(0, 0, 0), expected = c(0, 0, 0, na, na, na, 3)),
    list(t = numeric(0), c = numeric(0), expected = c(rep(na, 6), 0)),
    list(t = NA_real_, c = 1, expected = c(rep(na, 6), 0)),
    list(t = 2, c = 6, expected = c(6, 2, 6, 6, 2, 6, 1)),
    list(t = 0, c = 6, expected = c(6, 0, 6, 6, 0, 0, 1)),
    list(t = c(0, 1, 2), c = c(5, 0, 0), expected = c(5, 0, 0, 5, 0, 0, 3)),
    list(t = c(-1, 0, 1, 2), c = c(0, 0, 4, 2),
         expected = c(4, 1, 0, 2, 2, 4.885390082, 4)),
    list(t = c(-1, 1), c = c(2, 2), expected = c(2, -1, 2, 2, 1, 4, 2)),
    list(t = c(0, 1, 1, 2), c = c(0, 5, 3, 2),
         expected = c(5, 1, 0, 2, 2, 4.966303462, 4)),
    list(t = c(0, 1, 1, 2), c = c(0, 3, 5, 2),
         expected = c(5, 1, 0, 2, 2, 4.774070004, 4)),
    list(t = c(0, 1, 2, 2), c = c(0, 4, 3, 1),
         expected = c(4, 1, 0, 1, 2, 5.476059497, 4)),
    list(t = c(0, 1, 2, 2), c = c(0, 4, 1, 3),
         expected = c(4, 1, 0, 3, 2, 4.164042561, 4)),
    list(t = c(0, 1, 3, 5), c = c(0, 7, 7, 1),
         expected = c(7, 1, 0, 1, 5, 7 * 0.5 + 14 + 6 * 2 / log(7), 4)),
    list(t = c(0, 1, 2, 3), c = c(0, 4, 0, 2), expected = c(4, 1, 0, 2, 3, 5, 4)),
    list(t = c(0, 1, 2, 3), c = c(-1, 4, 2, -0.5),
         expected = c(4, 1, -1, 2, 2, 4.385390082, 4)),
    list(t = c(0, 1, 2, 3), c = c(0, 4, 2, 0),
         expected = c(4, 1, 0, 2, 2, 4.885390082, 4)),
    list(t = c(0, 1, 2, 2 + 2e-12), c = c(0, 4, 2, 0),
         expected = c(4, 1, 0, 2, 2, 4.885390082, 4))
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    result <- exposure_of(k$t, k$c)
    expect_named(result, exposure_names)
    expect_equal(unname(result), k$expected, tolerance = 1e-9,
                 label = paste("case", i))
  }
})

test_that("the exposure summary integrates a last segment within the tolerance", {
  base <- exposure_of(c(0, 1, 2, 3), c(0, 4, 2, 0))[["auclast"]]
  near <- exposure_of(c(0, 1, 2, 2 + 5e-13), c(0, 4, 2, 0))[["auclast"]]
  expect_gt(near - base, 4e-13)
  expect_lt(near - base, 6e-13)
})

test_that("the exposure summary reports missing values as NA, not NaN", {
  result <- exposure_of(numeric(0), numeric(0))
  expect_true(all(is.na(result[1:6]) & !is.nan(result[1:6])))
  expect_cpp_error(exposure_of(c(1, 2, 3), c(1, 2)),
                   "`t` and `c` must have the same length (3 and 2)")
})

fit_line <- function(x, y, w = NULL) call_routine("qf_fit_line", x, y, w)

test_that("the line fit reproduces the worked fits", {
  na <- NA_real_
  cases <- list(
    list(x = c(1, 2, 3, 4), y = c(2, 4, 6, 8), w = NULL,
         expected = c(0, 2, 1, 1, 0, 2)),
    list(x = c(0, 1, 2, 3), y = c(1, 3, 2, 5), w = NULL,
         expected = c(1.1, 1.1, 0.691429, 0.537143, 0.519615, 2)),
    list(x = c(1, 2, 3), y = c(1, 2, 4), w = c(1, 1, 2),
         expected = c(-0.727273, 1.54545, 0.973064, 0.946128, 0.257130, 1)),
    list(x = c(0, 1), y = c(1, 3), w = NULL, expected = c(1, 2, 1, na, na, 0)),
    list(x = c(1, 2, 3), y = c(0, 0, 0), w = NULL, expected = c(0, 0, 1, 1, 0, 1)),
    list(x = c(1, 2, 3, 4), y = c(1, 3, 2, 4), w = c(1, -0.5, 1, 1),
         expected = c(-0.727273, 1.04545, 1.09298, 1.13946, NaN, 2))
  )
  for (i in seq_along(cases)) {
    k <- cases[[i]]
    fit <- fit_line(k$x, k$y, k$w)
    expect_null(names(fit))
    expect_equal(fit, k$expected, tolerance = 1e-5, label = paste("case", i))
  }
})

test_that("the line fit gives six NA when it cannot fit", {
  cases <- list(
    list(x = 1, y = 1, w = NULL),
    list(x = numeric(0), y = numeric(0), w = NULL),
    list(x = c(2, 2, 2), y = c(1, 2, 3), w = NULL),
    list(x = c(1, 2, 3), y = c(1, 2, 3), w = c(0, 0, 0)),
    list(x = c(1, 2, 3), y = c(1, 2, 3), w = c(1, -2, 0.5))
  )
  for (k in cases) {
    expect_identical(fit_line(k$x, k$y, k$w), rep(NA_real_, 6))
  }
  gap <- fit_line(c(1, 2, 3), c(1, NA, 3))
  expect_true(all(is.na(gap[c(1, 2, 5)])))
  expect_identical(gap[c(3, 4, 6)], c(1, 1, 1))
})

test_that("the line fit agrees with weighted lm", {
  set.seed(1)
  x <- sort(runif(12, 0, 24))
  y <- 3 - 0.2 * x + rnorm(12, sd = 0.1)
  w <- runif(12, 0.5, 2)
  model <- summary(stats::lm(y ~ x, weights = w))
  fit <- fit_line(x, y, w)
  expect_equal(fit[1:2], unname(stats::coef(model)[, 1]), tolerance = 1e-10)
  expect_equal(fit[3:5], c(model$r.squared, model$adj.r.squared,
                           model$coefficients[2, 2]), tolerance = 1e-10)
  expect_identical(fit_line(x, y, as.integer(round(w * 10))),
                   fit_line(x, y, round(w * 10)))
})

test_that("the line fit checks its lengths before looking at the weights", {
  expect_cpp_error(fit_line(c(1, 2, 3), c(1, 2, 3, 4), "bad"),
                   "`x` and `y` must have the same length (3 and 4)")
  expect_cpp_error(fit_line(c(1, 2, 3), c(1, 2, 3), c(1, 2)),
                   "`w` must have the same length as `x` (2 and 3)")
  expect_cpp_error(fit_line(c(1, 2, 3), c(1, 2, 3), "w"),
                   "[type=character; target=double]")
})

lz_windows <- function(t, c, sizes, weighting = 0L) {
  call_routine("qf_lz_windows", t, c, sizes, weighting)
}
window_names <- c("n", "start", "end", "lambda", "intercept", "r2", "adj_r2")

test_that("the window table fits one row per size under each weighting", {
  t <- c(0, 1, 2, 3)
  c <- c(4, 2, 2, 1)
  two <- c(2, 2, 3, 0.693147, 2.07944, 1, NA)
  expected <- list(
    `0` = c(3, 1, 3, 0.346574, 1.15525, 0.75, 0.5,
            4, 0, 3, 0.415888, 1.31698, 0.9, 0.85),
    `1` = c(3, 1, 3, 0.378080, 1.19725, 0.818182, 0.636364,
            4, 0, 3, 0.415888, 1.29387, 0.9, 0.85),
    `2` = c(3, 1, 3, 0.396084, 1.22126, 0.857143, 0.714286,
            4, 0, 3, 0.415888, 1.27539, 0.9, 0.85)
  )
  for (code in names(expected)) {
    result <- lz_windows(t, c, c(2L, 3L, 4L, 2L), as.integer(code))
    expect_identical(dimnames(result), list(NULL, window_names))
    rows <- matrix(expected[[code]], ncol = 7, byrow = TRUE)
    expect_equal(unname(result), rbind(two, rows, two, deparse.level = 0),
                 tolerance = 1e-5, label = paste("weighting", code))
  }
})

test_that("an exponential decline gives its rate and intercept", {
  t <- c(0, 1, 2, 4)
  result <- lz_windows(t, 100 * exp(-0.3 * t), c(3L, 4L))
  expect_equal(result[, "lambda"], c(0.3, 0.3), tolerance = 1e-12)
  expect_equal(result[, "intercept"], rep(log(100), 2), tolerance = 1e-12)
  expect_equal(result[, "adj_r2"], c(1, 1), tolerance = 1e-12)
})

test_that("windows that cannot be fitted are left out", {
  empty <- list(
    list(t = c(0, 1, 2, 3), c = c(4, 2, 0, 1), sizes = 2:4, weighting = 0L),
    list(t = c(0, 1, 2, 3), c = c(4, 2, 0, 1), sizes = 2:4, weighting = 1L),
    list(t = c(0, 1, 2, 3), c = c(4, 2, 0, 1), sizes = 2:4, weighting = 2L),
    list(t = c(0, 1, 2, 3), c = c(4, 2, 2, 1), sizes = integer(0), weighting = 0L),
    list(t = c(0, 1, 2, 3), c = c(4, 2, 2, 1), sizes = c(1L, 5L, 0L, -3L, NA),
         weighting = 0L)
  )
  for (k in empty) {
    result <- lz_windows(k$t, k$c, k$sizes, k$weighting)
    expect_identical(dim(result), c(0L, 7L))
    expect_identical(colnames(result), window_names)
  }
  flat <- lz_windows(c(0, 1, 2, 3), c(1, 1, 1, 1), 3L)
  expect_equal(unname(flat[1, ]), c(3, 1, 3, 0, 0, 1, 1))
  tied <- lz_windows(c(0, 5, 5, 5), c(4, 2, 2, 1), 2:4)
  expect_identical(unname(tied[, "n"]), 4)
})

test_that("the window table refuses bad lengths and unknown weightings", {
  expect_cpp_error(lz_windows(c(0, 1, 2, 3), c(1, 2, 3), 2L),
                   "`t` and `c` must have the same length (4 and 3)")
  codes <- list(3L, -1L, NA_integer_)
  shown <- c("3", "-1", "-2147483648")
  for (i in seq_along(codes)) {
    expect_cpp_error(lz_windows(c(0, 1, 2), c(3, 2, 1), 2L, codes[[i]]),
                     sprintf("`weighting` must be 0, 1 or 2 (got %s)", shown[i]))
  }
  expect_cpp_error(lz_windows(c(0, 1, 2), c(3, 2), 2L, 9L),
                   "`t` and `c` must have the same length (3 and 2)")
})

test_that("the choices the functions offer are the codes the compiled side knows", {
  codes <- contract()
  expect_setequal(eval(formals(nca)$auc_method), names(codes$auc_methods))
  expect_setequal(eval(formals(nca)$route), names(codes$routes))
  expect_setequal(eval(formals(terminal_windows)$weighting), names(codes$weightings))
  expect_identical(eval(formals(nca)$auc_method)[[1]], names(codes$auc_methods)[[1]])
})

test_that("the sparse cells give each group and time its count, mean and variance", {
  group <- c(2L, 1L, 1L, 2L, 1L, 1L)
  time <- c(1, 2, 1, 1, 2, 2)
  conc <- c(4, 1, 3, 6, 2, 6)
  cells <- call_routine("sparse_cells", order(group, time), group, time, conc)
  expect_identical(cells$group, c(1L, 1L, 2L))
  expect_identical(cells$time, c(1, 2, 1))
  expect_identical(cells$n, c(1L, 3L, 2L))
  expect_identical(cells$mean, c(3, 3, 5))
  expect_identical(cells$variance, c(NA, 7, 2))
  expect_identical(cells$cell, c(3L, 2L, 1L, 3L, 2L, 2L))
  expect_identical(cells$deviation, c(-1, -2, 0, 1, -1, 3))
  expect_cpp_error(call_routine("sparse_cells", c(1L, 7L), 1:2, c(0, 1), c(1, 2)),
                   "sparse cells: `order` must visit each sample once (at 2)")
  expect_cpp_error(call_routine("sparse_cells", c(1L, 1L), 1:2, c(0, 1), c(1, 2)),
                   "sparse cells: `order` must visit each sample once (at 2)")
  expect_cpp_error(call_routine("sparse_cells", 1:2, 1:2, 1:2, c(1, 2)),
                   "sparse cells: `time` must be a double vector of length 2")
})

test_that("the AUC weights are half the time between neighbours within dose to TLST", {
  # Group 1: dosed at 1, TLST 4 after it; group 2 without a positive mean.
  weights <- call_routine("auc_weights", c(1L, 1L, 1L, 1L, 1L, 2L),
                          c(0, 1.5, 3, 5, 6, 1), c(1, 0), c(4, NA), 1e-8)
  expect_identical(weights$inside, c(FALSE, TRUE, TRUE, TRUE, FALSE, FALSE))
  expect_identical(weights$weight, c(0, 1, 1.75, 1, 0, 0))
  expect_cpp_error(call_routine("auc_weights", 3L, 1, 0, 1, 1e-8),
                   "sparse cells: `group` holds a code out of range at 1")
  expect_cpp_error(call_routine("auc_weights", c(1L, 1L), c(2, 1), 0, 5, 1e-8),
                   "sparse cells: the cells must be sorted by group and time (at 2)")
})

test_that("run sums add each run in order, as totals or running totals", {
  x <- c(1e9, 1e-4, 2, 3e-4, 5)
  offsets <- c(0L, 2L, 2L, 5L)
  expect_identical(quenfold:::run_sums(x, offsets), c(1e9 + 1e-4, 0, 2 + 3e-4 + 5))
  expect_identical(quenfold:::run_sums(x, offsets, running = TRUE),
                   c(1e9, 1e9 + 1e-4, 2, 2 + 3e-4, 2 + 3e-4 + 5))
  expect_identical(quenfold:::group_sums(c(1, 2, 3, 4), c(2L, 1L, 2L, 2L), 3L),
                   c(2, 8, 0))
  for (offsets in list(c(1L, 5L), c(0L, 3L, 2L, 5L), c(0L, 4L), c(0L, 1000000L, 5L),
                       c(0L, NA, 5L))) {
    expect_error(quenfold:::run_sums(x, offsets), "run sums: `offsets`")
    expect_error(quenfold:::run_sums(x, offsets, running = TRUE), "run sums: `offsets`")
  }
  expect_error(quenfold:::run_sums(x, c(0L, 5L), running = NA), "`running` must be")
})

test_that("profiles start where any key changes", {
  starts <- quenfold:::profile_starts
  latin <- iconv("Zo\u00eb", "UTF-8", "latin1")
  keys <- list(subject = c(enc2utf8(latin), "Zo\u00eb", "b", "b", "b"),
               period = factor(c("1", "1", "1", "2", "2")),
               dose = c(1, 1, 1, 1, 2.5))
  expect_identical(starts(keys, 5L), c(1L, 3L, 4L, 5L))
  expect_identical(starts(list(), 3L), 1L)
  expect_identical(starts(list(integer(0)), 0L), integer(0))
  expect_error(starts(list(1:3), 4L), "every key must have `n` rows")
  expect_error(starts(list(list(1, 2)), 2L), "a key must hold numbers, codes or text")
})

test_that("rows already in order give their profile starts and sizes, others NULL", {
  layout <- function(keys, time, conc = rep(1, length(time)), order = NULL) {
    call_routine("sample_layout", keys, time, conc, order, FALSE)
  }
  latin <- iconv("Zo\u00eb", "UTF-8", "latin1")
  cases <- list(
    list(keys = list(c(1L, 1L, 2L, 3L)), time = c(0, 1, 0, 5), starts = c(1L, 3L, 4L),
         sizes = c(2L, 1L, 1L)),
    # A time repeated within a profile keeps the rows in order.
    list(keys = list(c(1L, 1L)), time = c(2, 2), starts = 1L, sizes = 2L),
    list(keys = list(c("a", "b", "b"), c(2, 1, 1.5)), time = c(9, 0, 0),
         starts = c(1L, 2L, 3L), sizes = c(1L, 1L, 1L)),
    list(keys = list(factor(c("x", "y"), levels = c("y", "x"))), time = c(0, 0),
         starts = NULL),
    list(keys = list(c(TRUE, FALSE)), time = c(0, 1), starts = NULL),
    list(keys = list(c(2L, 1L)), time = c(0, 1), starts = NULL),
    list(keys = list(c(1L, 1L)), time = c(1, 0), starts = NULL),
    # Only a sort says where a missing time goes.
    list(keys = list(c(1L, 1L)), time = c(0, NA), starts = NULL),
    list(keys = list(c("B", "a")), time = c(0, 0), starts = c(1L, 2L), sizes = c(1L, 1L)),
    list(keys = list(c(latin, "zz")), time = c(0, 0), starts = NULL),
    list(keys = list(), time = c(0, 1, 3), starts = 1L, sizes = 3L),
    list(keys = list(integer(0)), time = numeric(0), starts = integer(0),
         sizes = integer(0))
  )
  for (case in cases) {
    out <- layout(case$keys, case$time)
    label <- deparse(case[c("keys", "time")])
    if (is.null(case$starts)) {
      expect_null(out, label = label)
    } else {
      expect_identical(out[c("starts", "sizes")], case[c("starts", "sizes")],
                       label = label)
    }
  }
  # Keys read in the order of a sort give the starts of the sorted rows,
  # whatever their encoding and whatever the times.
  keys <- list(c(enc2utf8(latin), "b", "Zo\u00eb", "b", "b"),
               factor(c("1", "1", "1", "2", "2")))
  shuffle <- c(3L, 1L, 2L, 5L, 4L)
  expect_identical(layout(keys, c(5, NA, 0, 1, 1), order = shuffle)[c("starts", "sizes")],
                   list(starts = c(1L, 3L, 4L), sizes = c(2L, 1L, 2L)))
  expect_error(layout(list(1:3), c(0, 1)), "every key must have a row per time")
  expect_error(layout(list(list(1, 2)), c(0, 1)), "a key must hold numbers, codes or text")
  expect_error(layout(list(1:2), 1:2, c(1, 1)), "`time` and `conc` doubles of one length")
  expect_error(layout(list(1:2), c(0, 1), 1), "`time` and `conc` doubles of one length")
  for (bad in list(c(1, 2, 3), 1:2, c(1L, 2L, 4L), c(0L, 1L, 2L), c(1L, NA, 2L))) {
    expect_error(layout(list(1:3), c(0, 1, 2), order = bad),
                 "`order` must be NULL or a row number per time")
  }
  for (bad in list(NA, 1, c(TRUE, TRUE), NULL)) {
    expect_error(call_routine("sample_layout", list(), 0, 0, NULL, bad),
                 "`count` must be TRUE or FALSE")
  }
})

test_that("the sample layout counts the kept samples of a study without flags as kept_samples() does", {
  keys <- list(c(2L, 1L, 1L, 2L, 2L, 1L))
  time <- c(0, 1, 0, 1, 1, 2)
  conc <- c(4, NA, 1, 3, 2, 0)
  # In sorted order: profile 1 holds rows 3, 2, 6; profile 2 rows 1, 4, 5.
  order <- c(3L, 2L, 6L, 1L, 4L, 5L)
  counted <- call_routine("sample_layout", keys, time[order], conc[order], order, TRUE)
  expected <- call_routine("kept_samples", conc[order], time[order], c(3L, 3L), NULL, NULL)
  expect_identical(counted$samples, expected)
  expect_identical(counted$samples$kept, c(1L, 3L, 4L, 5L, 6L))
  expect_identical(counted$samples$repeated, 6L)
  expect_null(call_routine("sample_layout", keys, time[order], conc[order], order, FALSE)$samples)
})

test_that("the sample layout names the first bad time and the first bad concentration", {
  problems <- function(time, conc, order = NULL) {
    unlist(call_routine("sample_layout", list(), time, conc, order, FALSE)[c("bad_time", "bad_conc")],
           use.names = FALSE)
  }
  # Rows that do not come sorted are looked at in the order of the sort.
  cases <- list(
    list(time = c(0, 1, 2), conc = c(0, NA, NaN), expected = c(0L, 0L)),
    list(time = c(0, NA, Inf), conc = c(1, 2, 3), order = 1:3, expected = c(2L, 0L)),
    list(time = c(0, 2, Inf), conc = c(1, 2, 3), expected = c(3L, 0L)),
    list(time = c(0, 1, 2, 3), conc = c(1, -Inf, -1, Inf), expected = c(0L, 2L)),
    list(time = c(-Inf, 1), conc = c(1, -0.5), expected = c(1L, 2L)),
    list(time = numeric(0), conc = numeric(0), expected = c(0L, 0L))
  )
  for (case in cases) {
    expect_identical(problems(case$time, case$conc, case$order), case$expected,
                     label = deparse(case[c("time", "conc")]))
  }
})

test_that("kept samples leave out excluded rows and unflagged missing ones, and find repeated times among the rest", {
  kept <- function(conc, sizes, blq = logical(0), excluded = logical(0),
                   time = seq_along(conc) - 1) {
    call_routine("kept_samples", conc, as.double(time), sizes, blq, excluded)
  }
  conc <- c(1, NA, 3, NA, 5)
  expect_identical(kept(conc, c(3L, 2L)),
                   list(n_missing = c(1L, 1L), n_excluded = c(0L, 0L),
                        kept = c(1L, 3L, 5L), offsets = c(0L, 2L, 3L),
                        first_missing = 2L, repeated = 0L))
  # A flagged BLQ sample without a value stays; an excluded one is not missing.
  expect_identical(kept(conc, c(3L, 2L), blq = c(FALSE, TRUE, FALSE, FALSE, FALSE),
                        excluded = c(TRUE, FALSE, FALSE, TRUE, FALSE)),
                   list(n_missing = c(0L, 0L), n_excluded = c(1L, 1L),
                        kept = c(2L, 3L, 5L), offsets = c(0L, 2L, 3L),
                        first_missing = 0L, repeated = 0L))
  expect_identical(kept(c(1, 2), c(0L, 2L)),
                   list(n_missing = c(0L, 0L), n_excluded = c(0L, 0L), kept = NULL,
                        offsets = c(0L, 0L, 2L), first_missing = 0L, repeated = 0L))
  # Flags may be left out as NULL.
  expect_identical(call_routine("kept_samples", c(1, 2), c(0, 1), 2L, NULL, NULL)$kept,
                   NULL)
  # The first repeat is a sorted row; a time equal to the last of the
  # profile before is no repeat, nor one whose second row leaves.
  repeats <- list(
    list(time = c(0, 1, 1, 2, 2), sizes = c(2L, 3L), expected = 5L),
    list(time = c(0, 1, 1, 2), sizes = c(2L, 2L), expected = 0L),
    list(time = c(0, 1, 1, 2), sizes = 4L, expected = 3L),
    list(time = c(0, 1, 1, 2), sizes = 4L, conc = c(1, 1, NA, 1), expected = 0L),
    list(time = c(0, 1, 1, 1), sizes = 4L, conc = c(1, 1, NA, 1), expected = 4L),
    list(time = c(0, 1, 1, 2, 2), sizes = 5L, excluded = c(FALSE, TRUE, FALSE, FALSE, FALSE),
         expected = 5L)
  )
  for (case in repeats) {
    values <- case$conc %||% rep(1, length(case$time))
    expect_identical(kept(values, case$sizes, excluded = case$excluded %||% logical(0),
                          time = case$time)$repeated,
                     case$expected, label = deparse(case))
  }
  expect_error(kept(conc, 4L), "must add up to the rows")
  expect_error(kept(conc, c(6L, -1L)), "must not be negative")
  expect_error(kept(conc, 5L, blq = TRUE), "`blq` must be empty or one logical per row")
  expect_error(kept(conc, 5L, excluded = rep(1, 5)), "`excluded` must be empty")
  expect_error(call_routine("kept_samples", conc, 1:5, 5L, NULL, NULL),
               "doubles of one length")
})

test_that("fixed text is the text of sprintf(\"%.*f\")", {
  set.seed(1)
  values <- c(0, -0, 0.125, 0.375, 2.5, -2.5, 1e-310, -1e-3, 0.005, 1.005, 2.675,
              123456.789, 1e15, 2^40 + 0.5, 1e300, -1e-300, .Machine$double.xmax,
              stats::rnorm(2000) * 10^sample(-8:8, 2000, replace = TRUE),
              round(stats::runif(2000, 0, 100), 3))
  for (d in c(0L, 1L, 2L, 3L, 6L, 15L, 17L)) {
    expect_identical(call_routine("fixed_text", values, d), sprintf("%.*f", d, values),
                     label = paste(d, "decimals"))
  }
  per_value <- sample(0:6, length(values), replace = TRUE)
  expect_identical(call_routine("fixed_text", values, per_value),
                   sprintf("%.*f", per_value, values))
  expect_identical(call_routine("fixed_text", c(NA, NaN, Inf, -Inf), 2L),
                   c(NA, NA, "Inf", "-Inf"))
  expect_identical(call_routine("fixed_text", 1.23e-300, 302L), sprintf("%.302f", 1.23e-300))
  for (decimals in list(-1L, 351L, .Machine$integer.max, NA_integer_)) {
    expect_cpp_error(call_routine("fixed_text", 1, decimals),
                     "fixed text: decimals must be whole numbers from 0 to 350")
  }
})

test_that("significant text is signif() written with all its digits", {
  set.seed(2)
  # Values at powers of ten and a hair either side, where log10() decides;
  # values near the limits of a double, where signif() rounds otherwise.
  decades <- 10^(-25:25)
  values <- c(0, -0, 0.0995, 0.9995, 999.5, 1e-5, -12345, 0.012345,
              decades, decades * (1 - 1e-16), decades * (1 + 2.3e-16),
              decades * (1 - 1e-9), 1e306 * (1 + (-3:3) * 1e-16), 1e-306 * (1 + (-3:3) * 1e-16),
              1e-310, 5e-324, .Machine$double.xmax, -1e300,
              exp(stats::runif(5000, -60, 60)) * sample(c(-1, 1), 5000, replace = TRUE),
              round(stats::runif(2000, 0, 100), 3))
  written <- function(x, s) {
    rounded <- signif(x, s)
    magnitude <- floor(log10(abs(rounded)))
    magnitude[!is.finite(magnitude)] <- 0
    sprintf("%.*f", as.integer(pmax(0, s - 1 - magnitude)), rounded)
  }
  for (s in c(1L, 2L, 3L, 4L, 8L, 15L, 22L)) {
    expect_identical(call_routine("significant_text", values, s), written(values, s),
                     label = paste(s, "significant digits"))
  }
  expect_identical(call_routine("significant_text", c(NA, NaN, Inf, -Inf, 5.7), 3L),
                   c(NA, NA, "Inf", "-Inf", "5.70"))
  for (digits in list(0L, 23L, NA_integer_, c(2L, 3L))) {
    expect_cpp_error(call_routine("significant_text", 1, digits),
                     "significant text: `x` must be doubles, `digits` one whole number from 1 to 22")
  }
})

test_that("recorded precision is the fewest decimals and digits that write the data", {
  cases <- list(
    list(x = c(1, 20, 300), decimals = 0L, significant = 1L),
    list(x = c(5.23, 1860, 0.5), decimals = 2L, significant = 3L),
    list(x = c(0.125, 12.5, NA, Inf, 0, -3.75), decimals = 3L, significant = 3L),
    list(x = c(1.0000000001, 2), decimals = 0L, significant = 1L),
    list(x = c(1234.5678, 0.1), decimals = 4L, significant = 8L),
    list(x = 1 / 3, decimals = 5L, significant = NA_integer_),
    list(x = c(NA, 0, -Inf), decimals = 0L, significant = 1L),
    list(x = numeric(0), decimals = 0L, significant = 1L),
    # Within 1e-8 of a unit a tiny value is written as a zero is.
    list(x = c(2.5, 3e-300), decimals = 1L, significant = 2L),
    # Values that repeat are judged as often as they come: a new one at the
    # end still decides, and so does one met again after it failed.
    list(x = c(rep(c(0.25, 24, 0.5), 200), 0.125), decimals = 3L, significant = 3L),
    list(x = c(rep(1.5, 300), 1.25, rep(1.5, 300)), decimals = 2L, significant = 3L),
    list(x = seq(0.01, 40, by = 0.01), decimals = 2L, significant = 4L)
  )
  for (case in cases) {
    expect_identical(call_routine("recorded_precision", case$x, 4L),
                     c(case$decimals, case$significant), label = deparse(case$x))
  }
  # 1/7 to 9 decimals and 9 digits is within 1e-8 of itself.
  expect_identical(call_routine("recorded_precision", c(0.1, 1 / 7), 20L), c(9L, 9L))
  for (most in list(-1L, 351L, NA_integer_, 1:2)) {
    expect_cpp_error(call_routine("recorded_precision", 1, most),
                     "recorded precision: `x` must be doubles, `max_decimals` one whole number from 0 to 350")
  }
})

# The statistics of a summary as plain R computes them, over the known
# values of `v`.
r_statistics <- function(v) {
  v <- v[!is.na(v)]
  n <- length(v)
  out <- c(n = n, mean = NA, sd = NA, cv = NA, geo_n = NA, geo_mean = NA,
           geo_cv = NA, median = NA, min = NA, max = NA)
  out[] <- as.double(out)
  if (n == 0) return(out)
  out[["mean"]] <- mean(v)
  if (n > 1) out[["sd"]] <- stats::sd(v)
  if (out[["mean"]] != 0) out[["cv"]] <- out[["sd"]] / out[["mean"]] * 100
  out[c("median", "min", "max")] <- c(stats::median(v), min(v), max(v))
  logs <- log(v[v > 0])
  out[["geo_n"]] <- length(logs)
  if (length(logs) > 0) out[["geo_mean"]] <- exp(mean(logs))
  if (length(logs) > 1) out[["geo_cv"]] <- 100 * sqrt(exp(stats::var(logs)) - 1)
  out
}

statistic_names <- c("n", "mean", "sd", "cv", "geo_n", "geo_mean", "geo_cv",
                     "median", "min", "max")

test_that("the group statistics are R's mean, sd, median, min and max to the last bit", {
  set.seed(7)
  cases <- list(
    one = 2.5, two = c(3, 1), three = c(2, NA, 9, 4),
    # Far from zero, a plain double sum loses what R's long double keeps.
    offset = 1e12 + stats::rnorm(25), offset_even = 1e15 + stats::runif(40),
    tiny_spread = 1 + (1:9) * .Machine$double.eps,
    lognormal = exp(stats::rnorm(101, 3, 2)), rounded = round(stats::rnorm(60, 100), 2),
    zeros_negatives = c(0, -1, 2.5, 0, 4, -3), all_missing = c(NA, NaN),
    none = numeric(0), infinite = c(1, Inf, 2), equal = rep(1 / 3, 7),
    extremes = c(1e-300, 1e300, 5e-324)
  )
  for (name in names(cases)) {
    v <- cases[[name]]
    got <- call_routine("describe_groups", list(as.double(v)), 1, list(statistic_names),
                        seq_along(v), length(v))
    expect_identical(unlist(got), r_statistics(v), label = name)
  }
})

test_that("each group and column gives its statistics scaled, those not asked for NA", {
  columns <- list(a = c(1, 2, NA, 4, 8), b = c(10, 0, 30, 40, NA))
  rows <- c(4L, 1L, 2L, 3L, 5L)
  asked <- list(c("n", "mean"), c("n", "geo_mean", "median"))
  got <- call_routine("describe_groups", columns, c(2, 0.5), asked, rows, c(2L, 3L, 0L))
  expect_identical(names(got), statistic_names)
  # Rows: group 1 (rows 4, 1) then group 2 (rows 2, 3, 5), then the empty
  # group 3, each with columns a and b.
  expect_identical(got$n, c(2, 2, 2, 2, 0, 0))
  expect_identical(got$mean, c(5, NA, 10, NA, NA, NA))
  expect_identical(got$geo_mean, c(NA, exp(mean(log(c(20, 5)))), NA, 15, NA, NA))
  expect_identical(got$median, c(NA, 12.5, NA, 7.5, NA, NA))
  expect_identical(got$geo_n, rep(NA_real_, 6))
  expect_identical(got$sd, rep(NA_real_, 6))
  none <- call_routine("describe_groups", list(), numeric(0), list(), rows, 5L)
  expect_identical(unname(lengths(none)), rep(0L, length(statistic_names)))
})

test_that("the group statistics refuse arguments of the wrong shape", {
  ok <- list(columns = list(c(1, 2)), factors = 1, asked = list("n"),
             rows = 1:2, sizes = 2L)
  cases <- list(
    list(columns = list(1:2), msg = "`columns` must be double vectors of one length"),
    list(columns = c(1, 2), msg = "`columns` must be a list of double vectors"),
    list(factors = c(1, 2), msg = "`factors` must be one double per column"),
    list(asked = list("mode"), msg = "`asked` names an unknown statistic \"mode\""),
    list(asked = "n", msg = "`asked` must be a list with a vector of names per column"),
    list(rows = c(1L, 3L), msg = "`rows` holds a row out of range at 2"),
    list(sizes = 3L, msg = "`sizes` must add up to the length of `rows`"),
    list(sizes = c(NA, 2L), msg = "`sizes` must be counts of rows")
  )
  for (case in cases) {
    args <- ok
    args[names(case)[[1]]] <- case[1]
    expect_cpp_error(do.call(call_routine, c(list("describe_groups"), unname(args))),
                     paste("describe groups:", case$msg))
  }
})

test_that("coded text is the pool's texts by their codes, an ordinary character vector to R", {
  pool <- c("CMAX", "", NA, "h*ng/mL")
  codes <- c(1L, 4L, 2L, NA, 3L, 1L)
  expected <- pool[codes]
  cases <- list(
    list(name = "itself", use = identity),
    list(name = "subset", use = function(x) x[c(6, 2, 4)]),
    list(name = "compared", use = function(x) x == "CMAX"),
    list(name = "changed", use = function(x) { x[2] <- "mg"; x }),
    list(name = "labelled", use = function(x) structure(x, label = "Unit")),
    list(name = "pasted", use = function(x) paste0(x, "!")),
    list(name = "saved", use = function(x) unserialize(serialize(x, NULL))),
    list(name = "counted", use = function(x) nchar(x, type = "bytes"))
  )
  for (case in cases) {
    coded <- call_routine("coded_text", pool, codes)
    expect_identical(case$use(coded), case$use(expected), label = case$name)
  }
  # A change to a copy leaves the original as it was.
  coded <- call_routine("coded_text", pool, codes)
  copy <- coded
  copy[1] <- "AUCLST"
  expect_identical(coded, expected)
  expect_identical(copy, replace(expected, 1, "AUCLST"))
  expect_identical(call_routine("coded_text", character(0), integer(0)), character(0))
  expect_identical(call_routine("coded_text", "PP", rep(1L, 3)), rep("PP", 3))
  # A code past the pool is NA, as in pool[codes]; so is one below 1.
  expect_identical(call_routine("coded_text", pool, c(1L, 5L, 0L, -1L)),
                   c("CMAX", NA, NA, NA))
  expect_identical(call_routine("coded_text", character(0), 1L), NA_character_)
  # A list of texts of one length is one pool, read end to end.
  parts <- list(c("a", "b", NA), c("c", "d", "e"))
  expect_identical(call_routine("coded_text", parts, c(6L, 1L, 3L, 4L, 7L, 0L, NA)),
                   unlist(parts)[c(6, 1, 3, 4, 7, NA, NA)])
  expect_identical(call_routine("coded_text", list(), 1L), NA_character_)
  expect_identical(call_routine("coded_text", list(character(0)), 1L), NA_character_)
  for (case in list(list(1:3, 1L), list(pool, 1), list(factor("a"), 1L),
                    list(list("a", c("b", "c")), 1L), list(list("a", 1), 1L))) {
    expect_cpp_error(do.call(call_routine, c("coded_text", case)),
                     "coded text: `pool` must be text or a list of texts of one length, and `codes` integers")
  }
})

test_that("record cells are the rows and parameters that apply, row by row", {
  masks <- list(NULL, c(TRUE, FALSE, TRUE, TRUE), c(FALSE, FALSE, TRUE, FALSE))
  owner <- c(1L, 2L, 2L, 1L)
  # The records a plain-R reference makes from the matrix of masks.
  reference <- function(rows) {
    applies <- cbind(TRUE, masks[[2]], masks[[3]])[rows, , drop = FALSE]
    at <- which(t(applies), arr.ind = TRUE)
    row <- rows[at[, "col"]]
    run <- cumsum(c(TRUE, owner[rows][-1] != owner[rows][-length(rows)]))
    list(row = row, column = unname(at[, "row"]),
         cell = unname((at[, "row"] - 1L) * 4L + row),
         sequence = sequence(tabulate(run[at[, "col"]])))
  }
  for (rows in list(1:4, c(1L, 4L, 2L, 3L), c(3L, 1L, 2L), c(2L, 2L), integer(0))) {
    expect_identical(call_routine("record_cells", masks, 4L, rows, owner), reference(rows),
                     label = deparse(rows))
  }
  expect_identical(call_routine("record_cells", list(), 2L, 1:2, 1:2),
                   list(row = integer(0), column = integer(0), cell = integer(0),
                        sequence = integer(0)))
  expect_identical(call_routine("record_cells", list(c(NA, TRUE)), 2L, 1:2, 1:2),
                   list(row = 2L, column = 1L, cell = 2L, sequence = 1L))
  shapes <- "`masks` must be a list, `n` a count, `rows` and `owner` integers"
  errors <- list(
    list(args = list(masks, 4L, c(1L, 5L), owner), msg = "`rows` must be rows from 1 to `n`"),
    list(args = list(masks, 4L, NA_integer_, owner), msg = "`rows` must be rows from 1 to `n`"),
    list(args = list(masks, 3L, 1L, 1:3), msg = "each mask must be NULL or logical, one value per row"),
    list(args = list(list(1:4), 4L, 1L, owner), msg = "each mask must be NULL or logical, one value per row"),
    list(args = list(masks, 4L, 1L, 1:3), msg = "`owner` must have `n` rows"),
    list(args = list(masks, NA_integer_, 1L, owner), msg = shapes),
    list(args = list(masks, 4L, 1, owner), msg = shapes),
    list(args = list(masks, 4L, 1L, as.double(owner)), msg = shapes),
    list(args = list(rep(list(NULL), 3), .Machine$integer.max, 1L, integer(0)),
         msg = "more rows and parameters than an integer can number")
  )
  for (case in errors) {
    expect_cpp_error(do.call(call_routine, c("record_cells", case$args)),
                     paste("record cells:", case$msg))
  }
})

test_that("record values are the values of the columns at the records' places, scaled", {
  columns <- list(c(1.5, NA, NaN), c(4L, NA, 6L), c(-Inf, 8, 9))
  factor <- c(2, 0.001, -1)
  column <- c(3L, 1L, 1L, 1L, 2L, 2L, 3L, 0L, 4L, NA, 1L)
  row <- c(3L, 1L, 2L, 3L, 1L, 2L, 1L, 1L, 1L, 1L, 4L)
  expected <- vapply(seq_along(row), function(i) {
    inside <- column[i] %in% seq_along(columns) && row[i] %in% 1:3
    if (inside) columns[[column[i]]][[row[i]]] * factor[[column[i]]] else NA_real_
  }, numeric(1))
  expect_identical(call_routine("record_values", columns, column, row, factor), expected)
  expect_identical(call_routine("record_values", list(), 1L, 1L, numeric(0)), NA_real_)
  expect_identical(call_routine("record_values", columns, integer(0), integer(0), factor),
                   numeric(0))
  shapes <- paste("record values: `columns` must be a list, `column` and `row` integers of",
                  "one length, `factor` doubles, one per column")
  for (case in list(list(columns, 1, 1L, factor), list(1:3, 1L, 1L, factor),
                    list(columns, 1:2, 1L, factor), list(columns, 1L, 1L, 1:3),
                    list(columns, 1L, 1L, c(1, 2)))) {
    expect_cpp_error(do.call(call_routine, c("record_values", case)), shapes)
  }
  for (bad in list(list(1:3, 1:2), list("a"), list(1, NULL))) {
    expect_cpp_error(call_routine("record_values", bad, 1L, 1L, rep(1, length(bad))),
                     "record values: each column must hold numbers, all of one length")
  }
})
