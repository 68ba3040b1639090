# The checks of bioequivalence profiles.

# One profile's samples, sampled hourly from the dose unless told otherwise.
be_profile <- function(subject, conc, time = 0:4, period = 1,
                       treatment = "R", analyte = "A", blq = FALSE,
                       excluded = FALSE) {
  data.frame(subject = subject, period = period, treatment = treatment,
             analyte = analyte, time = time, conc = conc, blq = blq,
             excluded = excluded)
}

be_fit <- function(profiles) {
  nca(do.call(rbind, profiles), by = c("subject", "period", "analyte"),
      carry = "treatment", blq = blq_rules(flag = "blq"), exclude = "excluded")
}

checks_of <- function(profiles, ...) {
  be_checks(be_fit(profiles), subject = "subject", period = "period",
            treatment = "treatment", by = "analyte", ...)
}

peak <- c(60, 100, 50, 25)

be_check_names <- c("predose_over_5pct", "cmax_at_first_sample",
                    "auc_coverage_under_80pct", "reference_auc_under_5pct")

test_that("the pre-dose concentration is the largest at or before the dose, BLQ as 0", {
  cases <- list(
    list(time = c(0, 1:4), conc = c(5, peak), blq = FALSE, excluded = FALSE,
         failed = FALSE),
    list(time = c(0, 1:4), conc = c(5.1, peak), blq = FALSE, excluded = FALSE,
         failed = TRUE),
    # The excluded 7 does not count; the 2 at dose time does.
    list(time = c(-1, 0, 1:4), conc = c(7, 2, peak), blq = FALSE,
         excluded = c(TRUE, rep(FALSE, 5)), failed = FALSE),
    # A BLQ sample at dose time counts as 0, below the 6 before it.
    list(time = c(-1, 0, 1:4), conc = c(6, NA, peak),
         blq = c(FALSE, TRUE, rep(FALSE, 4)), excluded = FALSE, failed = TRUE),
    # No sample at or before the dose: nothing to judge.
    list(time = 1:4, conc = peak, blq = FALSE, excluded = FALSE, failed = NA)
  )
  profiles <- Map(function(case, i) {
    be_profile(i, case$conc, case$time, blq = case$blq, excluded = case$excluded)
  }, cases, seq_along(cases))
  checks <- checks_of(profiles)
  expect_identical(checks$predose_over_5pct,
                   vapply(cases, `[[`, NA, "failed"))
  expect_identical(checks$flag, c(FALSE, TRUE, FALSE, TRUE, FALSE))
  expect_identical(checks$reason[c(2, 4)], c(
    "pre-dose concentration 5.1 is 5.1 % of CMAX (> 5 %)",
    "pre-dose concentration 6 is 6 % of CMAX (> 5 %)"))
  expect_true(all(is.na(checks$reason[c(1, 3, 5)])))
})

test_that("CMAX at the first sample the analysis used after the dose", {
  checks <- checks_of(list(
    be_profile(1, c(0, 100, 50, 25, 12.5)),
    # The 1 h sample was not drawn: the 2 h sample is the first.
    be_profile(2, c(0, NA, 100, 50, 25)),
    be_profile(3, c(0, peak)),
    be_profile(4, c(0, 0, 0, 0, 0), treatment = "T")
  ))
  expect_identical(checks$cmax_at_first_sample, c(TRUE, TRUE, FALSE, NA))
  expect_identical(checks$reason[1:2], c(
    "CMAX at the first sample after the dose (TMAX 1)",
    "CMAX at the first sample after the dose (TMAX 2)"))
  # Reported, not a ground for exclusion.
  expect_false(any(checks$flag))
})

test_that("AUCLST covering less than 80 % of AUCIFO", {
  # After the peak at 2 h the concentration falls by `r` each hour, so the
  # terminal phase is exact: AUCLST = 100 + 100 (1 - r^3) / k, and AUCIFO
  # adds 100 r^3 / k, with k = -log(r).
  coverage <- function(r) {
    k <- -log(r)
    auclst <- 100 + 100 * (1 - r^3) / k
    100 * auclst / (auclst + 100 * r^3 / k)
  }
  falls <- c(0.655, 0.66)
  expect_gt(coverage(falls[1]), 80)
  expect_lt(coverage(falls[2]), 80)
  profiles <- Map(function(r, i) {
    be_profile(i, c(0, 50, 100 * r^(0:3)), time = 0:5)
  }, falls, seq_along(falls))
  # Two samples after the peak give no terminal phase, nor AUCIFO.
  profiles[[3]] <- be_profile(3, c(0, 50, 100, 50), time = 0:3)
  checks <- checks_of(profiles)
  expect_identical(checks$auc_coverage_under_80pct, c(FALSE, TRUE, NA))
  expect_identical(checks$reason[2],
                   sprintf("AUCLST is %.1f %% of AUCIFO (< 80 %%)",
                           coverage(falls[2])))
  expect_false(any(checks$flag))
  # Without an AUCIFO column, nothing to judge.
  fit <- be_fit(profiles)
  fit$AUCIFO <- NULL
  checks <- be_checks(fit, "subject", "period", "treatment")
  expect_true(all(is.na(checks$auc_coverage_under_80pct)))
})

