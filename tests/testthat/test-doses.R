# A timeline of doses: samples cut into one profile per dose.

# One compartment, first-order absorption: the sum of every earlier dose.
oral <- function(t, doses, amount = 100, ka = 1.2, k = 0.12) {
  vapply(t, function(ti) {
    after <- ti - doses[doses <= ti]
    sum(amount * ka / (ka - k) * (exp(-k * after) - exp(-ka * after)))
  }, numeric(1))
}

# Three daily doses, sampled before the first, across each day and into the
# tail after the last; the samples at 24 and 48 h end one interval and start
# the next.
dose_times <- c(0, 24, 48)
sample_times <- c(-0.5, 0.5, 1, 2, 4, 8, 12, 24, 25, 26, 28, 32, 36, 48, 48.5,
                  49, 50, 52, 56, 60, 72, 96)
timeline <- data.frame(
  ID = rep(c("a", "b"), each = length(sample_times)),
  TIME = rep(sample_times, 2),
  DV = c(oral(sample_times, dose_times), oral(sample_times, dose_times, 80))
)
timeline$DV[timeline$TIME < 0] <- 0
dose_records <- data.frame(ID = rep(c("a", "b"), each = 3),
                           TIME = rep(dose_times, 2), AMT = rep(c(100, 80), each = 3))

# The same study split by hand, as it was analysed before dose records: one
# profile per dose, the sample at a dose time copied into the interval it
# ends, the dose time and steady state in columns.
hand_split <- function(samples, doses) {
  parts <- lapply(seq_len(nrow(doses)), function(i) {
    subject <- doses$ID[[i]]
    own <- doses$TIME[doses$ID == subject]
    number <- match(doses$TIME[[i]], own)
    start <- if (number == 1) -Inf else own[[number]]
    end <- if (number == length(own)) Inf else own[[number + 1]]
    rows <- samples$ID == subject & samples$TIME >= start & samples$TIME <= end
    cbind(samples[rows, ], dose_number = number, dosed = doses$TIME[[i]],
          AMT = doses$AMT[[i]], steady = number > 1)
  })
  do.call(rbind, parts)
}

test_that("a dose timeline gives the numbers of the same study split by hand", {
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records, dose = "AMT", tau = 24)
  by_hand <- nca(hand_split(timeline, dose_records), time = "TIME", conc = "DV",
                 by = c("ID", "dose_number"), dose = "AMT", dose_time = "dosed",
                 tau = 24, steady_state = "steady")
  expect_identical(fit$dose_number, rep(1:3, 2))
  expect_identical(fit$dose_time, rep(dose_times, 2))
  interrupted <- fit$dose_number < 3
  for (code in setdiff(nca_parameters()$PPTESTCD, "LAMZMTD")) {
    if (is.null(fit[[code]])) next
    expected <- by_hand[[code]]
    if ("uninterrupted" %in% parameter_needs(code)) expected[interrupted] <- NA
    expect_equal(fit[[code]], expected, tolerance = 1e-12, label = code)
  }
  expect_identical(fit$n_obs, by_hand$n_obs)
})

test_that("each interval ends at the next dose and the last keeps its tail", {
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records, dose = "AMT", tau = 24)
  a <- fit[fit$ID == "a", ]
  truth <- function(t) oral(t, dose_times)
  # Every interval holds its own samples, the one at the next dose its CTROUGH.
  expect_identical(a$n_obs, c(7L, 7L, 9L))
  expect_identical(a$n_predose, c(1L, 0L, 0L))
  expect_equal(a$CTROUGH[1:2], truth(c(24, 48)), tolerance = 1e-12)
  expect_equal(a$CMIN[2:3], truth(c(24, 48)), tolerance = 1e-12)
  expect_equal(a$TLST, c(24, 24, 48))
  points <- lambda_z_points(fit)
  at_24 <- points[points$ID == "a" & points$time == 24, ]
  expect_identical(at_24$dose_number, 1:2)
  expect_identical(at_24$time_after_dose, c(24, 0))
})

test_that("a sample after the next dose never enters the interval before it", {
  # Day 1 ends without a trough: CTROUGH comes from its terminal phase, not
  # from a line to the sample drawn after the second dose.
  samples <- timeline[timeline$ID == "a" & timeline$TIME != 24, ]
  fit <- nca(samples, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records[1:3, ], dose = "AMT", tau = 24)
  first <- fit[1, ]
  expect_identical(first$n_obs, 6L)
  expected <- first$CLST * exp(-first$LAMZ * (24 - first$TLST))
  expect_equal(first$CTROUGH, expected, tolerance = 1e-12)
})

