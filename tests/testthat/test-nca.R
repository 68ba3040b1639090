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
  expect_true(all(c("MRTIVIFO", "CLO", "VZO", "VSSP") %in% names(fit)))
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
  expect_equal(s2$MRTIVIFO, 2.85586043346388, tolerance = 1e-10)
  expect_equal(s2$VSSO, 22.6382574822433, tolerance = 1e-10)
  expect_equal(fit$MRTIVIFO, fit$AUMCIFO / fit$AUCIFO - 0.125)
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
  expect_identical(fit$AUCLST[fit$id == "zero"], NA_real_)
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

test_that("AUCALL includes trailing zeros and partial windows extrapolate past TLST", {
  d <- data.frame(time = c(0, 1, 2, 4, 8, 12, 24),
                  conc = c(0, 10, 8, 5, 2.5, 1.25, 0))
  windows <- data.frame(start = c(0, 4, 10, 13), end = c(2, 16, 30, 20))
  fit <- nca(d, partial = windows)
  expect_equal(fit$AUCALL, fit$AUCLST + 1.25 * 12 / 2, tolerance = 1e-12)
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
  expect_identical(nca(shuffled, time = "Time", by = "Subject", dose = 320),
                   fit)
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

test_that("a parallel run on future workers equals the serial run", {
  skip_if_not_installed("future.apply")
  serial <- nca(theoph, time = "Time", by = "Subject", dose = 320)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old))
  expect_identical(nca(theoph, time = "Time", by = "Subject", dose = 320,
                       parallel = TRUE), serial)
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