test_that("a reference AUC below 5 % of the other subjects' geometric mean", {
  shape <- c(0, 50, 100, 50, 25, 12.5)
  reference <- function(subject, scale, analyte) {
    be_profile(subject, scale * shape, time = 0:5, period = 2, analyte = analyte)
  }
  profiles <- c(
    # Analyte A: subject 1 at 4.9 % of the others, whose mean is the shape's.
    Map(reference, 1:4, c(0.049, 1, 1, 1), "A"),
    # Analyte B: at 5.01 %, it passes; its test profile is not judged.
    Map(reference, 1:4, c(0.0501, 1, 1, 1), "B"),
    list(be_profile(1, 0.01 * shape, time = 0:5, treatment = "T", analyte = "B")),
    # Analyte C: two subjects without a measurable concentration are each
    # below the mean of the positive AUCs of the others.
    Map(reference, 1:4, c(0, 0, 1, 2), "C")
  )
  checks <- checks_of(profiles)
  failed <- function(analyte) {
    checks$reference_auc_under_5pct[checks$analyte == analyte]
  }
  expect_identical(failed("A"), c(TRUE, FALSE, FALSE, FALSE))
  expect_identical(failed("B"), c(NA, FALSE, FALSE, FALSE, FALSE))
  expect_identical(failed("C"), c(TRUE, TRUE, FALSE, FALSE))
  auc <- 100 + (100 - 12.5) / log(2)
  expect_identical(checks$reason[checks$analyte == "A"][1], paste0(
    "reference AUCLST ", signif(0.049 * auc, 4), " is 4.9 % of the geometric ",
    "mean ", signif(auc, 3), " of the other subjects' reference profiles ",
    "(< 5 %); reference AUCIFO ", signif(0.049 * (auc + 12.5 / log(2)), 4),
    " is 4.9 % of the geometric mean ", signif(auc + 12.5 / log(2), 3),
    " of the other subjects' reference profiles (< 5 %)"))
  # With no AUCIFO, AUCLST judges; the mean of the others is sqrt(1 * 2).
  expect_match(checks$reason[checks$analyte == "C"][1], paste0(
    "^reference AUCLST 0 is 0 % of the geometric mean ",
    signif(sqrt(2) * auc, 3), " .*\\(< 5 %\\)$"))
  expect_identical(checks$flag, checks$reference_auc_under_5pct %in% TRUE)
  # Any AUC column may be the one judged.
  only <- checks_of(profiles, parameters = "AUCIFO")
  expect_identical(only$reference_auc_under_5pct[only$analyte == "C"],
                   c(NA, NA, FALSE, FALSE))
})

test_that("the result holds the design's columns and serves as exclude", {
  profiles <- list(
    be_profile(1, c(8, peak), period = 1, treatment = "T"),
    be_profile(1, c(0, peak), period = 2, treatment = "R"),
    be_profile(2, c(0, 100, 50, 25, 12.5), period = 1, treatment = "R"),
    be_profile(2, c(0, peak), period = 2, treatment = "T")
  )
  checks <- checks_of(profiles, flag_on = be_check_names)
  expect_named(checks, c("subject", "period", "analyte", "treatment",
                         be_check_names, "flag", "reason"))
  expect_identical(checks$flag, c(TRUE, FALSE, TRUE, FALSE))
  # By default only the grounds for exclusion set the flag.
  expect_identical(checks_of(profiles)$flag, c(TRUE, FALSE, FALSE, FALSE))
})

test_that("summary() counts subjects per finding and treatment", {
  # Subject 1 has a pre-dose level in both reference periods of a replicate
  # design, and counts once.
  profiles <- list(
    be_profile(1, c(8, peak), period = 1), be_profile(1, c(8, peak), period = 3),
    be_profile(1, c(0, peak), period = 2, treatment = "T"),
    be_profile(2, c(0, 100, 50, 25, 12.5), period = 1, treatment = "T"),
    be_profile(2, c(0, peak), period = 2),
    be_profile(2, c(0, 100, 50, 25, 12.5), period = 3, analyte = "B")
  )
  counts <- summary(checks_of(profiles))
  expect_identical(counts$analyte, c("A", "A", "B"))
  expect_identical(counts$treatment, c("R", "T", "R"))
  expect_identical(counts$subjects, c(2L, 2L, 1L))
  expect_identical(counts$predose_over_5pct, c(1L, 0L, 0L))
  expect_identical(counts$cmax_at_first_sample, c(0L, 1L, 1L))
  expect_identical(counts$reference_auc_under_5pct, c(0L, NA, NA))
  # A selection of rows is summarised; one of columns cannot be.
  checks <- checks_of(profiles)
  expect_identical(summary(checks[checks$subject == 1 & checks$treatment == "R", ])$subjects,
                   1L)
  expect_error(summary(checks_of(profiles)[, 1:3]), "lost columns",
               class = "quenfold_error")
  expect_output(print(checks_of(profiles)), "2 flagged on predose_over_5pct")
})

test_that("bad arguments are refused, naming them", {
  fit <- be_fit(list(be_profile(1, c(0, peak)), be_profile(1, c(0, peak), analyte = "B"),
                     be_profile(2, c(0, peak), treatment = "T")))
  steady <- nca(data.frame(id = 1, time = 0:4, conc = c(10, peak), trt = "R"),
                by = "id", tau = 24, carry = "trt")
  expect_snapshot(error = TRUE, {
    be_checks(fit, "subject", "period", "treatment", by = "analyte",
              reference = "X")
    be_checks(fit, "patient", "period", "treatment", by = "analyte")
    be_checks(fit, "subject", "period", by = "analyte")
    be_checks(fit, "subject", "period", "treatment")
    be_checks(fit, "subject", "period", "treatment", by = "analyte",
              parameters = "AUCINT_0_4")
    be_checks(fit, "subject", "period", "treatment", by = "analyte",
              flag_on = "carry_over")
    be_checks(steady, "id", NULL, "trt")
  })
})
