# Study data sets read into nca()'s inputs: ADPC, ADPPK, SDTM PC + EX.

adpc <- readRDS(test_path("fixtures", "adpc.rds"))
adppk <- readRDS(test_path("fixtures", "adppk.rds"))
pc <- readRDS(test_path("fixtures", "sdtm_pc.rds"))
ex <- readRDS(test_path("fixtures", "sdtm_ex.rds"))
dm <- readRDS(test_path("fixtures", "sdtm_dm.rds"))

quiet <- function(expr) suppressMessages(expr)

# The numeric parameters of a result, for comparisons between readers.
parameters_of <- function(fit) {
  codes <- intersect(setdiff(nca_parameters()$PPTESTCD, "LAMZMTD"), names(fit))
  out <- as.data.frame(fit)[c(codes, "n_obs", "n_blq", "n_dropped", "n_missing")]
  rownames(out) <- NULL
  out
}

# ADPC analysed as before the readers: plasma samples that are not derived,
# cut by hand into one profile per dose record, the sample at a dose time
# copied into the interval it ends, the later doses at steady state.
hand_split <- function(adpc) {
  plasma <- adpc[adpc$PARAMCD == "XAN" & adpc$PCSPEC %in% "PLASMA" &
                   is.na(adpc$DTYPE), ]
  dosing <- adpc[adpc$PARAMCD == "DOSE", ]
  parts <- lapply(seq_len(nrow(dosing)), function(i) {
    subject <- dosing$USUBJID[[i]]
    own <- sort(dosing$AFRLT[dosing$USUBJID == subject])
    day <- match(dosing$AFRLT[[i]], own)
    start <- if (day == 1) -Inf else own[[day]]
    end <- if (day == length(own)) Inf else own[[day + 1]]
    rows <- plasma[plasma$USUBJID == subject & plasma$AFRLT >= start &
                     plasma$AFRLT <= end, ]
    cbind(rows, day = day, dosed = own[[day]], amount = dosing$AVAL[[i]],
          steady = day > 1, last = day == length(own))
  })
  do.call(rbind, parts)
}

test_that("ADPC in one call gives the numbers of each day analysed by hand", {
  fit <- quiet(nca(adam_nca_input(adpc), tau = 24))
  split <- hand_split(adpc)
  by_hand <- nca(split, time = "AFRLT", conc = "AVAL", by = c("USUBJID", "day"),
                 dose = "amount", dose_time = "dosed", tau = 24,
                 steady_state = "steady", lloq = "ALLOQ",
                 blq = blq_rules(flag = "PCSTRESC"))
  expect_identical(fit$USUBJID, by_hand$USUBJID)
  expect_identical(fit$dose_number, by_hand$day)
  expect_identical(fit$dose_time, c(0, 24, 48, 0, 24, 0))
  # A dose that another follows has no extrapolation to infinity.
  last <- tapply(split$last, list(split$USUBJID, split$day), all)
  interrupted <- !last[cbind(by_hand$USUBJID, as.character(by_hand$day))]
  # Day 3 of 01-701-1028 holds only its trough at 48 h: no peak, no area.
  troughs_only <- by_hand$USUBJID == "01-701-1028" & by_hand$day == 3
  for (code in setdiff(nca_parameters()$PPTESTCD, "LAMZMTD")) {
    if (is.null(fit[[code]])) next
    expected <- by_hand[[code]]
    if ("uninterrupted" %in% parameter_needs(code)) expected[interrupted] <- NA
    if (!code %in% c("CMIN", "TMIN", "CTROUGH")) expected[troughs_only] <- NA
    expect_equal(fit[[code]], expected, tolerance = 1e-12, label = code)
  }
  expect_identical(fit$n_obs, by_hand$n_obs)
  expect_identical(fit$n_blq, by_hand$n_blq)
  # Day 1 ends on the 24 h sample, which is also day 2's trough.
  day1 <- fit[fit$USUBJID == "01-701-1028" & fit$dose_number == 1, ]
  day2 <- fit[fit$USUBJID == "01-701-1028" & fit$dose_number == 2, ]
  expect_equal(day1$CTROUGH, 0.0107062734363561, tolerance = 1e-12)
  expect_equal(day2$CMAX, day1$CTROUGH)
  expect_equal(day1$CMAX, 1.77185469787668, tolerance = 1e-12)
  expect_identical(unique(fit$STUDYID), "CDISCPILOT01")
  expect_identical(fit$TRT01A[fit$USUBJID == "01-701-1028"],
                   rep("Xanomeline High Dose", 3))
})

test_that("the reader says what it left out, and uses the data's units", {
  expect_message(input <- adam_nca_input(adpc),
                 "12 derived rows \\(DTYPE\\); 12 urine rows")
  expect_message(adam_nca_input(adpc), "collected over intervals")
  expect_false(any(input$data$PCSPEC != "PLASMA"))
  expect_true(all(is.na(input$data$DTYPE)))
  expect_identical(input$by, c("USUBJID", "PARAMCD"))
  expect_identical(input$blq$flag, "PCSTRESC")
  expect_identical(c(input$units$time, input$units$conc, input$units$dose),
                   c("h", "ug/ml", "mg"))
  expect_identical(input$doses$AFRLT, c(0, 24, 48, 0, 24, 0))
  expect_identical(input$doses$AMT, rep(54, 6))
})

