theoph <- datasets::Theoph
indometh <- datasets::Indometh

test_that("nca reproduces the validated Theoph figures", {
  fit <- nca(theoph, time = "Time", by = "Subject", dose = 320)
  expect_s3_class(fit, c("quenfold_nca", "data.frame"))
  expect_identical(levels(fit$Subject), levels(theoph$Subject))
  expect_identical(as.character(fit$Subject), levels(theoph$Subject))
  # Figures of a validated NCA tool on the same data and settings.
  peer <- data.frame(
    Subject = c("1", "5"),
    AUCLST = c(147.234748537004, 118.179353752805),
    AUCIFO = c(214.923631575230, 136.304731589923),
    LAMZ = c(0.0484569969657749, 0.0866188839818201),
    LAMZNPT = c(3L, 4L),
    AUMCLST = c(1499.12908516030, 1038.87998442308),
    CLFO = c(1.48890095358356, 2.34768079044188)
  )
  rows <- match(peer$Subject, fit$Subject)
  for (p in setdiff(names(peer), "Subject")) {
    expect_equal(fit[[p]][rows], peer[[p]], tolerance = 1e-10, label = p)
  }
})

test_that("nca agrees with a plain-R calculation on every Theoph subject", {
  for (method in c("lin_up_log_down", "linear")) {
    fit <- nca(theoph, time = "Time", by = "Subject", dose = 320,
               auc_method = method)
    for (i in seq_len(nrow(fit))) {
      p <- theoph[theoph$Subject == fit$Subject[i], ]
      t <- p$Time
      c <- p$conc
      log_down <- method == "lin_up_log_down"
      ref <- reference_lambda_z(t, c)
      tlast <- max(t[c > 0])
      upto <- t <= tlast
      auclst <- reference_auc(t[upto], c[upto], log_down)
      aumclst <- reference_auc(t[upto], c[upto], log_down, moment = TRUE)
      clst <- c[t == tlast]
      expected <- c(
        CMAX = max(c), TMAX = t[which.max(c)], AUCLST = auclst,
        AUMCLST = aumclst, LAMZ = ref$lambda, LAMZNPT = ref$n,
        R2ADJ = ref$adj_r2, AUCIFO = auclst + clst / ref$lambda,
        AUCIFP = auclst + exp(ref$intercept - ref$lambda * tlast) / ref$lambda,
        AUMCIFO = aumclst + clst * tlast / ref$lambda + clst / ref$lambda^2,
        CLFO = 320 / (auclst + clst / ref$lambda),
        VZFO = 320 / (ref$lambda * (auclst + clst / ref$lambda))
      )
      got <- vapply(names(expected), function(p) as.numeric(fit[[p]][i]), 0)
      expect_equal(got, expected, tolerance = 1e-9,
                   label = paste(method, "subject", fit$Subject[i]))
    }
  }
})

test_that("a bolus back-extrapolates C0 and keeps the Cmax sample", {
  fit <- nca(indometh, by = "Subject", dose = 25, route = "bolus",
             auc_method = "linear")
  s1 <- fit[fit$Subject == "1", ]
  # Figures of a validated NCA tool for subject 1.
  expect_equal(s1$C0, 2.3936170212766, tolerance = 1e-10)
  expect_equal(s1$AUCLST, 2.04045212765957, tolerance = 1e-10)
  expect_equal(s1$AUCIFO, 2.356267234094, tolerance = 1e-10)
  expect_equal(s1$AUCPBEO, 20.6556421367339, tolerance = 1e-10)
  expect_equal(s1$VSSO, 35.0889819320672, tolerance = 1e-10)
  p <- indometh[indometh$Subject == "1", ]
  expect_equal(s1$C0, p$conc[1] * (p$conc[1] / p$conc[2])^(
    p$time[1] / (p$time[2] - p$time[1])), tolerance = 1e-12)
  expect_true(all(c("MRTIBIFO", "CLO", "VZO", "VSSP") %in% names(fit)))
  expect_false(any(c("MRTICIFO", "MRTIVIFO") %in% names(fit)))
  expect_false(any(c("MRTEVIFO", "CLFO") %in% names(fit)))
  # A rising start gives no back-extrapolation: C0 is the first concentration.
  rising <- data.frame(time = c(1, 2, 4, 8), conc = c(5, 6, 3, 1))
  expect_identical(nca(rising, route = "bolus")$C0, 5)
  include <- nca(rising, route = "bolus")
  exclude <- nca(rising, route = "bolus",
                 lambda_z = lambda_z_control(exclude_cmax = TRUE))
  expect_identical(include$LAMZNPT, 3L)
  expect_identical(exclude$note, "fewer than 3 points after Cmax")
})

