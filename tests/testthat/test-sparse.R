# nca_sparse(): the mean profile by nca()'s rules, and the standard error
# of its AUCLST against a hand computation, a plain double loop over the
# times, and PKNCA's figures stored in inst/qualification/pknca-sparse.csv, compared
# by qualify()'s OQ cases.

designs <- read_qualification("sparse-designs.csv")
design <- function(name) designs[designs$design == name, ]

# Nedelman and Jia's variance with Holder's denominator, one time pair at
# a time, from the samples alone: times up to the last positive mean, the
# dose time (0) before the first.
double_loop_se <- function(d) {
  times <- sort(unique(d$time))
  m <- vapply(times, function(t) mean(d$conc[d$time == t]), 0)
  n <- vapply(times, function(t) sum(d$time == t), 0)
  keep <- times <= max(times[m > 0])
  times <- times[keep]
  J <- length(times)
  w <- vapply(seq_len(J), function(j) {
    ((if (j < J) times[j + 1] else times[j]) - (if (j > 1) times[j - 1] else 0)) / 2
  }, 0)
  v <- 0
  for (j in seq_len(J)) for (k in seq_len(J)) {
    at_j <- d[d$time == times[j], ]
    at_k <- d[d$time == times[k], ]
    both <- intersect(at_j$subject, at_k$subject)
    r <- length(both)
    if (r == 0) next
    xj <- at_j$conc[match(both, at_j$subject)]
    xk <- at_k$conc[match(both, at_k$subject)]
    s <- sum((xj - m[j]) * (xk - m[k])) /
      ((r - 1) + (1 - r / n[j]) * (1 - r / n[k]))
    v <- v + w[j] * w[k] * r * s / (n[j] * n[k])
  }
  sqrt(v)
}

test_that("Bailer's design: mean profile, variance and df by hand", {
  d <- design("bailer")
  fit <- nca_sparse(d[c("time", "conc")])
  expect_s3_class(fit, c("quenfold_sparse", "quenfold_nca", "data.frame"))
  # Means 0, 1.2, 3.0333, 2.3, 0.8333; variances 0, 0.09, 0.49/3, 0.21, 0.19/3;
  # weights 0.25, 0.5, 0.75, 1.5, 1.
  w <- c(0.25, 0.5, 0.75, 1.5, 1)
  means <- c(0, 1.2, 9.1 / 3, 2.3, 2.5 / 3)
  s2 <- c(0, 0.09, 0.49 / 3, 0.21, 0.19 / 3)
  terms <- w^2 * s2 / 3
  expect_equal(fit$AUCLST, sum(w * means), tolerance = 1e-12)
  expect_equal(fit$CMAX, 9.1 / 3, tolerance = 1e-12)
  expect_equal(fit$TMAX, 1)
  expect_equal(fit$AUCLST_SE, sqrt(sum(terms)), tolerance = 1e-12)
  df <- sum(terms)^2 / sum(terms[-1]^2 / 2)
  expect_equal(fit$AUCLST_DF, df, tolerance = 1e-12)
  half <- stats::qt(0.975, df) * sqrt(sum(terms))
  expect_equal(c(fit$AUCLST_LCL, fit$AUCLST_UCL),
               sum(w * means) + c(-1, 1) * half, tolerance = 1e-12)
  times <- nca_sparse_times(fit)
  expect_equal(times$n, rep(3L, 5))
  expect_equal(times$sd, sqrt(s2), tolerance = 1e-12)
  # The same without the samples at the dose time: nca() starts the mean
  # profile from 0 there, a point of no variance, with the same area.
  later <- nca_sparse(d[d$time > 0, c("time", "conc")])
  expect_equal(later$AUCLST, fit$AUCLST, tolerance = 1e-12)
  expect_equal(later$AUCLST_SE, fit$AUCLST_SE, tolerance = 1e-12)
})

test_that("several samples per animal: the double loop and PKNCA agree", {
  expect_cases_pass(oq_sparse())
  fit <- nca_sparse(designs, by = "design", subject = "subject")
  loop <- vapply(fit$design, function(name) double_loop_se(design(name)), 0)
  expect_equal(fit$AUCLST_SE, unname(loop), tolerance = 1e-12)
  # Degrees of freedom: n - 1 for complete serial sampling; none outside a
  # batch design.
  by_design <- stats::setNames(fit$AUCLST_DF, fit$design)
  expect_equal(by_design[["serial"]], 2, tolerance = 1e-12)
  expect_true(is.na(by_design[["overlap"]]))
  expect_match(fit$note[fit$design == "overlap"], "no batch design")
})

