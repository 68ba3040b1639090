# Ratios between the profiles of a subject, against hand computations on
# small studies whose parameters are known by construction.

# A two-period crossover of T (100 mg) and R (50 mg): every profile is
# k * (0, 10, 6, 2) at 0, 1, 2, 4 h, so CMAX = 10 k and the linear AUCLST =
# 21 k; subject C is sampled at 8 h too, so it has a terminal phase. D's
# reference and E's test are all zeros.
crossover_profiles <- function() {
  shape <- c(0, 10, 6, 2)
  one <- function(id, period, treatment, k, time = c(0, 1, 2, 4), conc = shape) {
    data.frame(id = id, period = period, TREATMENT = treatment, time = time,
               conc = k * conc, dose = if (treatment == "T") 100 else 50)
  }
  long <- c(0, 1, 2, 4, 8)
  rbind(
    one("A", 1, "T", 1.2), one("A", 2, "R", 1.0),
    one("B", 1, "R", 1.5), one("B", 2, "T", 0.9),
    one("C", 1, "T", 2.0, long, c(shape, 0.6)),
    one("C", 2, "R", 1.6, long, c(shape, 0.6)),
    one("D", 1, "T", 1.0), one("D", 2, "R", 0),
    one("E", 1, "R", 1.0), one("E", 2, "T", 0)
  )
}

crossover_fit <- nca(crossover_profiles(), by = c("id", "period"), dose = "dose",
                     auc_method = "linear", carry = "TREATMENT",
                     units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))

# Doses every 12 h: X took three, Y two (its last is its second, of 50 mg).
# X's second interval holds only its troughs.
accumulation_fit <- local({
  samples <- data.frame(
    id = rep(c("X", "Y"), c(10, 9)),
    time = c(0, 1, 2, 4, 12, 24, 25, 26, 28, 36, 0, 1, 2, 4, 12, 13, 14, 16, 24),
    conc = c(0, 10, 8, 5, 2, 3, 14, 11, 7, 3, 0, 9, 7, 4, 2, 13, 10, 6, 2.5)
  )
  doses <- data.frame(id = c("X", "X", "X", "Y", "Y"),
                      time = c(0, 12, 24, 0, 12), amt = c(100, 100, 100, 100, 50))
  nca(samples, by = "id", doses = doses, dose = "amt", tau = 12,
      auc_method = "linear")
})

test_that("each ratio is the subject's test value over its reference value", {
  r <- compare_profiles(crossover_fit, "TREATMENT", test = "T", reference = "R",
                        parameters = c("CMAX", "AUCLST", "AUCIFO"))
  # k_T / k_R; D's reference is 0 and E's test is 0.
  expected <- data.frame(id = c("A", "B", "C", "D", "E"),
                         ratio = c(1.2, 0.6, 1.25, NA, 0),
                         period_test = c(1, 2, 1, 1, 2),
                         period_reference = c(2, 1, 2, 2, 1))
  expect_identical(r$id, expected$id)
  expect_equal(r$RACMAX, expected$ratio, tolerance = 1e-12)
  expect_equal(r$RAAUCLST, expected$ratio, tolerance = 1e-12)
  expect_equal(r$RAAUCIFO, c(NA, NA, 1.25, NA, NA), tolerance = 1e-12)
  expect_equal(r$period_test, expected$period_test)
  expect_equal(r$period_reference, expected$period_reference)
  expect_identical(unique(r$TREATMENT_test), "T")
  expect_identical(attr(r, "comparison")$across, "period")
  expect_identical(attr(r, "comparison")$pairing, "id")
})

