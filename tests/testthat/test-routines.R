# The compiled routines, called through .Call as the R layer calls them.

test_that("the seven routines are registered in table order with their arities", {
  routines <- getDLLRegisteredRoutines("quenfold")$.Call
  expect_identical(
    names(routines),
    paste0("_quenfold_qf_", c("seg_auc", "seg_aumc", "curve_area",
                              "curve_conc_at", "fit_line", "lz_windows",
                              "exposure"))
  )
  expect_identical(
    unname(vapply(routines, `[[`, integer(1), "numParameters")),
    c(5L, 5L, 7L, 5L, 3L, 4L, 2L)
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
