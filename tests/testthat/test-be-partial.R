# The truncated and early partial areas of a bioequivalence study.

# Linear up, log down between two samples.
segment <- function(t1, t2, c1, c2) {
  if (c2 < c1 && c2 > 0) (c1 - c2) * (t2 - t1) / log(c1 / c2)
  else (c1 + c2) / 2 * (t2 - t1)
}
area <- function(time, conc) {
  n <- length(time)
  sum(mapply(segment, time[-n], time[-1], conc[-n], conc[-1]))
}

partial_study <- function(cases, analyte = "A") {
  do.call(rbind, Map(function(case, subject) {
    data.frame(subject = subject, analyte = analyte,
               treatment = case$treatment, time = case$time, conc = case$conc,
               blq = is.na(case$conc))
  }, cases, seq_along(cases)))
}

partial_fit <- function(data, ...) {
  nca(data, by = c("subject", "analyte"), carry = "treatment",
      blq = blq_rules(flag = "blq"), ...)
}

hours <- c(0, 1, 2, 4, 8, 24, 48)
cases <- list(
  list(treatment = "R", time = c(hours, 72), conc = c(0, 40, 80, 60, 40, 20, 10, 5)),
  # No 72 h sample: the area is interpolated at 72 h, log-linearly to 5.
  list(treatment = "R", time = c(hours, 96), conc = c(0, 90, 80, 60, 40, 20, 10, 2.5)),
  # The samples stop at 48 h on a positive concentration.
  list(treatment = "R", time = hours, conc = c(0, 40, 60, 80, 40, 20, 10)),
  # The last sample is BLQ, taken as 0: the concentration stays 0.
  list(treatment = "T", time = hours, conc = c(0, 40, 80, 60, 40, 20, NA))
)

test_that("AUC to 72 h where sampled, and to the reference's median TMAX", {
  areas <- be_partial_areas(partial_fit(partial_study(cases)), "treatment")
  blq_tail <- c(0, 40, 80, 60, 40, 20, 0)
  expect_equal(areas$AUCINT_0_72, c(
    area(cases[[1]]$time, cases[[1]]$conc),
    area(c(hours, 72), c(0, 90, 80, 60, 40, 20, 10, 5)),
    NA, area(hours, blq_tail)), tolerance = 1e-12)
  reasons <- nca_reasons(areas)
  missing <- reasons[reasons$PPTESTCD == "AUCINT_0_72" &
                       reasons$kind == "missing", ]
  expect_identical(missing$subject, 3L)
  expect_identical(missing$reason, paste(
    "the samples stop at 48 after the dose, before the end of the window",
    "at 72: not extrapolated"))
  # The pass's remark on the area it extrapolated is replaced.
  expect_false(any(reasons$subject == 3 & reasons$kind == "remark" &
                     reasons$PPTESTCD == "AUCINT_0_72"))
  expect_match(areas$note[3], "the samples stop at 48", fixed = TRUE)
  # The reference TMAX are 2, 1 and 4 h: the window ends at 2 h for all.
  expect_equal(areas$AUCINT_0_2, c(
    segment(0, 1, 0, 40) + segment(1, 2, 40, 80),
    segment(0, 1, 0, 90) + segment(1, 2, 90, 80),
    segment(0, 1, 0, 40) + segment(1, 2, 40, 60),
    segment(0, 1, 0, 40) + segment(1, 2, 40, 80)), tolerance = 1e-12)
  expect_identical(attr(areas, "reference_tmax"),
                   data.frame(n = 3L, median_tmax = 2, column = "AUCINT_0_2"))
})

test_that("each analyte gets the median TMAX of its own reference profiles", {
  early <- list(
    list(treatment = "R", time = hours, conc = c(0, 80, 40, 20, 10, 5, 2)),
    list(treatment = "R", time = hours, conc = c(0, 40, 80, 20, 10, 5, 2)),
    list(treatment = "T", time = hours, conc = c(0, 40, 80, 20, 10, 5, 2))
  )
  study <- rbind(partial_study(cases), partial_study(early, analyte = "B"))
  areas <- be_partial_areas(partial_fit(study), "treatment", by = "analyte",
                            truncate = NULL)
  b <- areas$analyte == "B"
  # TMAX 1 and 2 h: at 1.5 h the rising profiles are at 60, the falling
  # one at 80 / sqrt(2).
  expect_equal(areas$AUCINT_0_1.5[b], c(
    segment(0, 1, 0, 80) + segment(1, 1.5, 80, 80 / sqrt(2)),
    segment(0, 1, 0, 40) + (40 + 60) / 2 * 0.5,
    segment(0, 1, 0, 40) + (40 + 60) / 2 * 0.5), tolerance = 1e-12)
  expect_true(all(is.na(areas$AUCINT_0_1.5[!b])))
  expect_true(all(is.na(areas$AUCINT_0_2[b])) && !anyNA(areas$AUCINT_0_2[!b]))
  expect_false("AUCINT_0_72" %in% names(areas))
  expect_identical(attr(areas, "reference_tmax"),
                   data.frame(analyte = c("A", "B"), n = c(3L, 2L),
                              median_tmax = c(2, 1.5),
                              column = c("AUCINT_0_2", "AUCINT_0_1.5")))
})

test_that("the fit's settings and its own windows are kept", {
  fit <- partial_fit(partial_study(cases), auc_method = "linear",
                     partial = data.frame(start = 0, end = 4),
                     intervals = data.frame(subject = 1, start = 1, end = 8))
  areas <- be_partial_areas(fit, "treatment")
  expect_identical(attr(areas, "nca")$auc_method, "linear")
  expect_identical(areas$AUCINT_0_4, fit$AUCINT_0_4)
  expect_identical(areas$AUCINT_1_8, fit$AUCINT_1_8)
  one <- cases[[1]]
  expect_equal(areas$AUCINT_0_72[1],
               sum(diff(one$time) * (one$conc[-1] + one$conc[-8]) / 2))
})

test_that("bad arguments are refused, naming them", {
  fit <- partial_fit(partial_study(cases))
  study <- rbind(partial_study(cases),
                 partial_study(cases[4], analyte = "B"))
  steady <- nca(data.frame(id = 1, time = 0:4, conc = c(10, 60, 100, 50, 25),
                           trt = "R"), by = "id", tau = 24, carry = "trt")
  expect_snapshot(error = TRUE, {
    be_partial_areas(fit, "arm")
    be_partial_areas(fit, "treatment", reference = "Ref")
    be_partial_areas(fit, "treatment", truncate = 0)
    be_partial_areas(fit, "treatment", by = "formulation")
    be_partial_areas(partial_fit(study), "treatment", by = "analyte")
    be_partial_areas(steady, "trt")
  })
})