test_that("a missing ratio says which value of which side is missing, and why", {
  r <- compare_profiles(crossover_fit, "TREATMENT", test = "T", reference = "R",
                        parameters = c("CMAX", "AUCLST", "AUCIFO"))
  reasons <- nca_reasons(crossover_fit)
  why <- function(id, period) {
    reasons$reason[reasons$id == id & reasons$period == period &
                     reasons$PPTESTCD == "AUCIFO"]
  }
  expect_identical(r$note[[1]], paste0("AUCIFO of the test and the reference: ",
                                       why("A", 1)))
  expect_identical(why("A", 1), "fewer than 3 points after Cmax")
  expect_true(is.na(r$note[[3]]))
  expect_identical(r$note[[4]], paste0(
    "CMAX and AUCLST of the reference are 0; AUCIFO of the test: ", why("D", 1),
    "; AUCIFO of the reference: ", why("D", 2)))
  expect_identical(r$note[[5]], paste0("AUCIFO of the test: ", why("E", 2),
                                       "; AUCIFO of the reference: ", why("E", 1)))
  # A subject without a reference keeps its row.
  lone <- compare_profiles(crossover_fit[-2, ], "TREATMENT", "T", "R",
                           parameters = "CMAX")
  expect_identical(lone$note[[1]], "no reference profile (TREATMENT = R)")
  expect_true(is.na(lone$RACMAX[[1]]))
})

test_that("per dose, both values are divided by their doses; F always is", {
  # T 100 mg, R 50 mg: each ratio per dose is half the plain one.
  halves <- c(0.6, 0.3, 0.625, NA, 0)
  r <- compare_profiles(crossover_fit, "TREATMENT", "T", "R",
                        parameters = c("CMAX", "AUCLST"), per_dose = TRUE)
  expect_identical(names(r)[names(r) %in% c("RACMAXD", "RAAUCLSD")],
                   c("RACMAXD", "RAAUCLSD"))
  expect_equal(r$RACMAXD, halves, tolerance = 1e-12)
  expect_equal(r$RAAUCLSD, halves, tolerance = 1e-12)
  f <- compare_profiles(crossover_fit, "TREATMENT", "T", "R",
                        parameters = c(FREL = "AUCLST", "CMAXD"))
  expect_equal(f$FREL, halves, tolerance = 1e-12)
  expect_equal(f$RACMAXD, halves, tolerance = 1e-12)
  info <- attr(f, "comparison")$ratios
  expect_identical(info$label, c("Relative Bioavailability",
                                 "Ratio Max Conc Norm by Dose"))
  expect_identical(info$computed, c(TRUE, FALSE))
})

test_that("ratios are named by their CDISC code, else plainly", {
  request <- function(code, per_dose = FALSE, accumulation = FALSE, name = "") {
    quenfold:::compared_ratio_request(code, name, per_dose, accumulation)$name
  }
  cases <- list(
    list("AUCTAU", FALSE, TRUE, "ARAUC"),
    list("AUCTAU", TRUE, TRUE, "ARAUCD"),
    list("CMAX", FALSE, TRUE, "ARCMAX"),
    list("CTROUGH", FALSE, TRUE, "ARCTROUG"),
    list("AUCIFOD", FALSE, TRUE, "ARAUCIOD"),
    list("AUCINT_0_12", FALSE, TRUE, "ARAUCINT_0_12"),
    list("AUCINT_0_12", TRUE, FALSE, "RAAUCIND_0_12"),
    list("AUCTAU", FALSE, FALSE, "RAAUCTAU"),
    list("CTROUGH", FALSE, FALSE, "RACTRGH"),
    list("AUCIFO", TRUE, FALSE, "RAAUCIOD"),
    list("AUCTAU", TRUE, FALSE, "AUCTAU_per_dose_ratio"),
    list("AUCLST", TRUE, TRUE, "AUCLST_per_dose_accumulation_ratio"),
    list("LAMZHL", FALSE, FALSE, "LAMZHL_ratio"),
    list("AUCIFPD", FALSE, FALSE, "AUCIFPD_ratio")
  )
  for (case in cases) {
    expect_identical(request(case[[1]], case[[2]], case[[3]]), case[[4]],
                     label = paste(case[1:3], collapse = ", "))
  }
  window <- quenfold:::compared_ratio_request("AUCINT_0_12", "", FALSE, FALSE)
  expect_identical(window$label, "Ratio AUC from 0 to 12")
  renamed <- quenfold:::compared_ratio_request("CMAX", "cmax_ratio", FALSE, FALSE)
  expect_identical(renamed$terminology, "sponsor")
})