test_that("derived rows stay out by default and replace their records when asked", {
  plain <- quiet(nca(adam_nca_input(adpc), tau = 24))
  derived <- quiet(nca(adam_nca_input(adpc, derived = TRUE), tau = 24))
  # Copies never double a sample: nca() copies the one at a dose time.
  expect_identical(derived$n_obs, plain$n_obs)
  # Subject 1382 took one dose; its BLQ samples at 36 and 48 h become the
  # imputed half LLOQ, quantified.
  one <- derived[derived$USUBJID == "01-705-1382", ]
  expect_identical(one$n_blq, 0L)
  expect_identical(one$TLST, 48)
  expect_identical(one$CLST, 0.005)
  expect_identical(plain$TLST[plain$USUBJID == "01-705-1382"], 24)
  expect_message(adam_nca_input(adpc, derived = TRUE),
                 "4 copies \\(DTYPE\\); 8 records replaced by their derived values")
})

test_that("ADPPK read by EVID gives the numbers of ADPC", {
  from_adpc <- quiet(nca(adam_nca_input(adpc), tau = 24))
  expect_message(input <- adam_nca_input(adppk, compartment = 2),
                 "12 samples of compartment 3")
  expect_identical(input$blq$flag, "BLQFL")
  fit <- nca(input, tau = 24)
  expect_identical(fit$USUBJID, from_adpc$USUBJID)
  expect_identical(fit$dose_number, from_adpc$dose_number)
  expect_equal(parameters_of(fit), parameters_of(from_adpc), tolerance = 1e-12)
  # nca()'s own EVID reading of the same rows agrees.
  plasma <- adppk[adppk$CMT != 3, ]
  direct <- nca(plasma, time = "AFRLT", conc = "AVAL", by = "USUBJID",
                evid = "EVID", dose = "AMT", tau = 24, lloq = "ALLOQ",
                blq = blq_rules(flag = "BLQFL"))
  expect_equal(parameters_of(direct), parameters_of(fit), tolerance = 1e-12)
})

test_that("SDTM PC and EX dosed at midnight give the numbers of ADPC", {
  from_adpc <- quiet(nca(adam_nca_input(adpc), tau = 24))
  expect_message(input <- sdtm_nca_input(pc, ex, dm, dose_clock = "00:00"),
                 "16 urine rows")
  fit <- nca(input, tau = 24)
  # Every EX day of the subjects with samples is a dose event.
  expect_identical(as.vector(table(input$doses$USUBJID)), c(182L, 180L, 2L, 1L))
  active <- fit[fit$USUBJID != "01-701-1015", ]
  expect_identical(active$USUBJID, from_adpc$USUBJID)
  expect_identical(active$dose_number, from_adpc$dose_number)
  expect_equal(parameters_of(active), parameters_of(from_adpc), tolerance = 1e-9)
  midnight <- as.POSIXct("2013-07-19", tz = "UTC") + c(0, 1, 2) * 86400
  expect_equal(active$dose_datetime[active$USUBJID == "01-701-1028"], midnight)
  expect_identical(unique(active$ACTARM[active$USUBJID == "01-705-1382"]),
                   "Xanomeline Low Dose")
  # The clock is a convention that moves every time after dose: at 08:00,
  # the peak drawn at 08:00 falls at the dose time.
  later <- quiet(nca(sdtm_nca_input(pc, ex, dose_clock = "08:00"), tau = 24))
  expect_identical(later$TMAX[later$USUBJID == "01-705-1382"], 0)
})

test_that("the placebo subject has concentrations and no clearance", {
  fit <- quiet(nca(sdtm_nca_input(pc, ex, dm, dose_clock = "00:00"), tau = 24))
  placebo <- fit[fit$USUBJID == "01-701-1015", ]
  expect_identical(placebo$ACTARM, rep("Placebo", 3))
  # Its third dose holds only the trough drawn at its dose time.
  expect_identical(placebo$CMAX, c(0, 0, NA))
  expect_identical(placebo$CMIN, c(0, 0, 0))
  expect_identical(placebo$n_blq, c(11L, 3L, 1L))
  expect_true(all(is.na(placebo$CLFTAU[2:3])))
  expect_true(all(is.na(placebo$CMAXD)))
  reasons <- nca_reasons(fit)
  clearance <- reasons[reasons$USUBJID == "01-701-1015" &
                         reasons$PPTESTCD == "CLFTAU", ]
  expect_match(clearance$reason, "placebo: the dose is 0", all = FALSE)
})

