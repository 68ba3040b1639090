# Two subjects, five collections each: concentrations in ng/mL, volumes in
# L, so that each amount is conc * volume * 1000 ng.
urine_study <- function() {
  data.frame(subject = rep(c("b", "A"), each = 5),
             start = c(0, 2, 4, 8, 12), end = c(2, 4, 8, 12, 24),
             conc = c(800, 1500, 900, 400, 90, 700, 1400, 1000, 380, 120),
             volume = c(0.2, 0.15, 0.3, 0.25, 0.6, 0.18, 0.2, 0.28, 0.3, 0.5))
}
urine_units <- nca_units(time = "h", conc = "ng/mL", dose = "mg", volume = "L")

fit_urine <- function(data = urine_study(), ...) {
  nca_urine(data, "start", "end", "conc", "volume", by = "subject", dose = 2,
            units = urine_units, ...)
}

test_that("amounts, percents and rates are those of the collections", {
  data <- urine_study()
  fit <- fit_urine(data)
  amount <- data$conc * data$volume * 1000  # ng
  for (s in c("A", "b")) {
    mine <- data$subject == s
    row <- fit[fit$subject == s, ]
    expect_equal(row$RCAMINT, sum(amount[mine]), tolerance = 1e-14)
    # 2 mg is 2e6 ng.
    expect_equal(row$RCPCINT, 100 * sum(amount[mine]) / 2e6, tolerance = 1e-14)
    expect_equal(row$VOLPK, sum(data$volume[mine]), tolerance = 1e-14)
  }
  listed <- urine_collections(fit)
  expect_equal(listed$subject, rep(fit$subject, each = 5))
  mine <- match(paste(listed$subject, listed$start), paste(data$subject, data$start))
  expect_equal(listed$amount, amount[mine], tolerance = 1e-14)
  expect_equal(listed$rate, amount[mine] / (data$end - data$start)[mine],
               tolerance = 1e-14)
  expect_equal(listed$midpoint, ((data$start + data$end) / 2)[mine])
  expect_equal(listed$AE[listed$subject == "A"], cumsum(amount[data$subject == "A"]),
               tolerance = 1e-14)
  expect_equal(listed$FE, 100 * listed$AE / 2e6, tolerance = 1e-14)
  units <- nca_units(fit)
  expect_equal(units$unit[match(c("RCAMINT", "RCPCINT", "VOLPK", "ERMAX", "ERTMAX",
                                  "AURCLST", "LAMZ"), units$PPTESTCD)],
               c("ng", "%", "L", "ng/h", "h", "ng", "/h"))
})

test_that("the rate curve is analysed as nca() analyses concentrations", {
  data <- urine_study()
  fit <- fit_urine(data, auc_method = "linear")
  curve <- data.frame(subject = data$subject, time = (data$start + data$end) / 2,
                      conc = data$conc * data$volume * 1000 / (data$end - data$start))
  plain <- nca(curve, by = "subject", auc_method = "linear")
  plain <- plain[match(fit$subject, plain$subject), ]
  pairs <- c(ERMAX = "CMAX", ERTMAX = "TMAX", ERLST = "CLST", ERTLST = "TLST",
             AURCLST = "AUCLST", AURCALL = "AUCALL", LAMZ = "LAMZ",
             LAMZHL = "LAMZHL", AURCIFO = "AUCIFO", AURCPEO = "AUCPEO",
             R2ADJ = "R2ADJ")
  for (code in names(pairs)) {
    expect_identical(fit[[code]], plain[[pairs[[code]]]], label = code)
  }
  # By hand: a rate of 0 at the dose, trapezoids over the midpoints.
  a <- curve[curve$subject == "A", ]
  t <- c(0, a$time)
  r <- c(0, a$conc)
  expect_equal(fit$AURCLST[fit$subject == "A"],
               sum(diff(t) * (r[-1] + r[-length(r)]) / 2), tolerance = 1e-14)
  expect_s3_class(fit, "quenfold_urine")
  expect_output(print(fit), "Urine NCA of 2 profiles")
})

test_that("profiles keep their own amounts whatever the order of the keys", {
  # Radix order puts "B" before "a"; nca() orders its own way.
  data <- urine_study()
  data <- rbind(data, transform(data[data$subject == "A", ], subject = "a",
                                conc = conc * 2))
  data <- data[rev(seq_len(nrow(data))), ]
  fit <- nca_urine(data, "start", "end", "conc", "volume", by = "subject")
  for (s in unique(data$subject)) {
    mine <- data$subject == s
    expect_equal(fit$RCAMINT[fit$subject == s], sum(data$conc[mine] * data$volume[mine]),
                 label = s)
    expect_equal(fit$ERMAX[fit$subject == s],
                 max(data$conc[mine] * data$volume[mine] / (data$end - data$start)[mine]),
                 label = s)
  }
  listed <- urine_collections(fit)
  expect_equal(unique(listed$subject), fit$subject)
})