test_that("a batch design's df is Satterthwaite's over its batches", {
  d <- design("batch")
  fit <- nca_sparse(d, subject = "subject")
  # Each animal's share of the area, w_j x_ij / n_j summed over its times.
  times <- sort(unique(d$time))
  w <- (c(times[-1], 6) - c(0, times[-length(times)])) / 2
  share <- w[match(d$time, times)] * d$conc / 3
  y <- tapply(share, d$subject, sum)
  batch <- ifelse(as.integer(names(y)) <= 3, 1, 2)
  part <- tapply(y, batch, function(v) length(v) * stats::var(v))
  expect_equal(fit$AUCLST_SE, sqrt(sum(part)), tolerance = 1e-12)
  expect_equal(fit$AUCLST_DF, sum(part)^2 / sum(part^2 / 2), tolerance = 1e-12)
})

test_that("standard errors that cannot be given are NA with their reason", {
  d <- design("bailer")[c("time", "conc")]
  one <- d[-c(5, 6), ]
  zeros <- transform(d, conc = 0)
  flat <- data.frame(time = rep(1:3, each = 2), conc = rep(c(2, 3, 1), each = 2))
  cases <- list(
    list(fit = nca_sparse(d, auc_method = "lin_up_log_down"), reason = "auc_method"),
    list(fit = nca_sparse(d[d$time > 0, ], route = "bolus", dose = 1),
         reason = "bolus C0"),
    list(fit = nca_sparse(one), reason = "time 0.5 has one sample"),
    list(fit = nca_sparse(zeros), reason = "no positive mean")
  )
  for (case in cases) {
    expect_true(is.na(case$fit$AUCLST_SE))
    expect_true(is.na(case$fit$AUCLST_UCL))
    expect_match(case$fit$note, case$reason, fixed = TRUE)
  }
  still <- nca_sparse(flat)
  expect_equal(still$AUCLST_SE, 0)
  expect_true(is.na(still$AUCLST_DF))
  expect_match(still$note, "no variance")
  # A time after TLST with one sample weighs nothing.
  tail <- rbind(d, data.frame(time = 8, conc = 0))
  expect_equal(nca_sparse(tail)$AUCLST_SE, nca_sparse(d)$AUCLST_SE)
})

test_that("groups are analysed at once and keep their settings", {
  d <- design("bailer")[c("time", "conc")]
  two <- rbind(cbind(d, dose = 10, sex = "F"), cbind(transform(d, conc = conc * 3),
                                                     dose = 30, sex = "F"))
  fit <- nca_sparse(two, by = c("dose", "sex"), dose = "dose")
  single <- nca_sparse(d)
  expect_equal(fit$AUCLST, single$AUCLST * c(1, 3), tolerance = 1e-12)
  expect_equal(fit$AUCLST_SE, single$AUCLST_SE * c(1, 3), tolerance = 1e-12)
  expect_equal(fit$AUCLSTD, single$AUCLST * c(1, 3) / c(10, 30), tolerance = 1e-12)
  expect_equal(nrow(nca_sparse_times(fit[2, ])), 5)
  expect_s3_class(fit[2, ], "quenfold_sparse")
  again <- update(fit, conf_level = 0.9)
  expect_equal(again$AUCLST_UCL - again$AUCLST,
               stats::qt(0.95, fit$AUCLST_DF) * fit$AUCLST_SE, tolerance = 1e-12)
  expect_equal(update(fit[2, ])$AUCLST_SE, fit$AUCLST_SE[2])
  expect_true(is.na(update(fit, auc_method = "lin_up_log_down")$AUCLST_SE[1]))
})

test_that("groups are never pooled into one summary or one mean curve", {
  d <- design("bailer")[c("time", "conc")]
  four <- do.call(rbind, lapply(c(10, 30), function(dose) {
    rbind(cbind(transform(d, conc = conc * dose), dose = dose, sex = "F"),
          cbind(transform(d, conc = conc * dose * 1.2), dose = dose, sex = "M"))
  }))
  fit <- nca_sparse(four, by = c("dose", "sex"))
  listed <- suppressMessages(summary(fit, parameters = "AUCLST"))
  expect_equal(nrow(listed), 4)
  expect_equal(listed$n, rep(1L, 4))
  expect_equal(listed$geo_mean[match(paste(fit$dose, fit$sex),
                                     paste(listed$dose, listed$sex))],
               fit$AUCLST, tolerance = 1e-12)
  expect_error(plot(fit, type = "mean", group = "sex"), "already the means")
})