test_that("a pre-dose window takes a trough drawn early as drawn at the dose", {
  samples <- data.frame(ID = 1, TIME = c(0, 1, 2, 4, 8, 23.9, 25, 26, 30, 48),
                        DV = c(0, 6, 8, 6, 4, 2, 8, 9, 6, 2))
  doses <- data.frame(ID = 1, TIME = c(0, 24), AMT = 10)
  plain <- nca(samples, time = "TIME", conc = "DV", by = "ID", doses = doses,
               dose = "AMT", tau = 24)
  windowed <- nca(samples, time = "TIME", conc = "DV", by = "ID", doses = doses,
                  dose = "AMT", tau = 24, dosing = dosing_rules(predose_window = 0.25))
  at_dose <- nca(transform(samples, TIME = replace(TIME, TIME == 23.9, 24)),
                 time = "TIME", conc = "DV", by = "ID", doses = doses,
                 dose = "AMT", tau = 24)
  # Without the window the day-1 CTROUGH is extrapolated past 23.9 h, and the
  # second dose has no trough; with it, both read the trough at 24 h.
  expect_false(isTRUE(all.equal(plain$CTROUGH[1], 2)))
  for (code in c("CTROUGH", "AUCTAU", "CMIN", "CMAX", "AUCLST")) {
    expect_equal(windowed[[code]], at_dose[[code]], label = code)
  }
  points <- lambda_z_points(windowed)
  moved <- points[points$time_drawn %in% 23.9, ]
  expect_identical(moved$time, c(24, 24))
  expect_identical(moved$time_after_dose, c(24, 0))
})

test_that("steady state follows the dose history unless the user says otherwise", {
  # Before dose records, `tau` forced the steady-state rule on a first dose.
  d <- data.frame(time = c(-0.5, 0.5, 1, 2, 4, 8, 12, 24),
                  conc = c(0, 5, 8, 9, 7, 4, 2, 0.5))
  single <- nca(d, dose = 100, tau = 24, steady_state = FALSE)
  steady <- nca(d, dose = 100, tau = 24)
  # C0 = 0 after a single dose, the interval's minimum at steady state.
  lin_log <- function(c0) {
    c0 * 0 + (c0 + 5) / 2 * 0.5 + (5 + 8) / 2 * 0.5 + (8 + 9) / 2 +
      (9 - 7) * 2 / log(9 / 7) + (7 - 4) * 4 / log(7 / 4) +
      (4 - 2) * 4 / log(4 / 2) + (2 - 0.5) * 12 / log(2 / 0.5)
  }
  expect_equal(single$AUCTAU, lin_log(0), tolerance = 1e-12)
  expect_equal(steady$AUCTAU, lin_log(0.5), tolerance = 1e-12)
  expect_equal(round(c(single$AUCTAU, steady$AUCTAU), 2), c(74.89, 75.01))
  # A first dose has single-dose clearance, not the steady-state one.
  expect_null(single$CLFTAU)
  expect_false(is.na(single$CLFO))
  expect_null(steady$CLFO)
  expect_false(is.na(steady$CLFTAU))
  by_column <- nca(transform(d, ss = FALSE), dose = 100, tau = 24,
                   steady_state = "ss")
  expect_equal(by_column$AUCTAU, single$AUCTAU)
  with_doses <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
                    doses = dose_records, dose = "AMT", tau = 24,
                    steady_state = TRUE)
  expect_equal(with_doses$CMIN[1], with_doses$CTROUGH[1])
})

test_that("the extrapolation of an interrupted dose is omitted with its reason, or reported", {
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records, dose = "AMT", tau = 24)
  reported <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
                  doses = dose_records, dose = "AMT", tau = 24,
                  dosing = dosing_rules(interrupted = "report"))
  expect_identical(is.na(fit$AUCIFO), fit$dose_number < 3)
  expect_false(anyNA(reported$AUCIFO))
  expect_equal(fit$AUCIFO[3], reported$AUCIFO[3])
  reasons <- nca_reasons(fit)
  aucifo <- reasons[reasons$PPTESTCD == "AUCIFO", ]
  expect_identical(aucifo$dose_number, c(1L, 2L, 1L, 2L))
  expect_match(aucifo$reason, "the next dose interrupts the curve to infinity")
  expect_false("FLGAUCPE" %in% names(fit) && any(!is.na(fit$FLGAUCPE[1:2])))
})