test_that("the ratio codes are CDISC controlled terminology, with its labels", {
  skip_if_not_installed("sdtm.terminology")
  ct <- sdtm.terminology::ct("all")
  codes <- ct[ct$clst_code == "C85839", ]
  labels <- ct[ct$clst_code == "C85493", ]
  tests <- stats::setNames(labels$term[match(codes$code, labels$code)], codes$term)
  registry <- quenfold:::ratio_registry
  expect_true(all(registry$code %in% names(tests)))
  expect_identical(registry$label, unname(tests[registry$code]))
  # No metabolite ratio code exists: a metabolite ratio is a ratio.
  expect_false(any(c("MRAUCLST", "MRAUCIFO", "MRCMAX") %in% names(tests)))
})

test_that("an accumulation divides each pairing's last dose by its first", {
  a <- compare_profiles(accumulation_fit, "dose_number", test = "last",
                        reference = "first")
  expect_identical(names(a)[names(a) %in% c("ARAUC", "ARCMAX")], c("ARAUC", "ARCMAX"))
  expect_identical(a$dose_number_test, c(3L, 2L))
  expect_identical(a$dose_number_reference, c(1L, 1L))
  # Linear AUCTAU: X 55 then 79, Y 47.5 then 69.
  expect_equal(a$ARAUC, c(79 / 55, 69 / 47.5), tolerance = 1e-12)
  expect_equal(a$ARCMAX, c(14 / 10, 13 / 9), tolerance = 1e-12)
  # Y's last dose was 50 mg.
  d <- compare_profiles(accumulation_fit, "dose_number", test = "last",
                        reference = 1, parameters = "CMAX", per_dose = TRUE)
  expect_equal(d$ARCMAXD, c(1.4, (13 / 50) / (9 / 100)), tolerance = 1e-12)
  # A pairing whose first dose is its last has nothing to compare.
  single <- compare_profiles(accumulation_fit[-3, ], "dose_number", "last", "first",
                             parameters = "CMAX")
  expect_identical(single$note[[1]],
                   "CMAX of the test: only troughs were sampled in this dose interval")
  one <- compare_profiles(accumulation_fit[c(1, 4, 5), ], "dose_number", "last",
                          "first", parameters = "CMAX")
  expect_identical(one$note[[1]], "only one profile to compare (dose_number = 1)")
})

test_that("in the example study a missed dose makes the fourth dose the last", {
  subjects <- c("QF-01-001", "QF-01-007")
  fit <- suppressMessages(nca(
    crossover_samples[crossover_samples$USUBJID %in% subjects, ],
    time = "TIME", conc = "CONC", by = c("USUBJID", "PERIOD", "ANALYTE"),
    doses = crossover_doses[crossover_doses$USUBJID %in% subjects, ],
    dose = "DOSE", tau = 24, lloq = "LLOQ", blq = blq_rules(flag = "BLQFL"),
    carry = "TREATMENT"))
  a <- compare_profiles(fit, "dose_number", "last", "first")
  missed <- a$USUBJID == "QF-01-007" & a$PERIOD == 2 & a$ANALYTE == "PARENT"
  expect_identical(a$dose_number_test[missed], 4L)
  rows <- fit$USUBJID == "QF-01-007" & fit$PERIOD == 2 & fit$ANALYTE == "PARENT"
  auctau <- fit$AUCTAU[rows]
  expect_equal(a$ARAUC[missed], auctau[4] / auctau[1], tolerance = 1e-12)
  expect_true(all(a$dose_number_test[!missed & a$USUBJID == "QF-01-001"] == 5L))
  # Steady states of T and R pair across the period and the dose number.
  last <- ave(fit$dose_number, fit$USUBJID, fit$PERIOD, fit$ANALYTE, FUN = max)
  ss <- compare_profiles(fit[fit$dose_number == last, ], "TREATMENT", "T", "R",
                         parameters = "AUCTAU")
  expect_identical(attr(ss, "comparison")$across, c("PERIOD", "dose_number"))
  expect_false(anyNA(ss$RAAUCTAU))
})