test_that("an infusion subtracts half the duration from MRT and fits after its end", {
  fit <- nca(indometh, by = "Subject", dose = 25, route = "infusion",
             duration = 0.25)
  s2 <- fit[fit$Subject == "2", ]
  expect_equal(s2$AUCLST, 2.88914359955292, tolerance = 1e-10)
  expect_equal(s2$AUCIFO, 3.15379886868934, tolerance = 1e-10)
  expect_equal(s2$MRTICIFO, 2.85586043346388, tolerance = 1e-10)
  expect_equal(s2$VSSO, 22.6382574822433, tolerance = 1e-10)
  expect_equal(fit$MRTICIFO, fit$AUMCIFO / fit$AUCIFO - 0.125)
  expect_false("MRTIBIFO" %in% names(fit))
  late <- nca(indometh, by = "Subject", dose = 25, route = "infusion",
              duration = 5)
  expect_true(all(late$LAMZLL >= 5))
})

test_that("profiles without a terminal phase get NA and a note", {
  d <- data.frame(
    id = rep(c("ok", "zero", "short", "rising", "flat"), each = 5),
    time = rep(c(0, 1, 2, 4, 8), 5),
    conc = c(0, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0, 8, 9, 3, 0, 0, 1, 2, 4, 5,
             0, 5, 4, 4, 4)
  )
  fit <- nca(d, by = "id")
  notes <- stats::setNames(fit$note, fit$id)
  expect_identical(unname(notes[c("ok", "zero", "short", "rising", "flat")]),
                   c(NA, "no positive concentration",
                     "fewer than 3 points after Cmax",
                     "fewer than 3 points after Cmax",
                     "no terminal window with a positive lambda_z"))
  bad <- fit$id != "ok"
  expect_true(all(is.na(fit$LAMZ[bad]) & is.na(fit$AUCIFO[bad])))
  # A profile of zeros has zero areas and no peak.
  zero <- fit[fit$id == "zero", ]
  expect_identical(c(zero$AUCLST, zero$AUCALL, zero$CMAX), c(0, 0, 0))
  expect_identical(c(zero$TMAX, zero$TLST, zero$CLST), rep(NA_real_, 3))
  expect_equal(fit$AUCLST[fit$id == "short"], 4 + 8.5 + 12 / log(3),
               tolerance = 1e-12)
})

test_that("missing concentrations are dropped and counted", {
  d <- data.frame(time = c(0, 1, 2, 4, 8, 12), conc = c(0, 10, NA, 5, 2, 1))
  fit <- nca(d)
  expect_identical(fit$n_missing, 1L)
  expect_identical(fit$n_obs, 5L)
  expect_equal(fit$AUCLST, reference_auc(d$time[-3], d$conc[-3]),
               tolerance = 1e-12)
})