test_that("an IV bolus at steady state takes its sample at dose time as the trough", {
  # Exact one-compartment bolus at steady state: C(t) = C0 e^{-kt} / (1 -
  # e^{-k tau}); AUCtau = dose / CL = C0 / k.
  k <- 0.2
  tau <- 12
  c0 <- 10 / (1 - exp(-k * tau))
  t <- c(0, 0.5, 1, 2, 4, 6, 8, 12)
  conc <- c0 * exp(-k * t)
  conc[1] <- c0 * exp(-k * tau)
  fit <- nca(data.frame(time = t, conc = conc), dose = 100, route = "bolus",
             tau = tau, auc_method = "log_after_tmax")
  expect_identical(fit$n_predose, 1L)
  expect_equal(fit$C0, c0, tolerance = 1e-10)
  expect_equal(fit$AUCTAU, 10 / k, tolerance = 1e-10)
  # After a single bolus, a positive sample at dose time is still C0.
  single <- nca(data.frame(time = t, conc = c0 * exp(-k * t)), route = "bolus")
  expect_identical(single$n_predose, 0L)
})

test_that("datetimes give the numbers of hours after the first dose", {
  start <- as.POSIXct("2024-03-04 08:00:00", tz = "UTC")
  dated <- transform(timeline, TIME = start + TIME * 3600)
  dated_doses <- transform(dose_records, TIME = start + TIME * 3600)
  hours <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
               doses = dose_records, dose = "AMT", tau = 24)
  fit <- nca(dated, time = "TIME", conc = "DV", by = "ID", doses = dated_doses,
             dose = "AMT", tau = 24)
  expect_equal(fit$AUCTAU, hours$AUCTAU, tolerance = 1e-12)
  expect_equal(fit$dose_time, hours$dose_time)
  expect_equal(fit$dose_datetime, dated_doses$TIME)
  expect_output(print(fit[, c("ID", "dose_number", "dose_datetime", "CMAX")]),
                "2024-03-04 08:00:00")
  # The same instants written as ISO 8601 text in another zone.
  text <- transform(dated, TIME = format(TIME, "%Y-%m-%dT%H:%M:%S+01:00",
                                         tz = "Etc/GMT-1"))
  from_text <- nca(text, time = "TIME", conc = "DV", by = "ID",
                   doses = dated_doses, dose = "AMT", tau = 24)
  expect_equal(from_text$AUCTAU, hours$AUCTAU, tolerance = 1e-12)
  minutes <- nca(dated, time = "TIME", conc = "DV", by = "ID",
                 doses = dated_doses, dose = "AMT", tau = 24 * 60,
                 units = nca_units(time = "min"))
  expect_equal(minutes$AUCTAU, hours$AUCTAU * 60, tolerance = 1e-12)
})

test_that("NONMEM-style data: dose rows by EVID, AMT = 0 on observations", {
  nm <- rbind(
    data.frame(ID = 1, TIME = c(0, 24), DV = NA, AMT = 100, EVID = 1),
    data.frame(ID = 1, TIME = sample_times, DV = timeline$DV[timeline$ID == "a"],
               AMT = 0, EVID = 0)
  )
  fit <- nca(nm, time = "TIME", conc = "DV", by = "ID", dose = "AMT",
             evid = "EVID", tau = 24)
  by_table <- nca(timeline[timeline$ID == "a", ], time = "TIME", conc = "DV",
                  by = "ID", doses = data.frame(ID = "a", TIME = c(0, 24), AMT = 100),
                  dose = "AMT", tau = 24)
  expect_equal(fit$AUCTAU, by_table$AUCTAU)
  # Without EVID, observation rows with AMT 0 beside a dose row are not a
  # second dose; a profile of zeros is a placebo.
  single <- data.frame(ID = rep(1:2, each = 4), TIME = rep(c(0, 1, 4, 8), 2),
                       DV = c(0, 4, 2, 1, 0, 0.1, 0, 0),
                       AMT = c(50, 0, 0, 0, 0, 0, 0, 0))
  fit <- nca(single, time = "TIME", conc = "DV", by = "ID", dose = "AMT")
  expect_equal(fit$CMAXD, c(4 / 50, NA))
  expect_false(is.na(fit$CMAX[2]))
  reasons <- nca_reasons(fit)
  expect_identical(unique(reasons$reason[reasons$ID == 2 & reasons$PPTESTCD == "CMAXD"]),
                   "placebo: the dose is 0")
})

