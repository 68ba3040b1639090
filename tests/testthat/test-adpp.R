source(test_path("fixtures", "crossover.R"), local = TRUE)

theoph <- transform(datasets::Theoph, USUBJID = paste0("THEO-", Subject))
theoph_units <- nca_units(time = "h", conc = "mg/L", dose = "mg")

test_that("ADPP holds PP's records, with their values in the reported unit", {
  fit <- crossover_fit(partial = data.frame(start = c(0, 0), end = c(12, 24)))
  pp <- as_pp(fit, studyid = "XO-01")
  adpp <- as_adpp(fit, studyid = "XO-01", treatment = "TRT", period = "PERIOD")
  expect_named(adpp, c("STUDYID", "USUBJID", "PPSEQ", "PPGRPID", "TRTA",
                       "APERIOD", "DOSENUM", "AVISITN", "AVISIT", "PARCAT1",
                       "PARAMCD", "PARAM", "AVAL", "AVALU", "PPSPEC", "PPRFTDTC",
                       "PPSTINT", "PPENINT", "PPSUMFL", "PPSUMRSN"))
  expect_identical(adpp[c("USUBJID", "PPSEQ", "PPGRPID")], pp[c("USUBJID", "PPSEQ", "PPGRPID")],
                   ignore_attr = TRUE)
  expect_identical(adpp$AVAL, pp$PPSTRESN, ignore_attr = TRUE)
  expect_identical(adpp$AVALU, pp$PPSTRESU, ignore_attr = TRUE)
  expect_identical(adpp$PARCAT1, pp$PPCAT, ignore_attr = TRUE)
  partial <- pp$PPTESTCD == "AUCINT"
  expect_identical(adpp$PARAMCD[!partial], pp$PPTESTCD[!partial])
  # Each window its own code and name, as ADaM pairs them one to one.
  expect_identical(unique(adpp$PARAMCD[partial]), c("AUCINT1", "AUCINT2"))
  expect_identical(unique(adpp$PARAM[partial]),
                   c("AUC from 0 to 12 (h*ng/mL)", "AUC from 0 to 24 (h*ng/mL)"))
  expect_identical(unique(adpp$PARAM[adpp$PARAMCD == "CMAX"]), "Max Conc (ng/mL)")
  expect_identical(unique(adpp$PARAM[adpp$PARAMCD == "LAMZNPT"]),
                   "Number of Points for Lambda z")
  record <- adpp[adpp$USUBJID == "XO-01-003" & adpp$PARAMCD == "AUCTAU" &
                   adpp$PPGRPID == "PERIOD2-PARENT-DOSE2", ]
  profile <- fit$USUBJID == "XO-01-003" & fit$PERIOD == 2 &
    fit$PCTESTCD == "PARENT" & fit$dose_number == 2
  expect_identical(record$AVAL, fit$AUCTAU[profile])
  expect_identical(c(record$TRTA, record$AVISIT), c(fit$TRT[profile], "PERIOD 2 DAY 2"))
  expect_identical(c(record$APERIOD, record$DOSENUM, record$AVISITN), c(2, 2, 22))
  expect_identical(check_cdisc(adpp)$rule, character(0))
})

test_that("values resting on a failed acceptance criterion are not for summary", {
  fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320, units = theoph_units,
             flags = nca_flags(min_r2adj = 0.99, max_aucpeo = 15))
  adpp <- as_adpp(fit)
  flag <- function(id, code) {
    unlist(adpp[adpp$USUBJID == id & adpp$PARAMCD == code, c("PPSUMFL", "PPSUMRSN")],
           use.names = FALSE)
  }
  # THEO-8 fails the adjusted R squared and the extrapolated area; THEO-10
  # the extrapolated area only; THEO-2 neither.
  stopifnot(fit$FLGR2ADJ[fit$USUBJID == "THEO-8"], !fit$FLGR2ADJ[fit$USUBJID == "THEO-10"],
            fit$FLGAUCPE[fit$USUBJID == "THEO-10"], !fit$FLGAUCPE[fit$USUBJID == "THEO-2"])
  both <- "FLGR2ADJ: R2ADJ below 0.99; FLGAUCPE: AUCPEO above 15"
  cases <- list(
    list("THEO-8", "CMAX", c("Y", "")),
    list("THEO-8", "AUCLST", c("Y", "")),
    list("THEO-8", "LAMZHL", c("N", "FLGR2ADJ: R2ADJ below 0.99")),
    list("THEO-8", "AUCIFO", c("N", both)),
    list("THEO-10", "LAMZHL", c("Y", "")),
    list("THEO-10", "AUCIFO", c("N", "FLGAUCPE: AUCPEO above 15")),
    list("THEO-10", "CLFO", c("N", "FLGAUCPE: AUCPEO above 15")),
    list("THEO-2", "AUCIFO", c("Y", ""))
  )
  for (case in cases) {
    expect_identical(flag(case[[1]], case[[2]]), case[[3]],
                     label = paste(case[[1]], case[[2]]))
  }
})