test_that("partial windows use the observed samples and extrapolate only past the last one", {
  # Ending positive: past the last sample the terminal phase takes over.
  d <- data.frame(time = c(0, 1, 2, 4, 8, 12),
                  conc = c(0, 10, 8, 5, 2.5, 1.25))
  windows <- data.frame(start = c(0, 4, 10, 13), end = c(2, 16, 30, 20))
  fit <- nca(d, partial = windows)
  lambda <- fit$LAMZ
  expect_equal(lambda, log(2) / 4, tolerance = 1e-12)
  tail_area <- function(a, b) 1.25 * (exp(-lambda * (a - 12)) -
                                        exp(-lambda * (b - 12))) / lambda
  expect_equal(fit$AUCINT_0_2, 5 + 2 / log(1.25), tolerance = 1e-12)
  expect_equal(fit$AUCINT_4_16,
               reference_auc(c(4, 8, 12), c(5, 2.5, 1.25)) + tail_area(12, 16),
               tolerance = 1e-12)
  expect_equal(fit$AUCINT_10_30,
               partial_auc(d$time, d$conc, 10, 12) + tail_area(12, 30),
               tolerance = 1e-12)
  expect_equal(fit$AUCINT_13_20, tail_area(13, 20), tolerance = 1e-12)

  # Trailing zeros are observed: the curve falls linearly to them and stays
  # at 0 after the last one, with or without a terminal phase.
  zeros <- data.frame(time = c(0, 1, 2, 4, 8, 12, 24, 36),
                      conc = c(0, 10, 8, 5, 2.5, 1.25, 0, 0))
  fit <- nca(zeros, partial = data.frame(start = c(4, 12, 30), end = c(16, 40, 48)))
  expect_equal(fit$AUCALL, fit$AUCLST + 1.25 * 12 / 2, tolerance = 1e-12)
  expect_equal(fit$AUCINT_4_16,
               reference_auc(c(4, 8, 12), c(5, 2.5, 1.25)) +
                 (1.25 + 1.25 * 8 / 12) / 2 * 4,
               tolerance = 1e-12)
  expect_equal(fit$AUCINT_12_40, 1.25 * 12 / 2, tolerance = 1e-12)
  expect_identical(fit$AUCINT_30_48, 0)
  single <- nca(data.frame(time = c(0, 2, 4, 6), conc = c(0, 0.1, 0.05, 0)),
                partial = data.frame(start = 0, end = 6))
  expect_identical(single$LAMZ, NA_real_)
  expect_equal(single$AUCINT_0_6, 0.1 + 0.05 * 2 / log(2) + 0.05,
               tolerance = 1e-12)
})

test_that("a dose column gives per-profile doses and dose-normalised figures", {
  d <- rbind(data.frame(id = 1, time = c(0, 1, 2, 4, 8), dose = 100,
                        conc = c(0, 10, 8, 4, 2)),
             data.frame(id = 2, time = c(0, 1, 2, 4, 8), dose = 200,
                        conc = c(0, 20, 16, 8, 4)))
  fit <- nca(d, by = "id", dose = "dose")
  expect_equal(fit$CLFO[1], fit$CLFO[2], tolerance = 1e-12)
  expect_equal(fit$CMAXD, c(0.1, 0.1))
  expect_equal(fit$AUCIFOD, fit$AUCIFO / c(100, 200))
  expect_false("CLFO" %in% names(nca(d, by = "id")))
})

test_that("several by columns identify the profiles", {
  d <- expand.grid(time = c(0, 1, 2, 4, 8), period = 1:2, id = c("b", "a"),
                   stringsAsFactors = FALSE)
  d$conc <- with(d, ifelse(time == 0, 0, 10 * period * exp(-0.2 * time)))
  fit <- nca(d, by = c("id", "period"))
  expect_identical(names(fit)[1:2], c("id", "period"))
  expect_identical(as.character(fit$id), c("a", "a", "b", "b"))
  expect_identical(fit$period, c(1L, 2L, 1L, 2L))
  expect_equal(fit$LAMZ, rep(0.2, 4), tolerance = 1e-12)
})

test_that("nca does not modify its input and ignores row order", {
  d <- theoph
  copy <- d
  fit <- nca(d, time = "Time", by = "Subject", dose = 320)
  expect_identical(d, copy)
  set.seed(3)
  shuffled <- d[sample(nrow(d)), ]
  expect_identical(
    as.data.frame(nca(shuffled, time = "Time", by = "Subject", dose = 320)),
    as.data.frame(fit))
})

