theoph <- datasets::Theoph
theoph$Subject <- as.character(theoph$Subject)
theoph_fit <- function(...) {
  nca(theoph, time = "Time", by = "Subject", dose = 320,
      units = nca_units(time = "h", conc = "mg/L", dose = "mg"), ...)
}

test_that("decisions give what the same choices given to nca() give", {
  fit <- theoph_fit()
  t1 <- trial_times("1")
  t5 <- trial_times("5")
  t9 <- trial_times("9")
  decisions <- rbind(
    one_decision("1", "exclude", time = t1[10]),
    # The window ends short of a sample, which stays out.
    one_decision("5", "range", start = t5[7], end = t5[10] - 0.2),
    one_decision("9", "include", time = t9[8]),
    one_decision("9", "include", time = t9[9]),
    one_decision("9", "include", time = t9[11])
  )
  reviewed <- apply_review(fit, decisions)

  marked <- theoph
  marked$drop <- marked$Subject == "1" & marked$Time == t1[10]
  marked$pick <- marked$Subject == "9" & marked$Time %in% t9[c(8, 9, 11)]
  by_hand <- nca(marked, time = "Time", by = "Subject", dose = 320,
                 units = nca_units(time = "h", conc = "mg/L", dose = "mg"),
                 lambda_z = lambda_z_control(
                   exclude = "drop", include = "pick",
                   ranges = data.frame(Subject = "5", start = t5[7], end = t5[10] - 0.2)))
  expect_identical(as.data.frame(reviewed), as.data.frame(by_hand))
  expect_equal(reviewed$LAMZMTD[reviewed$Subject %in% c("1", "5", "9")],
               c("best fit", "range", "points"))
  expect_equal(reviewed$LAMZNPT[reviewed$Subject == "5"], 3L)
  untouched <- !reviewed$Subject %in% c("1", "5", "9")
  expect_identical(reviewed$LAMZ[untouched], fit$LAMZ[untouched])
  expect_identical(review_decisions(reviewed), decisions)

  # The chosen points of subject 9 by lm(), independently of the pass.
  row9 <- theoph[theoph$Subject == "9", ][c(8, 9, 11), ]
  slope <- unname(stats::coef(stats::lm(log(conc) ~ Time, row9))[2])
  expect_equal(reviewed$LAMZ[reviewed$Subject == "9"], -slope, tolerance = 1e-12)
})

test_that("later decisions on a profile replace earlier ones, as documented", {
  t6 <- trial_times("6")
  marked <- theoph
  marked$drop <- marked$Subject == "6" & marked$Time == t6[11]
  fit <- nca(marked, time = "Time", by = "Subject", dose = 320,
             lambda_z = lambda_z_control(
               exclude = "drop",
               ranges = data.frame(Subject = "6", start = t6[6], end = t6[11])))
  rule <- nca(theoph, time = "Time", by = "Subject", dose = 320)
  six <- function(result) as.data.frame(result)[result$Subject == "6", ]
  lambda_of <- function(...) six(apply_review(fit, rbind(...)))$LAMZ

  # reset: the result's own exclusion and range end too.
  expect_identical(six(apply_review(fit, one_decision("6", "reset"))), six(rule))
  # include replaces the range; range then replaces the chosen samples.
  picked <- lambda_of(one_decision("6", "include", time = t6[8]),
                      one_decision("6", "include", time = t6[10]))
  two <- theoph[theoph$Subject == "6", ][c(8, 10), ]
  expect_equal(picked, -diff(log(two$conc)) / diff(two$Time), tolerance = 1e-12)
  ranged <- lambda_of(one_decision("6", "include", time = t6[8]),
                      one_decision("6", "range", start = t6[7], end = t6[10]))
  kept <- theoph[theoph$Subject == "6", ][7:10, ]
  expect_equal(ranged, -unname(stats::coef(stats::lm(log(conc) ~ Time, kept))[2]),
               tolerance = 1e-12)
  # include of an excluded sample brings it back; exclude after include drops it.
  back <- six(apply_review(fit, rbind(one_decision("6", "include", time = t6[11]),
                                      one_decision("6", "include", time = t6[10]))))
  expect_equal(back$LAMZMTD, "points")
  expect_equal(back$LAMZNPT, 2L)
  dropped <- six(apply_review(fit, rbind(one_decision("6", "include", time = t6[9]),
                                         one_decision("6", "include", time = t6[10]),
                                         one_decision("6", "include", time = t6[11]),
                                         one_decision("6", "exclude", time = t6[11]))))
  expect_equal(dropped$LAMZNPT, 2L)
})