test_that("a metabolite ratio in moles is multiplied by MW parent / MW metabolite", {
  samples <- data.frame(
    id = rep(c("A", "B"), each = 8),
    ANALYTE = rep(rep(c("PARENT", "METAB"), each = 4), 2),
    time = rep(c(0, 1, 2, 4), 4),
    conc = c(0, 10, 6, 2, 0, 4, 3, 1, 0, 20, 12, 4, 0, 5, 4, 2)
  )
  fit <- nca(samples, by = c("id", "ANALYTE"),
             units = nca_units(time = "h", conc = "ng/mL"))
  m <- compare_profiles(fit, "ANALYTE", test = "METAB", reference = "PARENT",
                        parameters = "CMAX",
                        molecular_weight = c(PARENT = 300, METAB = 350))
  expect_equal(m$RACMAX, c(4 / 10, 5 / 20) * 300 / 350, tolerance = 1e-12)
  molar <- nca(samples, by = c("id", "ANALYTE"),
               units = nca_units(time = "h", conc = "nmol/L"))
  expect_error(compare_profiles(molar, "ANALYTE", "METAB", "PARENT",
                                parameters = "CMAX",
                                molecular_weight = c(PARENT = 300, METAB = 350)),
               "concentrations are in nmol/L already")
})

test_that("two profiles on one side of a pairing are refused, naming the keys", {
  # A replicate design: T and R twice each.
  samples <- do.call(rbind, lapply(1:4, function(period) {
    data.frame(id = "A", period = period, TREATMENT = c("T", "R")[(period + 1) %% 2 + 1],
               time = c(0, 1, 2, 4), conc = c(0, 10, 6, 2) * period)
  }))
  fit <- nca(samples, by = c("id", "period"), carry = "TREATMENT")
  expect_error(compare_profiles(fit, "TREATMENT", "T", "R"),
               "No pairing of id, period has both a test \\(TREATMENT = T\\)")
  expect_error(compare_profiles(fit, "TREATMENT", "T", "R", across = "period"),
               paste("id = A has 2 test profiles \\(TREATMENT = T, period = 1;",
                     "TREATMENT = T, period = 3\\)"))
})

test_that("the geometric mean ratio and its interval are a t test's on the logs", {
  r <- compare_profiles(crossover_fit, "TREATMENT", "T", "R",
                        parameters = c("CMAX", "AUCIFO"))
  positive <- c(1.2, 0.6, 1.25)
  for (level in c(0.9, 0.95)) {
    s <- summary(r, conf_level = level)
    row <- s[s$ratio == "RACMAX", ]
    test <- stats::t.test(log(positive), conf.level = level)
    expect_equal(row$gmr, exp(unname(test$estimate)), tolerance = 1e-12)
    expect_equal(c(row$lower, row$upper), exp(as.numeric(test$conf.int)),
                 tolerance = 1e-12)
    expect_equal(row$geo_cv, sqrt(exp(var(log(positive))) - 1) * 100,
                 tolerance = 1e-12)
    # E's ratio of 0 counts in n, not in the geometric statistics.
    expect_identical(c(row$n, row$geo_n), c(4, 3))
  }
  one <- s[s$ratio == "RAAUCIFO", ]
  expect_equal(one$gmr, 1.25, tolerance = 1e-12)
  expect_true(is.na(one$lower) && is.na(one$upper))
})

test_that("summaries keep the pairings' keys apart unless pooled", {
  a <- compare_profiles(accumulation_fit, "dose_number", "last", "first")
  a$arm <- c("low", "high")
  expect_identical(nrow(summary(a)), 2L)
  by_arm <- summary(a, by = "arm")
  expect_identical(by_arm$arm, rep(c("high", "low"), each = 2))
  expect_equal(by_arm$gmr[by_arm$arm == "low" & by_arm$ratio == "ARCMAX"], 1.4,
               tolerance = 1e-12)
  m <- compare_profiles(crossover_fit, "TREATMENT", "T", "R", parameters = "CMAX")
  expect_error(summary(m, pool = "period"), "`pool` must name pairing keys")
  expect_error(summary(m, conf_level = 90), "`conf_level` must be a number between 0 and 1")
})