test_that("bad dose records are refused with the record named", {
  samples <- timeline[timeline$ID == "a", ]
  run <- function(doses, data = samples, ...) {
    nca(data, time = "TIME", conc = "DV", by = "ID", doses = doses,
        dose = "AMT", ...)
  }
  expect_snapshot(error = TRUE, {
    run(data.frame(ID = c("a", "z"), TIME = 0, AMT = 1))
    run(data.frame(ID = "b", TIME = 0, AMT = 1))
    run(data.frame(ID = "a", TIME = c(0, 24, 24), AMT = 1))
    run(data.frame(ID = "a", TIME = c(0, 24), AMT = 1, DUR = 30),
        route = "infusion", duration = "DUR")
    run(data.frame(ID = "a", T = 0, AMT = 1))
    run(data.frame(TIME = 0, AMT = 1))
    run(data.frame(ID = "a", TIME = as.POSIXct("2024-01-01", tz = "UTC"), AMT = 1))
    run(data.frame(ID = "a", TIME = 0, AMT = 1),
        data = transform(samples, dose_number = 1), carry = "dose_number")
    run(data.frame(ID = "a", TIME = 0, AMT = 1), dose_time = 2)
  })
})

test_that("dose records read from EVID rows are named by their rows of `data`", {
  nm <- data.frame(ID = 1, TIME = c(0, 0.5, 1, 2, 4, 8, 24, 24.5, 72, 72.5, 73, 80),
                   EVID = c(1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0),
                   AMT = c(100, NA, NA, NA, NA, NA, 100, NA, 100, NA, NA, NA),
                   DV = c(NA, 5, 8, 6, 4, 2, 1, 6, 0.5, 5, 7, 3))
  run <- function(data) {
    nca(data, time = "TIME", conc = "DV", by = "ID", evid = "EVID",
        dose = "AMT", tau = 24)
  }
  expect_message(run(nm), "^`data` rows 7 and 9 \\(ID = 1\\) are 48 apart")
  twice <- nm
  twice$TIME[7] <- 0
  expect_error(run(twice), "`data` rows 1 and 7 give ID = 1 two doses at one time",
               class = "quenfold_error")
  # The doses an ADDL implies are named by the row that implies them.
  repeated <- nm[-c(7, 9), ]
  repeated$ADDL <- ifelse(repeated$EVID == 1, 3, NA)
  repeated$II <- ifelse(repeated$EVID == 1, 48, NA)
  expect_message(run(repeated),
                 "^`data` row 1 and additional dose 1 of `data` row 1 \\(ID = 1\\)")
})

test_that("an end tolerance carries the last concentration to a tau just past it", {
  # No terminal phase: the rise at the end leaves none to extrapolate with.
  d <- data.frame(time = c(0, 1, 2, 4, 8, 24, 48, 96, 167.99),
                  conc = c(0, 5, 8, 9, 7, 4, 5.5, 5.2, 6))
  strict <- nca(d, dose = 100, tau = 168, steady_state = TRUE)
  tolerant <- nca(d, dose = 100, tau = 168, steady_state = TRUE,
                  dosing = dosing_rules(end_tolerance = 0.1))
  expect_true(is.na(strict$AUCTAU) && is.na(strict$CAVG))
  expect_equal(tolerant$AUCTAU, tolerant$AUCLST + 6 * 0.01, tolerance = 1e-12)
  expect_equal(tolerant$CTROUGH, 6)
  expect_equal(tolerant$CLFTAU, 100 / tolerant$AUCTAU, tolerance = 1e-12)
  reasons <- nca_reasons(tolerant)
  expect_identical(reasons$kind[reasons$PPTESTCD == "AUCTAU"], "remark")
  # A gap wider than the tolerance stays NA.
  wide <- nca(d, dose = 100, tau = 168.5, steady_state = TRUE,
              dosing = dosing_rules(end_tolerance = 0.1))
  expect_true(is.na(wide$AUCTAU))
})

test_that("a dose amount may share its column name with the concentrations", {
  # As in ADaM ADPC, where AVAL holds both.
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = transform(dose_records, DV = AMT), dose = "DV", tau = 24)
  by_amount <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
                   doses = dose_records, dose = "AMT", tau = 24)
  expect_equal(fit$CMAX, by_amount$CMAX)
  expect_equal(fit$CLFTAU, by_amount$CLFTAU)
})