test_that("renal clearance divides the amount by the plasma area of its window", {
  times <- c(0, 0.5, 1, 2, 4, 6, 8, 12, 16, 24)
  plasma <- expand.grid(time = times, period = 1:2, subject = c("A", "b"))
  plasma$conc <- 10 * (exp(-0.15 * plasma$time) - exp(-1.2 * plasma$time)) *
    ifelse(plasma$subject == "A", 1, 1.3)
  units <- nca_units(time = "h", conc = "ng/mL", dose = "mg")
  pfit <- nca(plasma, by = c("subject", "period"), units = units,
              partial = data.frame(start = 0, end = 24))
  data <- rbind(transform(urine_study(), period = 1), transform(urine_study(), period = 2))
  fit <- nca_urine(data, "start", "end", "conc", "volume", by = c("subject", "period"),
                   units = urine_units, plasma = pfit)
  at <- match(paste(fit$subject, fit$period), paste(pfit$subject, pfit$period))
  # ng / (h * ng/mL) is mL/h: 1e-3 L/h.
  expect_equal(fit$RENALCL, fit$RCAMINT / pfit$AUCINT_0_24[at] / 1000, tolerance = 1e-14)
  expect_equal(nca_units(fit)$unit[nca_units(fit)$PPTESTCD == "RENALCL"], "L/h")

  # Reasons: no plasma profile, plasma sampled too briefly.
  lone <- rbind(data, transform(data[data$subject == "A" & data$period == 1, ],
                                subject = "C"))
  fit <- nca_urine(lone, "start", "end", "conc", "volume", by = c("subject", "period"),
                   units = urine_units, plasma = pfit)
  expect_true(is.na(fit$RENALCL[fit$subject == "C"]))
  expect_match(fit$note[fit$subject == "C"], "no plasma profile has the keys")
  short <- nca(plasma[plasma$time <= 12, ], by = c("subject", "period"), units = units)
  fit <- nca_urine(data, "start", "end", "conc", "volume", by = c("subject", "period"),
                   units = urine_units, plasma = short)
  expect_true(all(is.na(fit$RENALCL)))
  expect_match(nca_reasons(fit)$reason[nca_reasons(fit)$PPTESTCD == "RENALCL"],
               "the plasma samples end at 12, before the urine collections \\(0 to 24\\)")

  # A urine profile of a subject whose plasma has two periods: which one?
  expect_error(nca_urine(urine_study(), "start", "end", "conc", "volume",
                         by = "subject", plasma = pfit),
               "matches 2 plasma profiles, which differ in `period`")
  other <- nca_units(time = "min", conc = "ng/mL")
  expect_error(nca_urine(data, "start", "end", "conc", "volume",
                         by = c("subject", "period"), units = other, plasma = pfit),
               "urine times are in \"min\" and those of `plasma` in \"h\"")
})

test_that("a gap between collections leaves the amount over the span unknown", {
  data <- urine_study()[-3, ]
  fit <- fit_urine(data)
  gapped <- fit$subject == "b"
  expect_true(is.na(fit$RCAMINT[gapped]) && is.na(fit$RCPCINT[gapped]))
  expect_false(is.na(fit$RCAMINT[!gapped]))
  expect_match(fit$note[gapped], "no urine was collected from 4 to 8")
  expect_false(is.na(fit$ERMAX[gapped]))
})

test_that("collections without a concentration are dropped and counted", {
  data <- urine_study()
  data$conc[2] <- NA
  data$volume[2] <- NA
  # A second record of a collection, without a value (as in ADaM data).
  data <- rbind(data, transform(data[7, ], conc = NA))
  fit <- fit_urine(data)
  expect_equal(fit$n_missing[match(c("A", "b"), fit$subject)], c(1L, 1L))
  expect_equal(fit$n_obs[match(c("A", "b"), fit$subject)], c(5L, 4L))
  empty <- rbind(urine_study(), transform(urine_study()[1:2, ], subject = "C", conc = NA))
  expect_message(fit <- fit_urine(empty),
                 "1 profile without a concentration in any collection has no row: subject = C")
  expect_setequal(fit$subject, c("A", "b"))
})

