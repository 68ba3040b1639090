# Results cut by their dose records in separate calls combine into the
# result of one call over all of their subjects.

analyse_subjects <- function(subjects, ...) {
  s <- crossover_samples
  d <- crossover_doses
  suppressMessages(nca(s[s$USUBJID %in% subjects, ], time = "TIME", conc = "CONC",
                       by = c("USUBJID", "PERIOD", "ANALYTE"),
                       doses = d[d$USUBJID %in% subjects, ], dose = "DOSE",
                       tau = 24, lloq = "LLOQ", blq = blq_rules(flag = "BLQFL"), ...))
}

test_that("results of other subjects' dose records combine as one analysis of all", {
  ids <- unique(crossover_samples$USUBJID)
  whole <- analyse_subjects(ids)
  first <- analyse_subjects(ids[1:10])
  rest <- analyse_subjects(ids[-(1:10)])
  both <- rbind(first, rest)
  expect_identical(as.data.frame(both), as.data.frame(whole))
  expect_identical(lambda_z_points(both), lambda_z_points(whole))
  expect_identical(as_pp(both, studyid = "S"), as_pp(whole, studyid = "S"))
  # Re-run from the kept samples, each pointing at its own dose, and from
  # the data with the joined dose records.
  linear <- function(fit, ...) {
    as.data.frame(suppressMessages(update(fit, auc_method = "linear", ...)))
  }
  expect_identical(linear(both), linear(whole))
  expect_identical(linear(both, data = crossover_samples), linear(whole))
  # Parts of one result share its dose events, which are not repeated.
  again <- rbind(whole[whole$PERIOD == 2, ], whole[whole$PERIOD == 1, ])
  expect_identical(attr(again, "nca")$timeline, attr(whole, "nca")$timeline)
})

test_that("dose records cut alike or not at all is what must agree", {
  ids <- unique(crossover_samples$USUBJID)
  with_doses <- analyse_subjects(ids[1:2])
  without <- nca(crossover_samples[crossover_samples$USUBJID == ids[[3]], ],
                 time = "TIME", conc = "CONC", by = c("USUBJID", "PERIOD", "ANALYTE"))
  expect_error(rbind(with_doses, without), "different settings",
               class = "quenfold_error")
  lean <- analyse_subjects(ids[3:4], keep_samples = FALSE)
  expect_error(rbind(with_doses, lean), "with and without their samples",
               class = "quenfold_error")
})