test_that("wrong arguments are refused, naming the argument and the problem", {
  fit <- crossover_fit
  undosed <- nca(crossover_profiles(), by = c("id", "period"), carry = "TREATMENT")
  cases <- list(
    list(quote(compare_profiles(fit, "ARM", "T", "R")),
         "`compare`: the result has no column \"ARM\""),
    list(quote(compare_profiles(fit, "CMAX", "T", "R")),
         "`compare` \"CMAX\" is a column of results"),
    list(quote(compare_profiles(fit, "TREATMENT", "X", "R")),
         "`test`: no profile has TREATMENT = X \\(it holds R, T\\)"),
    list(quote(compare_profiles(fit, "TREATMENT", "last", "R")),
         "`test` = \"last\" needs `compare` to be a key"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "T")),
         "`test` and `reference` are both \"T\""),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R", parameters = "AUCTAU")),
         "`parameters`: the result has no parameter AUCTAU"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R", parameters = "CMAXD",
                                per_dose = TRUE)),
         "CMAXD is already per dose"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R", parameters = "TMAX",
                                per_dose = TRUE)),
         "`per_dose`: TMAX does not grow with the dose"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R",
                                parameters = c(FREL = "CMAX"))),
         "FREL is a ratio of areas, not of CMAX"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R",
                                parameters = c(RACMAX = "AUCLST"))),
         "RACMAX is the code of the Ratio CMAX"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R",
                                molecular_weight = c(T = 300))),
         "`molecular_weight` must give the weights of TREATMENT = T and R"),
    list(quote(compare_profiles(fit, "TREATMENT", "T", "R", across = "id")),
         "`across` must name keys of the result other than `compare` and `subject` \\(period\\)"),
    list(quote(compare_profiles(undosed, "TREATMENT", "T", "R", parameters = "CMAX",
                                per_dose = TRUE)),
         "RACMAXD needs each profile's dose"),
    list(quote(compare_profiles(data.frame(), "TREATMENT", "T", "R")),
         "`fit` must be made by nca\\(\\)")
  )
  for (case in cases) {
    err <- expect_error(eval(case[[1]]), case[[2]])
    expect_identical(deparse(conditionCall(err)), "compare_profiles()")
  }
})

test_that("print shows the pairs, the ratios' labels and what is missing", {
  r <- compare_profiles(crossover_fit, "TREATMENT", "T", "R",
                        parameters = c("CMAX", "AUCIFO"))
  out <- capture.output(print(r, n = 2))
  expect_identical(out[[1]], "Ratios TREATMENT T / R, paired by id (period may differ)")
  expect_match(out[[3]], "^  A +1\\.200 +NA$")
  expect_true(any(out == "... and 3 more pairs"))
  expect_true(any(grepl("RACMAX: Ratio CMAX; RAAUCIFO: Ratio AUC Infinity Obs",
                        out, fixed = TRUE)))
  expect_true(any(out == "  missing: RACMAX 1, RAAUCIFO 4"))
  expect_true(any(grepl("note: AUCIFO of the test and the reference: fewer than 3",
                        out, fixed = TRUE)))
  s <- capture.output(print(summary(r)))
  expect_match(s[[2]], "ratio +n +geo_n +gmr +90% CI +geo CV%")
})

test_that("selected rows stay a comparison; without a pairing key it is a table", {
  r <- compare_profiles(crossover_fit, "TREATMENT", "T", "R", parameters = "CMAX")
  kept <- r[1:3, ]
  expect_s3_class(kept, "quenfold_comparison")
  expect_equal(summary(kept)$gmr, exp(mean(log(c(1.2, 0.6, 1.25)))),
               tolerance = 1e-12)
  plain <- r[, c("RACMAX", "note")]
  expect_identical(class(plain), "data.frame")
  expect_null(attr(plain, "comparison"))
})