test_that("the selection settings change which points are fitted", {
  p <- theoph[theoph$Subject == "6", ]
  default <- nca(p, time = "Time")
  expect_identical(default$LAMZNPT, 7L)
  capped <- nca(p, time = "Time", lambda_z = lambda_z_control(max_points = 4))
  expect_identical(capped$LAMZNPT, 3L)
  late <- nca(p, time = "Time", lambda_z = lambda_z_control(start_after = 8))
  expect_true(late$LAMZLL > 8)
  weighted <- nca(p, time = "Time",
                  lambda_z = lambda_z_control(weighting = "1/c^2"))
  expect_false(identical(weighted$LAMZ, default$LAMZ))
})

test_that("parallel = TRUE runs the threaded pass and says once that it is deprecated", {
  serial <- nca(theoph, time = "Time", by = "Subject", dose = 320)
  local_state <- asNamespace("quenfold")$package_state
  told <- local_state$told_parallel
  on.exit(local_state$told_parallel <- told)
  local_state$told_parallel <- NULL
  expect_message(first <- nca(theoph, time = "Time", by = "Subject", dose = 320,
                              parallel = TRUE),
                 "deprecated.*threads =.*nca_partitioned")
  expect_identical(as.data.frame(first), as.data.frame(serial))
  # Said once a session; a stored result made with it re-runs without
  # future workers.
  expect_no_message(again <- update(first, auc_method = "linear"))
  expect_identical(as.data.frame(again),
                   as.data.frame(update(serial, auc_method = "linear")))
  # Threads asked for beside it are kept; otherwise every core is used.
  two <- nca(theoph, time = "Time", by = "Subject", parallel = TRUE, threads = 2)
  expect_identical(attr(two, "nca")$threads, 2L)
  expect_identical(attr(first, "nca")$threads, as.integer(parallel::detectCores()))
})

test_that("profiles stay aligned across analysis blocks", {
  t <- c(0, 1, 2, 4, 8, 12)
  base <- c(0, 10, 8, 4, 2, 1)
  n <- 2501
  d <- data.frame(id = rep(seq_len(n), each = length(t)), time = t,
                  conc = as.vector(outer(base, seq_len(n))))
  d$conc[d$id == 1700 & d$time == 12] <- NA
  fit <- nca(d, by = "id")
  expect_identical(fit$id, seq_len(n))
  expect_equal(fit$CMAX, 10 * seq_len(n))
  expect_equal(fit$AUCLST[-1700] / seq_len(n)[-1700],
               rep(fit$AUCLST[1], n - 1), tolerance = 1e-12)
  expect_identical(fit$n_missing[1699:1701], c(0L, 1L, 0L))
  expect_identical(fit$TLST[1699:1701], c(12, 8, 12))
})

test_that("samples before the dose are pre-dose and the curve starts at the dose", {
  post <- data.frame(time = c(0.5, 1, 2, 4, 8), conc = c(4, 6, 5, 3, 1))
  predose <- rbind(data.frame(time = -0.25, conc = 0.3), post)
  ev <- nca(predose)
  expect_identical(ev$n_predose, 1L)
  expect_equal(ev$AUCLST, reference_auc(c(0, post$time), c(0, post$conc)),
               tolerance = 1e-12)
  shared <- setdiff(names(ev), "n_predose")
  expect_identical(as.data.frame(ev)[shared], as.data.frame(nca(post))[shared])

  # A bolus: C0 from the first two samples, whether the pre-dose sample is
  # at a negative time or a zero at dose time.
  falling <- data.frame(time = c(0.5, 1, 2, 4), conc = c(8, 6, 3, 1))
  c0 <- 8 * (8 / 6)
  expected_auc <- (c0 - 8) * 0.5 / log(c0 / 8) +
    reference_auc(falling$time, falling$conc)
  for (extra in list(data.frame(time = -0.25, conc = 0.4),
                     data.frame(time = 0, conc = 0))) {
    bolus <- nca(rbind(extra, falling), route = "bolus")
    expect_equal(bolus$C0, c0, tolerance = 1e-12)
    expect_equal(bolus$AUCLST, expected_auc, tolerance = 1e-12)
    expect_equal(bolus$AUCPBEO, (c0 - 8) * 0.5 / log(c0 / 8) / bolus$AUCIFO * 100,
                 tolerance = 1e-12)
    expect_identical(bolus$n_predose, 1L)
  }
  # Under log_after_tmax the fall from C0 is logarithmic too.
  expect_equal(nca(falling, route = "bolus", auc_method = "log_after_tmax")$AUCLST,
               expected_auc, tolerance = 1e-12)
})