test_that("PP and ADPP of pooled groups", {
  d <- cbind(design("bailer")[c("time", "conc")], PCSPEC = "PLASMA")
  fit <- nca_sparse(rbind(cbind(d, group = "LOW"), cbind(d, group = "HIGH")),
                    by = "group", carry = "PCSPEC", dose = 1,
                    units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  pp <- as_pp(fit, studyid = "TK1")
  expect_true(all(pp$USUBJID == ""))
  expect_setequal(pp$POOLID, c("LOW", "HIGH"))
  expect_true(all(pp$PPSPEC == "PLASMA"))
  se <- pp[pp$PPTESTCD == "AUCLSTSE", ]
  expect_equal(se$PPSTRESN, fit$AUCLST_SE[match(se$POOLID, fit$group)])
  expect_equal(se$PPORRESU, c("h*ng/mL", "h*ng/mL"))
  expect_true(all(nchar(pp$PPTESTCD) <= 8))
  expect_equal(pp$PPSEQ[pp$POOLID == "LOW"], seq_len(sum(pp$POOLID == "LOW")))
  adpp <- as_adpp(fit, studyid = "TK1")
  expect_true(all(c("AUCLSTSE", "AUCLSTDF", "AUCLSTLC", "AUCLSTUC") %in% adpp$PARAMCD))
  for (x in list(pp, adpp)) {
    findings <- check_cdisc(x)
    expect_true(all(findings$rule %in% "terminology"))
  }
})

test_that("nca_sparse() refuses what it cannot average", {
  d <- data.frame(group = "A", animal = c(1, 1, 2, 2), time = c(1, 1, 1, 2),
                  conc = c(1, 2, 3, 4), dose = c(1, 2, 1, 1))
  cases <- list(
    list(call = quote(nca_sparse(d, lloq = 0.1)), message = "`lloq` is not taken"),
    list(call = quote(nca_sparse(d, doses = d)), message = "`doses` is not taken"),
    list(call = quote(nca_sparse(d, foo = 1)), message = "`foo` is not an argument"),
    list(call = quote(nca_sparse(d, "time", "conc", NULL, NULL, 1)), message = "must be named"),
    list(call = quote(nca_sparse(d, conf_level = 2)), message = "conf_level"),
    list(call = quote(nca_sparse(d, by = "group", subject = "animal")),
         message = "animal 1 has two samples at time 1 (group group = A)"),
    list(call = quote(nca_sparse(d, by = "group", dose = "dose")),
         message = "Column \"dose\" must hold one value per group: group group = A"),
    list(call = quote(nca_sparse(transform(d, conc = -conc), by = "group")),
         message = "has -1 in row 1 (group group = A)"),
    list(call = quote(nca_sparse(transform(d, time = c(NA, 1, 1, 2)), by = "group")),
         message = "no finite time in row 1"),
    list(call = quote(nca_sparse(d, subject = "time")), message = "`subject` must not"),
    list(call = quote(rbind(nca_sparse(d[3:4, ]), nca_sparse(d[3:4, ]))),
         message = "do not combine"),
    list(call = quote(update(nca_sparse(d[3:4, ]), by = "group")),
         message = "needs the `data`")
  )
  for (case in cases) {
    err <- expect_error(eval(case$call), class = "quenfold_error")
    expect_match(conditionMessage(err), case$message, fixed = TRUE)
  }
})

test_that("groups and times without a concentration are told of, not lost", {
  tk <- data.frame(g = rep(c("z", "a", "m"), each = 6), time = rep(rep(1:2, each = 3), 3),
                   conc = c(rep(NA, 6), 1, 1.2, .9, .5, .6, .4, NA, NA, NA, 3, 4, 5))
  expect_message(fit <- nca_sparse(tk, by = "g"),
                 "1 group without a concentration has no row: g = z")
  expect_setequal(fit$g, c("a", "m"))
  times <- nca_sparse_times(fit)
  m <- times[times$g == "m", ]
  expect_equal(m$time, 1:2)
  expect_equal(m$n, c(0L, 3L))
  expect_equal(m$n_missing, c(3L, 0L))
  expect_true(is.na(m$mean[1]))
  expect_equal(fit$AUCLST[fit$g == "a"], 0.5 * 1.0333333333333 + 0.5 * (1.0333333333333 + 0.5),
               tolerance = 1e-12)
  expect_error(nca_sparse(transform(tk, conc = NA_real_), by = "g"),
               "no concentration in any group")
})

test_that("means that do not vary have no standard error noise", {
  # Equal samples whose means round differently from their sum.
  conc <- c(0.1 + 0.2, 0.3, 0.3, 0.7, 0.7, 0.7, 0.1 * 3, 0.3, 0.3)
  d <- data.frame(time = rep(c(0.5, 1, 2), each = 3), conc = conc)
  expect_no_warning(fit <- nca_sparse(d))
  expect_equal(fit$AUCLST_SE, 0)
  expect_true(is.na(fit$AUCLST_DF) && is.na(fit$AUCLST_LCL))
})

test_that("a single group is a pool of its own in PP", {
  fit <- nca_sparse(data.frame(time = rep(1:3, each = 2), conc = c(1, 2, 3, 4, 2, 1)),
                    units = nca_units(time = "h", conc = "ng/mL"))
  pp <- as_pp(fit, studyid = "S")
  expect_equal(unique(pp$POOLID), "POOL1")
  expect_equal(nrow(check_cdisc(pp)), 0)
})