test_that("an exclusion column and a missing value keep a value out of summaries", {
  fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320, units = theoph_units)
  fit$EXCL <- ifelse(fit$USUBJID == "THEO-5", "vomited within 2 hours", NA)
  adpp <- as_adpp(fit, exclude = "EXCL")
  expect_identical(unique(adpp$PPSUMRSN[adpp$USUBJID == "THEO-5"]), "vomited within 2 hours")
  expect_identical(unique(adpp$PPSUMFL[adpp$USUBJID == "THEO-5"]), "N")
  expect_identical(unique(adpp$PPSUMFL[adpp$USUBJID != "THEO-5"]), "Y")
  fit$EXCL <- fit$USUBJID == "THEO-5"
  expect_identical(unique(as_adpp(fit, exclude = "EXCL")$PPSUMRSN[adpp$USUBJID == "THEO-5"]),
                   "excluded (EXCL)")
  fit$EXCL <- 1
  expect_error(as_adpp(fit, exclude = "EXCL"), "`exclude` column `EXCL` must be logical")

  short <- data.frame(USUBJID = "A", time = c(0, 1, 2), conc = c(0, 4, 2))
  adpp <- as_adpp(nca(short, by = "USUBJID", dose = 10))
  aucifo <- adpp[adpp$PARAMCD == "AUCIFO", ]
  expect_identical(c(aucifo$PPSUMFL, aucifo$PPSUMRSN),
                   c("N", "not calculated: fewer than 3 points after Cmax"))
  expect_true(is.na(aucifo$AVAL))
})

test_that("treatment and period come from the columns named", {
  fit <- crossover_fit()
  expect_error(as_adpp(fit, period = "TRT"), "`period` column `TRT` must hold numbers")
  expect_error(as_adpp(fit, treatment = "arm"), "`treatment` must name a column")
  # Without them, the valid names among the keys and carried columns pass
  # through; the dose number and its datetime have their own variables.
  adpp <- as_adpp(fit)
  expect_true(all(c("PERIOD", "TRT", "DOSENUM", "PPRFTDTC") %in% names(adpp)))
  expect_false(any(c("TRTA", "APERIOD", "dose_number", "dose_time") %in% names(adpp)))
  expect_identical(attr(adpp$TRT, "label"), "TRT")
})

test_that("the ADaM ADPC fixture gives ADPP and PP without duplicates, units told of", {
  skip_if_not_installed("haven")
  adpc <- readRDS(test_path("fixtures", "adpc.rds"))
  fit <- suppressMessages(nca(adam_nca_input(adpc)))
  adpp <- as_adpp(fit)
  pp <- as_pp(fit)
  expect_identical(unique(adpp$STUDYID), "CDISCPILOT01")
  expect_identical(unique(pp$PPCAT), "XAN")
  expect_true(all(c("TRT01A", "ACTARM") %in% names(adpp)))
  expect_identical(attr(adpp$TRT01A, "label"), "Actual Treatment for Period 01")
  # The fixture writes micrograms per millilitre "ug/ml"; PKUNIT has "ug/mL".
  for (dataset in list(pp, adpp)) {
    findings <- check_cdisc(dataset)
    expect_identical(unique(findings$rule), "unit")
    expect_match(findings$detail, "\"ug/ml\"", fixed = TRUE)
  }
  path <- tempfile(fileext = ".xpt")
  on.exit(unlink(path))
  write_xpt_cdisc(adpp, path)
  back <- haven::read_xpt(path)
  expect_identical(attr(back, "label"), "Pharmacokinetics Parameters Analysis")
  expect_equal(as.data.frame(back), adpp, ignore_attr = TRUE)
  expect_identical(vapply(back, attr, "", "label"), vapply(adpp, attr, "", "label"))
})