test_that("the interval of a missed dose, sampled only at its troughs, has no peak or area", {
  # The dose at 48 h was missed: the interval from 24 to 72 h holds the
  # troughs at 24, 48 (drawn a little early) and 72 h and nothing between.
  samples <- data.frame(ID = 1, TIME = c(0, 1, 2, 4, 24, 47.9, 72, 73, 74, 76, 96),
                        DV = c(0, 8, 6, 4, 1.2, 1.1, 0.4, 7, 6, 4, 1))
  doses <- data.frame(ID = 1, TIME = c(0, 24, 72), AMT = 10)
  run <- function(window) {
    suppressMessages(nca(samples, time = "TIME", conc = "DV", by = "ID",
                         doses = doses, dose = "AMT", tau = 24,
                         dosing = dosing_rules(predose_window = window)))
  }
  fit <- run(0.25)
  missed <- fit[fit$dose_number == 2, ]
  for (code in c("CMAX", "TMAX", "AUCTAU", "CAVG", "CLFTAU")) {
    expect_true(is.na(missed[[code]]), label = code)
  }
  # CMIN is over tau after the dose: the troughs at 24 and 47.9 h.
  expect_equal(missed$CMIN, 1.1)
  expect_identical(unique(nca_reasons(missed)$reason[nca_reasons(missed)$PPTESTCD == "AUCTAU"]),
                   "only troughs were sampled in this dose interval")
  expect_false(is.na(fit$AUCTAU[fit$dose_number == 3]))
  # Drawn 0.1 h before the trough time with no window, the 47.9 h sample is
  # a sample of the interval like any other.
  expect_false(is.na(run(0)$CMAX[2]))
})

test_that("an interval holding only its pre-dose trough has no interval figures", {
  # The last dose of a timeline sampled only at its dose time: whether that
  # trough is 0 or not, nothing is known of the interval after it.
  for (trough in c(0, 2)) {
    fit <- nca(data.frame(ID = 1, TIME = c(0, 2, 24), DV = c(0, 5, trough)),
               time = "TIME", conc = "DV", by = "ID",
               doses = data.frame(ID = 1, TIME = c(0, 24), AMT = 10),
               dose = "AMT", tau = 24)
    expect_true(is.na(fit$AUCTAU[2]) && is.na(fit$CTROUGH[2]) && is.na(fit$CAVG[2]))
    expect_equal(fit$CMIN[2], trough)
  }
  reasons <- nca_reasons(fit)
  expect_identical(reasons$reason[reasons$dose_number == 2 & reasons$PPTESTCD == "AUCTAU"],
                   "only troughs were sampled in this dose interval")
  # Without a timeline, a lone sample at the dose time says nothing of the
  # interval either.
  lone <- nca(data.frame(time = 0, conc = 0), dose = 100, tau = 24)
  reasons <- nca_reasons(lone)
  expect_identical(reasons$reason[reasons$PPTESTCD == "AUCTAU"],
                   "no sample after the dose time")
})

test_that("with EVID, a key that only describes the dose row does not split the subject", {
  nm <- rbind(
    data.frame(ID = 1, CMT = 1, TIME = c(0, 24), DV = NA, AMT = 100, EVID = 1),
    data.frame(ID = 1, CMT = 2, TIME = sample_times,
               DV = timeline$DV[timeline$ID == "a"], AMT = 0, EVID = 0)
  )
  fit <- nca(nm, time = "TIME", conc = "DV", by = c("ID", "CMT"), dose = "AMT",
             evid = "EVID", tau = 24)
  expect_identical(fit$CMT, c(2, 2))
  expect_identical(fit$dose_number, 1:2)
})