test_that("bad collections are refused, naming the profile and the interval", {
  cases <- list(
    list(change = function(d) { d$start[2] <- 1; d }, message = "overlap: 1\u20134 starts before 0\u20132 ends"),
    list(change = function(d) rbind(d, d[1, ]), message = "overlap: 0\u20132 starts before 0\u20132 ends"),
    list(change = function(d) { d$volume[3] <- NA; d }, message = "no volume beside a concentration \\(profile subject = b, collection 4\u20138\\)"),
    list(change = function(d) { d$volume[3] <- -1; d }, message = "negative or non-finite volume \\(profile subject = b, collection 4\u20138\\)"),
    list(change = function(d) { d$end[3] <- 4; d }, message = "must end after it starts .*collection 4\u20134"),
    list(change = function(d) { d$conc[3] <- -1; d }, message = "negative or non-finite concentration"),
    list(change = function(d) { d$end[4] <- NA; d }, message = "`end` column `end` has a missing or non-finite time in profile subject = b"),
    list(change = function(d) { d$start <- as.character(d$start); d }, message = "`start` column `start` holds text: give the collections' times as numbers")
  )
  for (case in cases) {
    expect_error(fit_urine(case$change(urine_study())), case$message,
                 class = "quenfold_error")
  }
  expect_error(fit_urine(route = "bolus"), "`route` is not a setting of nca_urine\\(\\)")
  expect_error(nca_urine(urine_study(), "start", "end", "conc", "volume",
                         by = "subject", dose = 2, units = nca_units(conc = "nmol/mL", volume = "mL",
                                                     dose = "mg")),
               "amount recovered is in \"nmol\" and the dose in \"mg\"")
  expect_error(update(fit_urine(), auc_method = "linear"), "call nca_urine\\(\\) again")
})

test_that("PP records say the specimen and the window of the amounts", {
  fit <- fit_urine()
  pp <- as_pp(fit, studyid = "S1", usubjid = "subject")
  expect_equal(unique(pp$PPSPEC), "URINE")
  amounts <- pp[pp$PPTESTCD %in% c("RCAMINT", "RCPCINT"), ]
  expect_equal(unique(amounts$PPSTINT), "PT0H")
  expect_equal(unique(amounts$PPENINT), "PT24H")
  expect_equal(unique(pp$PPSTINT[pp$PPTESTCD == "ERMAX"]), "")
  expect_equal(nrow(check_cdisc(pp)), 0)
  adpp <- as_adpp(fit, studyid = "S1", usubjid = "subject")
  expect_equal(adpp$PPENINT[adpp$PARAMCD == "RCAMINT"], c("PT24H", "PT24H"))
  expect_equal(nrow(check_cdisc(adpp)), 0)
})

test_that("plots draw the excretion rates at the midpoints", {
  fit <- fit_urine()
  shown <- fit[fit$subject == "A", ]
  layers <- profile_layers(shown, profile_samples(shown, NULL), log = FALSE,
                           shared_axes = FALSE)
  listed <- urine_collections(fit)
  expect_equal(layers$points$conc, listed$rate[listed$subject == "A"])
  expect_equal(layers$points$time, listed$midpoint[listed$subject == "A"])
  expect_equal(axis_titles(fit)$conc, "Excretion rate (ng/h)")
})

test_that("the urine part of an ADaM ADPC is analysed beside its plasma part", {
  adpc <- readRDS(test_path("fixtures", "adpc.rds"))
  urine <- adpc[adpc$PCSPEC %in% "URINE", ]
  bounds <- regmatches(urine$ATPT, regexec("^([0-9]+)-([0-9]+)h", urine$ATPT))
  urine$start <- as.numeric(vapply(bounds, `[`, "", 2))
  urine$end <- as.numeric(vapply(bounds, `[`, "", 3))
  # The data set holds no volumes: 400 mL per collection, for the test.
  urine$volume <- 400
  # The collections follow the first dose; the plasma profiles are per dose.
  urine$dose_number <- 1L
  plasma <- adam_nca_input(adpc[adpc$PCSPEC %in% c("PLASMA", NA), ])
  pfit <- nca(plasma, partial = data.frame(start = 0, end = 48))
  fit <- nca_urine(urine, "start", "end", "AVAL", "volume", by = c("USUBJID", "PARAMCD", "dose_number"),
                   dose = "DOSEA", plasma = pfit, carry = "STUDYID",
                   units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
                                     volume = "mL"))
  expect_equal(nrow(fit), 3)
  # The second 24-48 h record of two subjects has no value.
  expect_equal(fit$n_missing, c(1L, 1L, 0L)[match(fit$USUBJID, unique(urine$USUBJID))])
  mine <- urine[urine$USUBJID == "01-705-1382", ]
  row <- fit[fit$USUBJID == "01-705-1382", ]
  expect_equal(row$RCAMINT, sum(mine$AVAL * mine$volume), tolerance = 1e-14)
  expect_equal(row$RCPCINT, 100 * sum(mine$AVAL * mine$volume) / 1000 / 54,
               tolerance = 1e-14)
  plasma_row <- pfit[pfit$USUBJID == "01-705-1382" & pfit$dose_number == 1, ]
  expect_equal(row$RENALCL, row$RCAMINT / plasma_row$AUCINT_0_48 / 1000, tolerance = 1e-14)
  # The others' first-dose plasma samples end at 24 h.
  expect_equal(sum(is.na(fit$RENALCL)), 2)
  pp <- as_pp(fit)
  expect_equal(unique(pp$PPSPEC), "URINE")
  expect_equal(nrow(check_cdisc(pp)), 0)
})

