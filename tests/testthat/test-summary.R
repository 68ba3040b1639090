test_that("summary never fails on groups where a parameter has no value, and keeps NA groups", {
  day1 <- data.frame(day = 1, time = c(0, 1, 2, 4, 8, 12),
                     conc = c(0, 8.1, 6.9, 4.6, 2.1, 0.95))
  day7 <- data.frame(day = 7, time = 144 + c(0, 1, 2, 4, 8, 12),
                     conc = c(1.1, 9.2, 8.0, 5.5, 2.6, 1.2))
  study <- rbind(day1, day7)
  study$dosed <- ifelse(study$day == 1, 0, 144)
  study$interval <- ifelse(study$day == 1, NA, 12)
  fit <- nca(study, by = "day", dose = 100, dose_time = "dosed", tau = "interval")
  s <- summary(fit, by = "day")
  row <- function(day, code) s[s$day == day & s$parameter == code, ]
  expect_identical(row(1, "AUCTAU")$n, 0)
  expect_true(all(is.na(unlist(row(1, "AUCTAU")[c("geo_mean", "geo_cv")]))))
  expect_identical(row(7, "CLFO")$n, 0)
  expect_equal(row(7, "AUCTAU")$geo_mean, fit$AUCTAU[2], tolerance = 1e-14)

  fit$arm <- c(NA, "A")
  by_arm <- summary(fit, by = "arm", parameters = "CMAX")
  expect_identical(by_arm$arm, c("A", NA))
  expect_identical(by_arm$n, c(1, 1))
  expect_equal(by_arm$geo_mean, c(9.2, 8.1), tolerance = 1e-14)
})

test_that("geometric statistics leave out zeros and say so", {
  theoph <- datasets::Theoph
  missed <- data.frame(Subject = "13", Time = c(0, 1, 2, 4, 8), conc = 0)
  theoph$Subject <- as.character(theoph$Subject)
  fit <- nca(rbind(theoph[c("Subject", "Time", "conc")], missed), time = "Time",
             by = "Subject")
  s <- summary(fit, parameters = c("AUCLST", "CMAX"))
  auc <- s[s$parameter == "AUCLST", ]
  positive <- fit$AUCLST[fit$AUCLST > 0]
  expect_identical(c(auc$n, auc$geo_n), c(13, 12))
  expect_equal(auc$geo_mean, exp(mean(log(positive))), tolerance = 1e-14)
  expect_output(print(s), "geo_n")
  expect_match(format(s, style = "report")[["AUCLST"]],
               "\\[1 of 13 not positive, left out\\]")
  whole <- summary(fit[fit$Subject != "13", ], parameters = "AUCLST")
  expect_false(grepl("geo_n", paste(capture.output(print(whole)), collapse = "\n")))
})

test_that("summary groups may not take the name of a summary column", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  fit$n <- 1
  expect_error(summary(fit, by = "n"), "name of a column of the summary")
})