test_that("arguments given to nca() take precedence over the stored ones", {
  input <- quiet(adam_nca_input(adpc, tau = 24))
  expect_equal(nca(input)$AUCTAU, quiet(nca(adam_nca_input(adpc), tau = 24))$AUCTAU)
  shorter <- nca(input, tau = 12)
  expect_equal(shorter$CTROUGH[1], 0.495035846465258, tolerance = 1e-12)
  # A blq without a flag keeps the flag read from the data: the BLQ samples
  # of missing AVAL are dropped by the rule, not counted as missing.
  dropped <- nca(input, blq = blq_rules(trailing = "drop"))
  one <- dropped[dropped$USUBJID == "01-705-1382", ]
  expect_identical(c(one$n_dropped, one$n_missing), c(2L, 0L))
  expect_identical(nca(input, by = "USUBJID")$n_obs, nca(input)$n_obs)
})

test_that("the ADaM reader refuses what it could only guess", {
  no_dose <- adpc[!(adpc$PARAMCD == "DOSE" & adpc$USUBJID == "01-705-1382"), ]
  two_units <- adpc
  two_units$AVALU[3] <- "ng/mL"
  two_clocks <- adpc
  two_clocks$FRLTU[3] <- "MINUTES"
  untimed <- adpc
  untimed$AFRLT[4] <- NA
  iv <- adppk
  iv$ROUTE <- "INTRAVENOUS"
  cases <- list(
    list(adpc[setdiff(names(adpc), "AFRLT")], list(), "has no column `AFRLT`"),
    list(adpc[setdiff(names(adpc), "AVAL")], list(), "has no column `AVAL`"),
    list(adpc, list(time = "ARRLT"), "restarts at each dose"),
    list(transform(adpc, AFRLT = as.Date("2013-07-19")), list(),
         "`time` column `AFRLT` holds dates without a time of day"),
    list(two_units, list(), "holds ug/ml and ng/mL for analyte XAN \\(record 3\\)"),
    list(two_clocks, list(), "holds 2 time units"),
    list(untimed, list(), "record 4 \\(USUBJID = 01-701-1028\\) is a sample without a time"),
    list(no_dose, list(), "subject 01-705-1382 but no dose record"),
    list(adpc, list(specimen = "URINE"), "collected over intervals"),
    list(adpc, list(specimen = "SERUM"), "asks for SERUM, which no sample"),
    list(adppk, list(), "compartments 2 and 3 \\(CMT\\).*give `compartment`"),
    list(iv, list(compartment = 2),
         "`data` record 2 has ROUTE INTRAVENOUS, a bolus or an infusion: give `route"),
    list(adpc, list(taus = 24), "`taus` is not an argument of nca\\(\\)")
  )
  for (case in cases) {
    expect_error(quiet(do.call(adam_nca_input, c(list(case[[1]]), case[[2]]))),
                 case[[3]], class = "quenfold_error")
  }
  bolus <- quiet(adam_nca_input(iv, compartment = 2, route = "bolus"))
  expect_identical(bolus$route, "bolus")
})

test_that("the SDTM reader refuses a dose time it does not have", {
  expect_error(
    quiet(sdtm_nca_input(pc, ex, dm)),
    paste("`ex` record 1 \\(USUBJID = 01-701-1015\\) starts on 2014-01-02, a",
          "date without a time of day: the dose time is unknown. Give",
          "`dose_clock`"),
    class = "quenfold_error"
  )
  # With times in EX, no clock is needed.
  timed <- ex
  timed$EXSTDTC <- paste0(timed$EXSTDTC, "T00:00")
  fit <- quiet(nca(sdtm_nca_input(pc, timed, dm), tau = 24))
  clocked <- quiet(nca(sdtm_nca_input(pc, ex, dm, dose_clock = "00:00"), tau = 24))
  expect_equal(parameters_of(fit), parameters_of(clocked))
  # Without result texts, only PCLLOQ says what is BLQ.
  numbers_only <- quiet(sdtm_nca_input(pc[names(pc) != "PCSTRESC"], ex,
                                       dose_clock = "00:00"))
  expect_null(numbers_only$blq$flag)
  expect_identical(nrow(numbers_only$data), sum(!is.na(pc$PCSTRESN) &
                                                  pc$PCSPEC == "PLASMA"))
  dated_sample <- pc
  dated_sample$PCDTC[2] <- "2014-01-02"
  cases <- list(
    list(pc, ex, list(dose_clock = "8am"), "must be a clock time"),
    list(pc, ex, list(dose_clock = "24:00"), "must be a clock time"),
    list(dated_sample, ex, list(dose_clock = "00:00"),
         "PCDTC`? holds \"2014-01-02\" \\(row 2\\), a date without a time of day"),
    list(pc, ex[ex$USUBJID != "01-703-1403", ], list(dose_clock = "00:00"),
         "subject 01-703-1403, which has no record in `ex`"),
    list(pc, ex, list(dm = dm[-2, ], dose_clock = "00:00"),
         "subject 01-701-1028, which has no record in `dm`")
  )
  for (case in cases) {
    expect_error(quiet(do.call(sdtm_nca_input, c(list(case[[1]], case[[2]]),
                                                 case[[3]]))),
                 case[[4]], class = "quenfold_error")
  }
})
