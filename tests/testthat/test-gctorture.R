# Run with QUENFOLD_GCTORTURE=true, ideally under valgrind: collecting garbage
# at every allocation turns an unprotected object into an invalid read.
test_that("every routine and nca() give the same results under GC torture", {
  skip_if_not(identical(Sys.getenv("QUENFOLD_GCTORTURE"), "true"),
              "set QUENFOLD_GCTORTURE=true to run")
  t <- c(0, 1, 2, 4, 8)
  c <- c(0, 10, 8, 4, 1)
  d <- data.frame(id = rep(1:2, each = 5), time = rep(t, 2),
                  conc = c(c, c * 2))
  fit <- nca(d, by = "id", dose = 10)
  calls <- list(
    function() call_routine("qf_seg_auc", 0, 10, 2, 5, TRUE),
    function() call_routine("qf_seg_aumc", 0, 10, 2, 5, TRUE),
    function() call_routine("qf_curve_area", t, c, 2L, 1, 0.5, 6, TRUE),
    function() call_routine("qf_curve_conc_at", t, c, 2L, 1, 3),
    function() call_routine("qf_fit_line", t, c, as.integer(t + 1)),
    function() call_routine("qf_lz_windows", t, c, 2:5, 1L),
    function() call_routine("qf_exposure", t, c),
    function() tryCatch(call_routine("qf_exposure", t, 1), error = conditionMessage),
    function() tryCatch(call_routine("qf_seg_auc", "a", 1, 2, 3, TRUE),
                        error = conditionMessage),
    function() nca(d, by = "id", dose = 10),
    function() lambda_z_points(fit),
    # A coded text made, copied, written out and changed.
    function() {
      coded <- call_routine("coded_text", list(c("a", "b"), c("c", NA)), c(4L, 1L, 3L, 9L))
      copy <- coded
      copy[2] <- "z"
      list(coded, copy, paste0(coded, "!"))
    },
    function() call_routine("record_cells", list(NULL, c(TRUE, FALSE)), 2L, 2:1, 1:2),
    function() call_routine("record_values", list(t, as.integer(c)), c(1L, 2L), c(5L, 1L),
                            c(2, 0.5))
  )
  untortured <- lapply(calls, function(f) f())
  gctorture(TRUE)
  tortured <- lapply(calls, function(f) f())
  gctorture(FALSE)
  expect_identical(tortured, untortured)
})