test_that("dose_time puts every time after the dose", {
  day7 <- data.frame(time = 168 + c(0, 1, 2, 4, 8, 12),
                     conc = c(2, 10, 8, 5, 3, 2))
  shifted <- transform(day7, time = time - 168)
  fit <- nca(day7, dose_time = 168, tau = 12, partial = data.frame(start = 0, end = 4))
  expect_identical(as.data.frame(fit), as.data.frame(
    nca(shifted, tau = 12, partial = data.frame(start = 0, end = 4))))
  expect_identical(c(fit$TMAX, fit$TLST, fit$LAMZUL), c(1, 12, 12))
  by_column <- nca(transform(day7, dosed = 168), dose_time = "dosed", tau = 12)
  expect_identical(by_column$AUCTAU, fit$AUCTAU)
})

test_that("a steady state reports the dosing interval with the conventions of validated tools", {
  t <- c(0, 1, 2, 4, 8, 12)
  c <- c(2, 10, 8, 5, 3, 2)
  fit <- nca(data.frame(time = t, conc = c), tau = 12, dose = 100)
  auctau <- reference_auc(t, c)
  aumctau <- reference_auc(t, c, moment = TRUE)
  expect_equal(fit$AUCTAU, auctau, tolerance = 1e-12)
  expect_equal(fit$AUMCTAU, aumctau, tolerance = 1e-12)
  expect_identical(c(fit$CMIN, fit$TMIN, fit$CTROUGH), c(2, 0, 2))
  cavg <- auctau / 12
  expect_equal(c(fit$CAVG, fit$FLUCP, fit$SWING, fit$SWINGTAU),
               c(cavg, 100 * 8 / cavg, 4, 4), tolerance = 1e-12)
  expect_equal(fit$CLFTAU, 100 / auctau, tolerance = 1e-12)
  expect_equal(fit$VZFTAU, 100 / (fit$LAMZ * auctau), tolerance = 1e-12)
  expect_equal(fit$AILAMZ, 1 / (1 - exp(-fit$LAMZ * 12)), tolerance = 1e-12)
  expect_equal(fit$MRTEVIFO, (aumctau + 12 * (fit$AUCIFO - auctau)) / auctau,
               tolerance = 1e-12)
  expect_false(any(c("CLFO", "VZFO") %in% names(fit)))

  # Without a sample at dose time the interval starts at its smallest
  # concentration; without one at tau, CTROUGH and the area extrapolate.
  late <- nca(data.frame(time = t[-1], conc = c[-1]), tau = 12)
  expect_equal(late$AUCTAU, auctau, tolerance = 1e-12)
  short <- nca(data.frame(time = t[-6], conc = c[-6]), tau = 12)
  lambda <- short$LAMZ
  expect_equal(short$CTROUGH, 3 * exp(-lambda * 4), tolerance = 1e-12)
  expect_equal(short$AUCTAU, reference_auc(t[-6], c[-6]) +
                 3 * (1 - exp(-lambda * 4)) / lambda, tolerance = 1e-12)

  # A zero denominator gives NA and says so.
  trough <- nca(data.frame(time = t, conc = replace(c, 1, 0)), tau = 12)
  expect_identical(trough$SWING, NA_real_)
  expect_match(trough$note, "CMIN is 0")
})