test_that("a dose interval sampled only at its troughs reports the troughs alone", {
  # Days 2 and 3 have a trough at each end and nothing between: a line
  # between troughs is no AUC, no peak and no clearance.
  samples <- data.frame(ID = 1, TIME = c(0, 1, 2, 4, 8, 12, 24, 48, 72),
                        DV = c(0, 6, 8, 6, 4, 2, 1, 1.3, 1.4))
  fit <- nca(samples, time = "TIME", conc = "DV", by = "ID",
             doses = data.frame(ID = 1, TIME = c(0, 24, 48, 72), AMT = 10),
             dose = "AMT", tau = 24)
  expect_equal(fit$CTROUGH[1:3], c(1, 1.3, 1.4))
  expect_equal(fit$CMIN[2:3], c(1, 1.3))
  for (code in c("CMAX", "TMAX", "AUCLST", "AUCTAU", "CAVG", "CLFTAU")) {
    expect_true(all(is.na(fit[[code]][2:4])), label = code)
  }
  expect_false(is.na(fit$AUCTAU[1]))
  reasons <- nca_reasons(fit)
  expect_identical(unique(reasons$reason[reasons$dose_number == 2 &
                                           reasons$PPTESTCD == "AUCTAU"]),
                   "only troughs were sampled in this dose interval")
})

test_that("update() re-runs a timeline from its samples, or cuts the data anew", {
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records, dose = "AMT", tau = 24)
  linear <- update(fit, auc_method = "linear")
  fresh <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
               doses = dose_records, dose = "AMT", tau = 24, auc_method = "linear")
  expect_equal(linear$AUCTAU, fresh$AUCTAU)
  expect_equal(update(fit, data = timeline)$AUCTAU, fit$AUCTAU)
  windowed <- dosing_rules(predose_window = 0.6)
  expect_error(update(fit, dosing = windowed), "needs the `data`")
  recut <- update(fit, data = timeline, dosing = windowed)
  expect_identical(recut$n_obs, nca(timeline, time = "TIME", conc = "DV", by = "ID",
                                    doses = dose_records, dose = "AMT", tau = 24,
                                    dosing = windowed)$n_obs)
})

test_that("columns of the dose records are carried, and long gaps are told of", {
  doses <- transform(dose_records, DAY = TIME / 24 + 1)
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID", doses = doses,
             dose = "AMT", tau = 24, carry = "DAY")
  expect_identical(fit$DAY, rep(c(1, 2, 3), 2))
  washout <- transform(dose_records, TIME = ifelse(TIME == 48, 480, TIME))
  expect_message(nca(timeline, time = "TIME", conc = "DV", by = "ID",
                     doses = washout, dose = "AMT", tau = 24),
                 "washout between periods")
  missed <- dose_records[dose_records$TIME != 24, ]
  expect_message(nca(timeline, time = "TIME", conc = "DV", by = "ID",
                     doses = missed, dose = "AMT", tau = 24),
                 "a dose missed or delayed.*\\(2 such gaps in all\\)")
  missed_once <- dose_records[dose_records$TIME != 24 | dose_records$ID != "a", ]
  expect_message(nca(timeline, time = "TIME", conc = "DV", by = "ID",
                     doses = missed_once, dose = "AMT", tau = 24),
                 "\\(1 such gap in all\\)")
})

test_that("the compiled cut refuses malformed input with its own message", {
  cut <- function(...) call_routine("cut_by_doses", ...)
  ok <- list(1:3, c(0, 1, 2), c(1L, 1L, 1L), c(0, 1), 1L, 2L, 0)
  cases <- list(
    list(replace(ok, 1, list(c(1L, 2L, 9L))), "out of range"),
    list(replace(ok, 3, list(c(1L, 2L, 1L))), "out of range"),
    list(replace(ok, 6, list(5L)), "`count` of subject 1"),
    list(replace(ok, 2, list(1:3)), "double vector"),
    list(replace(ok, 1, list(1:2)), "must match")
  )
  for (case in cases) expect_error(do.call(cut, case[[1]]), case[[2]])
  rows <- do.call(cut, ok)
  expect_identical(rows$number, c(1L, 1L, 2L, 2L))
  expect_identical(rows$row, c(1L, 2L, 2L, 3L))
})

test_that("the reasons of interrupted doses survive subsets and rbind()", {
  fit <- nca(timeline, time = "TIME", conc = "DV", by = "ID",
             doses = dose_records, dose = "AMT", tau = 24)
  all <- nca_reasons(fit)
  parts <- rbind(fit[fit$ID == "b", ], fit[fit$ID == "a", ])
  expect_identical(nca_reasons(parts)[order(nca_reasons(parts)$ID), ],
                   all[order(all$ID), ], ignore_attr = TRUE)
  first <- nca_reasons(fit[fit$dose_number == 1, ])
  expect_true(all(first$dose_number == 1))
  expect_identical(sum(first$PPTESTCD == "AUCIFO"), 2L)
  expect_match(fit$note[1], "the next dose interrupts the curve to infinity")
})