test_that("decisions that name what the result lacks are refused, naming them", {
  fit <- theoph_fit()
  t1 <- trial_times("1")
  cases <- list(
    list(one_decision("99", "exclude", time = 1), "decision 1 names profile Subject = 99"),
    list(rbind(one_decision("1", "exclude", time = t1[3]),
               one_decision("1", "exclude", time = 13.5)),
         "decision 2 names the sample at 13.5 h after dose of profile Subject = 1"),
    list(one_decision("1", "drop", time = t1[3]), "has action \"drop\""),
    list(one_decision("1", "exclude", time = t1[3], reason = " "), "has no reason"),
    list(one_decision("1", "exclude"), "must give the `time`"),
    list(one_decision("1", "range", start = 10, end = 2), "start <= end"),
    list(one_decision("1", "range", start = 2), "start <= end"),
    list(one_decision("1", "exclude", time = t1[3])[c("Subject", "action", "time")],
         "no column `start`"),
    list(list(a = 1), "must be a data frame or the path"),
    list(transform(one_decision("1", "exclude"), time = "soon"), "must be a numeric vector")
  )
  for (case in cases) {
    expect_error(apply_review(fit, case[[1]]), case[[2]], class = "quenfold_error")
  }
  expect_error(apply_review(theoph, one_decision("1", "reset")), "must be a result of nca")
  expect_identical(apply_review(fit, one_decision("1", "reset")[0, ]), fit)
})

test_that("a reviewed result keeps its decisions through subsets, update() and review", {
  fit <- theoph_fit()
  t2 <- trial_times("2")
  first <- apply_review(fit, one_decision("2", "exclude", time = t2[11]))
  again <- apply_review(first, one_decision("3", "range", start = 8, end = 25))
  expect_equal(review_decisions(again)$action, c("exclude", "range"))
  both <- apply_review(fit, review_decisions(again))
  expect_identical(as.data.frame(again), as.data.frame(both))
  # update() keeps the review's choices; a subset reviewed stays a subset.
  linear <- update(again, auc_method = "linear")
  expect_identical(linear$LAMZ, again$LAMZ)
  part <- apply_review(fit[fit$Subject %in% c("2", "4"), ],
                       one_decision("2", "exclude", time = t2[11]))
  expect_equal(sort(part$Subject), c("2", "4"))
  expect_identical(part$LAMZ[part$Subject == "2"], first$LAMZ[first$Subject == "2"])
  expect_error(apply_review(fit[fit$Subject == "4", ],
                            one_decision("2", "exclude", time = t2[11])),
               "does not hold")
})

test_that("decisions match samples by time after dose on a study cut by its doses", {
  fit <- suppressMessages(crossover_fit())
  row <- which(fit$USUBJID == "QF-01-002" & fit$PERIOD == 2 &
                 fit$ANALYTE == "PARENT" & fit$dose_number == 5)
  points <- lambda_z_points(fit[row, ])
  chosen <- points$time_after_dose[points$lambda_z][1]
  keys <- as.data.frame(fit)[row, c("USUBJID", "PERIOD", "ANALYTE", "dose_number")]
  reviewed <- suppressMessages(apply_review(
    fit, cbind(keys, action = "exclude", time = chosen, start = NA, end = NA,
               reason = "outlier")))
  after <- lambda_z_points(reviewed[row, ])
  expect_true(after$lambda_z_excluded[after$time_after_dose == chosen])
  expect_equal(sum(after$lambda_z_excluded), 1)
  expect_false(identical(reviewed$LAMZ[row], fit$LAMZ[row]))
  expect_identical(reviewed$LAMZ[-row], fit$LAMZ[-row])
})