test_that("dose, route and duration may come from columns, one value per profile", {
  iv <- data.frame(id = "iv", time = c(0.25, 0.5, 1, 2, 4, 8),
                   conc = c(9, 7, 5, 3, 1.5, 0.4))
  oral <- data.frame(id = "oral", time = c(0, 0.5, 1, 2, 4, 8),
                     conc = c(0, 3, 5, 4, 2, 0.6))
  both <- rbind(transform(iv, route = "bolus"), transform(oral, route = "extravascular"))
  both$dose <- NA
  both$dose[c(2, 7)] <- 100
  fit <- nca(both, by = "id", dose = "dose", route = "route")
  alone_iv <- nca(iv, dose = 100, route = "bolus")
  alone_oral <- nca(oral, dose = 100)
  expect_identical(fit$AUCIFO, c(alone_iv$AUCIFO, alone_oral$AUCIFO))
  for (p in c("CLO", "VSSO", "C0", "MRTIBIFO")) {
    expect_identical(fit[[p]], c(alone_iv[[p]], NA), label = p)
  }
  for (p in c("CLFO", "MRTEVIFO")) {
    expect_identical(fit[[p]], c(NA, alone_oral[[p]]), label = p)
  }
  no_dose <- both
  no_dose$dose[2] <- NA
  fit <- nca(no_dose, by = "id", dose = "dose", route = "route")
  expect_identical(fit$CLO, c(NA_real_, NA))
  expect_identical(fit$note, c("no dose", NA))
  expect_identical(fit$CLFO[2], alone_oral$CLFO)
})

test_that("a repeated time is refused only between samples with a concentration", {
  d <- data.frame(time = c(0, 1, 1, 2, 4), conc = c(0, 5, NA, 3, 1))
  fit <- nca(d)
  expect_identical(c(fit$n_obs, fit$n_missing), c(4L, 1L))
})

test_that("a sample within the time tolerance of the dose is at the dose", {
  noisy <- data.frame(time = c(0.1 + 0.2, 1, 2, 4), conc = c(10, 8, 4, 2))
  exact <- transform(noisy, time = c(0.3, 1, 2, 4))
  for (route in c("bolus", "extravascular")) {
    a <- nca(noisy, route = route, dose_time = 0.3, tau = 3.7)
    b <- nca(exact, route = route, dose_time = 0.3, tau = 3.7)
    expect_identical(as.data.frame(a), as.data.frame(b), label = route)
  }
  expect_identical(lambda_z_points(nca(noisy, dose_time = 0.3))$time_after_dose[1], 0)
})

test_that("a call with the arguments of the call before still reads its own data", {
  one <- data.frame(time = c(0, 1, 2, 4, 8), conc = c(0, 4, 3, 2, 1))
  fit <- nca(one, dose = 100)
  # Same arguments, same columns: the data are still checked and read.
  expect_error(nca(one[0, ], dose = 100), "`data` has no rows.", fixed = TRUE)
  doubled <- transform(one, conc = 2 * conc)
  expect_equal(nca(doubled, dose = 100)$AUCLST, 2 * fit$AUCLST,
               tolerance = 1e-14)
  # A unit named by a column is read from each call's data.
  timed <- transform(one, unit = "h")
  expect_identical(nca_units(nca(timed, units = nca_units(time = "unit")))$unit[
    nca_units(fit)$PPTESTCD == "TMAX"], "h")
  timed$unit <- "min"
  expect_identical(nca_units(nca(timed, units = nca_units(time = "unit")))$unit[
    nca_units(fit)$PPTESTCD == "TMAX"], "min")
  # Even when the column's unit is its own name.
  timed$unit <- "unit"
  nca(timed, units = nca_units(time = "unit"))
  timed$unit <- "min"
  expect_identical(nca_units(nca(timed, units = nca_units(time = "unit")))$unit[
    nca_units(fit)$PPTESTCD == "TMAX"], "min")
  timed$unit <- rep(c("min", "h"), length.out = nrow(timed))
  expect_error(nca(timed, units = nca_units(time = "unit")), "holds 2 units",
               fixed = TRUE)
  # A dose of -0 is not the dose 0 of the call before: its sign stays.
  expect_identical(1 / attr(nca(one, dose = 0), "nca")$dose$value, Inf)
  expect_identical(1 / attr(nca(one, dose = -0), "nca")$dose$value, -Inf)
})