test_that("each profile's recovered amounts are summed on their own", {
  # A huge profile before a tiny one: a running sum over both would lose
  # the tiny one's digits.
  data <- data.frame(subject = rep(1:2, each = 2), start = c(0, 4), end = c(4, 8),
                     conc = c(1e9, 1e9, 1e-4, 3e-4), volume = 1)
  listed <- urine_collections(nca_urine(data, "start", "end", "conc", "volume",
                                        by = "subject"))
  expect_identical(listed$AE, c(1e9, 2e9, 1e-4, 1e-4 + 3e-4))
})

test_that("a part of a urine result stays a urine result", {
  fit <- fit_urine()
  part <- fit[fit$subject == "A", ]
  expect_s3_class(part, "quenfold_urine")
  expect_equal(unique(urine_collections(part)$subject), "A")
  expect_error(update(part, auc_method = "linear"), "call nca_urine\\(\\) again")
  expect_error(nca_urine(urine_study(), "start", "end", "conc", "volume",
                         by = "subject", plasma = part),
               "not of nca_urine\\(\\)")
  expect_error(rbind(part, fit[fit$subject == "b", ]), "do not combine")
  expect_error(rbind(nca(datasets::Theoph, time = "Time", by = "Subject"), part),
               "do not combine")
})

test_that("one profile needs no keys, for amounts, doses and renal clearance", {
  one <- urine_study()[urine_study()$subject == "A", c("start", "end", "conc", "volume")]
  one$dose <- c(2, NA, NA, NA, NA)
  plasma <- data.frame(time = c(0, 1, 2, 4, 8, 12, 24),
                       conc = c(0, 40, 35, 25, 12, 6, 1.2))
  pfit <- nca(plasma, units = nca_units(time = "h", conc = "ng/mL"),
              partial = data.frame(start = 0, end = 24))
  fit <- nca_urine(one, "start", "end", "conc", "volume", dose = "dose",
                   units = urine_units, plasma = pfit)
  expect_equal(fit$RCAMINT, sum(one$conc * one$volume * 1000))
  expect_equal(fit$RCPCINT, 100 * fit$RCAMINT / 2e6)
  expect_equal(fit$RENALCL, fit$RCAMINT / pfit$AUCINT_0_24 / 1000, tolerance = 1e-14)
})

test_that("a collection voided and not assayed leaves the amount unknown", {
  data <- urine_study()
  # b's first collection was voided and lost; A's 8-12 h has a second,
  # empty record.
  data$conc[1] <- NA
  data <- rbind(data, transform(data[9, ], conc = NA, volume = NA))
  fit <- fit_urine(data)
  b <- fit$subject == "b"
  expect_true(is.na(fit$RCAMINT[b]) && is.na(fit$RCPCINT[b]))
  expect_match(fit$note[b], "the collection from 0 to 2 has no concentration")
  expect_equal(fit$VOLPK[b], sum(data$volume[data$subject == "b"]))
  expect_false(is.na(fit$RCAMINT[!b]))
  expect_equal(fit$n_missing[match(c("A", "b"), fit$subject)], c(1L, 1L))
  pp <- as_pp(fit, studyid = "S1", usubjid = "subject")
  expect_equal(pp$PPSTINT[pp$PPTESTCD == "RCAMINT"], c("PT0H", "PT0H"))
  # Neither its concentration nor its volume: VOLPK is unknown too.
  data$volume[1] <- NA
  fit <- fit_urine(data)
  expect_true(is.na(fit$VOLPK[fit$subject == "b"]))
  expect_match(fit$note[fit$subject == "b"], "the collection from 0 to 2 has no volume")
})