test_that("update() of a reviewed result keeps its decisions, so its code remakes it", {
  t1 <- trial_times("1")
  reviewed <- apply_review(trial_fit(), one_decision("1", "exclude", time = t1[11]))
  # The same choice given straight to nca(), with another AUC method.
  data <- datasets::Theoph
  data$out <- data$Subject == "1" & data$Time == t1[11]
  expected <- nca(data, time = "Time", conc = "conc", by = "Subject", dose = "Dose",
                  auc_method = "linear", lambda_z = lambda_z_control(exclude = "out"))
  changes <- list(list(auc_method = "linear"),
                  list(auc_method = "linear",
                       lambda_z = lambda_z_control(tolerance = 1e-4)))
  for (change in changes) {
    updated <- do.call(update, c(list(reviewed), change))
    expect_identical(updated$LAMZ, expected$LAMZ)
    expect_identical(review_decisions(updated), review_decisions(reviewed))
    remade <- run_code(review_code(updated))
    expect_identical(remade$LAMZ, expected$LAMZ)
    expect_identical(remade$AUCIFO, expected$AUCIFO)
  }
})

test_that("a reviewed result can be updated with its data, as the result before review", {
  t1 <- trial_times("1")
  reviewed <- apply_review(trial_fit(), one_decision("1", "exclude", time = t1[11]))
  again <- update(reviewed, data = datasets::Theoph)
  expect_s3_class(again, "quenfold_nca")
  fit <- suppressMessages(nca(
    crossover_samples, time = "TIME", conc = "CONC",
    by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses, dose = "DOSE",
    tau = 24, lloq = "LLOQ", blq = blq_rules(flag = "BLQFL")))
  keys <- data.frame(USUBJID = "QF-01-001", PERIOD = 1L, ANALYTE = "PARENT",
                     dose_number = 1L)
  reviewed <- suppressMessages(apply_review(
    fit, cbind(keys, action = "exclude", time = 24, start = NA, end = NA,
               reason = "late")))
  expect_s3_class(suppressMessages(update(fit, data = crossover_samples)), "quenfold_nca")
  expect_s3_class(suppressMessages(update(reviewed, data = crossover_samples)),
                  "quenfold_nca")
})

test_that("a reviewed result's choices change through decisions, not update()", {
  reviewed <- apply_review(trial_fit(), one_decision("1", "exclude", time = trial_times("1")[10]))
  for (choice in list(list(exclude = NULL), list(ranges = NULL), list(include = NULL))) {
    control <- do.call(lambda_z_control, choice)
    expect_error(update(reviewed, lambda_z = control), "change them with apply_review",
                 class = "quenfold_error")
  }
  # Other settings change; the code names the data update() was given.
  doubled <- datasets::Theoph
  doubled$conc <- 2 * doubled$conc
  again <- update(reviewed, data = doubled, lambda_z = lambda_z_control(max_points = Inf))
  expect_equal(again$AUCLST, 2 * reviewed$AUCLST, tolerance = 1e-12)
  session <- new.env(parent = globalenv())
  session$doubled <- doubled
  suppressMessages(eval(parse(text = review_code(again)), session))
  expect_identical(as.data.frame(session$fit), as.data.frame(again))
})

test_that("a subset and a reordered result keep their own decisions and order", {
  fit <- trial_fit()
  reviewed <- apply_review(fit, rbind(one_decision("1", "exclude", time = trial_times("1")[10]),
                                      one_decision("5", "reset")))
  expect_equal(review_decisions(reviewed[reviewed$Subject %in% c("5", "7"), ])$Subject, "5")
  shuffled <- fit[order(fit$LAMZ), ]
  again <- apply_review(shuffled, one_decision("1", "exclude", time = trial_times("1")[10]))
  expect_identical(as.character(again$Subject), as.character(shuffled$Subject))
  expect_error(rbind(reviewed[1:6, ], fit[7:12, ]), "reviewed differently",
               class = "quenfold_error")
})