test_that("renal clearance needs one plasma profile per urine profile, in units", {
  times <- c(0, 1, 2, 4, 8, 12, 24)
  plasma <- expand.grid(time = times, analyte = c("P", "M"), subject = c("A", "b"),
                        stringsAsFactors = FALSE)
  plasma$conc <- 50 * exp(-0.2 * plasma$time) * (1 - exp(-2 * plasma$time)) *
    ifelse(plasma$analyte == "P", 1, 0.3) * ifelse(plasma$subject == "A", 1, 1.4)
  units <- nca_units(time = "h", conc = "ng/mL")
  pk <- nca(plasma, by = c("subject", "analyte"), units = units,
            partial = data.frame(start = 0, end = 24))
  # A part of the plasma result, in another order than the urine's.
  parent <- pk[pk$analyte == "P", ][2:1, ]
  data <- urine_study()[urine_study()$subject == "A", ]
  fit <- nca_urine(data, "start", "end", "conc", "volume", by = "subject",
                   units = urine_units, plasma = parent)
  own <- pk[pk$subject == "A" & pk$analyte == "P", ]
  expect_equal(fit$RENALCL, fit$RCAMINT / own$AUCINT_0_24 / 1000, tolerance = 1e-14)

  # Two periods of urine, one of plasma: which plasma is period 2's?
  two <- rbind(transform(data, period = 1), transform(data, period = 2))
  expect_error(nca_urine(two, "start", "end", "conc", "volume",
                         by = c("subject", "period"), units = urine_units,
                         plasma = parent),
               "link to the same plasma profile: `plasma` has no key `period`")
  plain <- nca(plasma[plasma$analyte == "P", ], by = "subject")
  expect_error(nca_urine(data, "start", "end", "conc", "volume", by = "subject",
                         units = urine_units, plasma = plain),
               "units of both results or of neither: `plasma` has no concentration unit")
  expect_error(nca_urine(data, "start", "end", "conc", "volume", dose = 2,
                         units = nca_units(time = "h", conc = "ng/mL", dose = "mg")),
               "needs the units of both the amounts and the dose.*volume")
})

test_that("the collections table lists every collection, and no AE past an unknown", {
  data <- urine_study()[urine_study()$subject == "A", ]
  data$conc[2] <- NA
  listed <- urine_collections(nca_urine(data, "start", "end", "conc", "volume"))
  expect_equal(listed$start, data$start)
  expect_equal(listed$AE, c(data$conc[1] * data$volume[1], rep(NA, 4)))
  expect_true(is.na(listed$amount[2]) && is.na(listed$rate[2]))
  gap <- urine_collections(nca_urine(urine_study()[urine_study()$subject == "A", ][-3, ],
                                     "start", "end", "conc", "volume"))
  expect_equal(is.na(gap$AE), c(FALSE, FALSE, TRUE, TRUE))
  expect_error(nca_urine(transform(data, conc = as.character(conc)), "start", "end",
                         "conc", "volume"),
               "`conc` column `conc` holds text: give the concentrations as numbers")
})

test_that("areas under the rate curve need collections from the dose", {
  data <- urine_study()
  late <- data$subject == "b" & data$start < 4
  fit <- fit_urine(data[!late, ])
  b <- fit$subject == "b"
  expect_true(all(is.na(unlist(fit[b, c("AURCLST", "AURCALL", "AURCIFO")]))))
  expect_false(anyNA(unlist(fit[!b, c("AURCLST", "AURCALL")])))
  reasons <- nca_reasons(fit)
  expect_equal(reasons$reason[reasons$subject == "b" & reasons$PPTESTCD == "AURCIFO"],
               "urine was first collected at 4, after the dose: the rate before is not known")
  # The amount over 4-24 h is known, and says its window.
  expect_false(is.na(fit$RCAMINT[b]))
  pp <- as_pp(fit, studyid = "S1", usubjid = "subject")
  expect_equal(pp$PPSTINT[pp$USUBJID == "b" & pp$PPTESTCD == "RCAMINT"], "PT4H")
})

test_that("a void of no volume holds nothing, assayed or not", {
  data <- data.frame(start = c(0, 2, 4), end = c(2, 4, 8), conc = c(60, NA, 40),
                     volume = c(180, 0, 320))
  fit <- nca_urine(data, "start", "end", "conc", "volume")
  expect_equal(fit$RCAMINT, 60 * 180 + 40 * 320)
  expect_equal(fit$n_missing, 0L)
  expect_equal(urine_collections(fit)$rate, c(60 * 180 / 2, 0, 40 * 320 / 4))
})

test_that("a column not named is said to be missing", {
  expect_error(nca_urine(urine_study(), "start", "end", volume = "volume"),
               "`conc` is missing: nca_urine\\(\\) needs", class = "quenfold_error")
})
