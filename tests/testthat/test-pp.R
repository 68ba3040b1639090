source(test_path("fixtures", "crossover.R"), local = TRUE)

theoph <- transform(datasets::Theoph, USUBJID = paste0("THEO-", Subject))
theoph_units <- nca_units(time = "h", conc = "mg/L", dose = "mg")

natural_key <- c("STUDYID", "USUBJID", "PPCAT", "PPSPEC", "PPGRPID", "PPRFTDTC",
                 "PPTESTCD", "PPSTINT", "PPENINT")

test_that("every record of a crossover with several doses names its own profile", {
  fit <- crossover_fit(partial = data.frame(start = c(-0.5, 0), end = 12))
  pp <- as_pp(fit, studyid = "XO-01")
  # Subjects dosed three times in each of two periods, two analytes: the
  # subject and code alone repeat 12 times.
  expect_identical(sum(duplicated(pp[natural_key])), 0L)
  expect_gt(sum(duplicated(pp[c("USUBJID", "PPTESTCD")])), 0L)
  record <- pp[pp$USUBJID == "XO-01-002" & pp$PPTESTCD == "CMAX" &
                 pp$PPGRPID == "PERIOD2-METAB-DOSE3", ]
  expect_identical(nrow(record), 1L)
  expect_identical(
    unlist(record[c("PPCAT", "PPSPEC", "VISIT", "PPRFTDTC")], use.names = FALSE),
    c("METAB", "PLASMA", "PERIOD 2 DAY 3", "2024-03-20T08:00:00"))
  expect_identical(record$VISITNUM, 23)
  profile <- fit$USUBJID == "XO-01-002" & fit$PERIOD == 2 &
    fit$PCTESTCD == "METAB" & fit$dose_number == 3
  expect_identical(record$PPSTRESN, fit$CMAX[profile])
  # Both windows of each profile, told apart by their start.
  windows <- pp[pp$PPTESTCD == "AUCINT" & pp$PPGRPID == "PERIOD1-PARENT-DOSE1" &
                  pp$USUBJID == "XO-01-001", c("PPSTINT", "PPENINT")]
  expect_identical(windows$PPSTINT, c("-PT0.5H", "PT0H"))
})

test_that("the group id reads the keys, or numbers the profiles when it cannot", {
  cases <- list(
    list(keys = data.frame(USUBJID = "S", period = 2, analyte = "PARENT"),
         id = "PERIOD2-PARENT"),
    list(keys = data.frame(USUBJID = "S", analyte = factor("M1"), dose_number = 3L),
         id = "M1-DOSE3"),
    list(keys = data.frame(USUBJID = "S"), id = ""),
    list(keys = data.frame(USUBJID = "S", analyte = strrep("A", 41)), id = "GROUP1"),
    # "A-B" then "C", and "A" then "B-C", would read alike.
    list(keys = data.frame(USUBJID = "S", a = c("A-B", "A"), b = c("C", "B-C")),
         id = c("GROUP1", "GROUP2"))
  )
  for (case in cases) {
    expect_identical(quenfold:::group_ids(case$keys, setdiff(names(case$keys), "USUBJID")),
                     case$id)
  }
})

test_that("USUBJID comes from the column named, never from the first key", {
  d <- data.frame(analyte = rep(c("P", "M"), each = 8),
                  id = rep(rep(c("S-1", "S-2"), each = 4), 2),
                  time = rep(c(0, 1, 2, 4), 4),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2, 0, 2, 1.5, 1, 0, 3, 2, 1))
  fit <- nca(d, by = c("analyte", "id"))
  expect_error(as_pp(fit), "`fit` has no column USUBJID.*`usubjid = \"analyte\"`")
  expect_error(as_pp(fit, usubjid = "subject"), "`usubjid` must name a column")
  pp <- as_pp(fit, usubjid = "id", category = "analyte")
  expect_setequal(pp$USUBJID, c("S-1", "S-2"))
  expect_setequal(pp$PPGRPID, c("P", "M"))
  # A subject's records stay together, numbered through its analytes.
  expect_identical(pp$PPSEQ[pp$USUBJID == "S-1"], seq_len(sum(pp$USUBJID == "S-1")))
  expect_false(is.unsorted(match(pp$USUBJID, unique(pp$USUBJID))))
  with_usubjid <- nca(transform(d, USUBJID = id), by = c("analyte", "USUBJID"))
  expect_setequal(as_pp(with_usubjid)$USUBJID, c("S-1", "S-2"))
})

test_that("each dose has the records of its dosing: single first, steady state after", {
  pp <- as_pp(crossover_fit())
  has <- function(dose, code) any(endsWith(pp$PPGRPID, paste0("DOSE", dose)) &
                                    pp$PPTESTCD == code)
  cases <- data.frame(
    code = c("AUCTAU", "CTROUGH", "CLFO", "VZFO", "CLFTAU", "VZFTAU", "CMAX"),
    dose1 = c(TRUE, TRUE, TRUE, TRUE, FALSE, FALSE, TRUE),
    later = c(TRUE, TRUE, FALSE, FALSE, TRUE, TRUE, TRUE)
  )
  for (i in seq_len(nrow(cases))) {
    expect_identical(has(1, cases$code[[i]]), cases$dose1[[i]], label = cases$code[[i]])
    expect_identical(has(2, cases$code[[i]]), cases$later[[i]], label = cases$code[[i]])
    expect_identical(has(3, cases$code[[i]]), cases$later[[i]], label = cases$code[[i]])
  }
  single <- as_pp(nca(theoph, time = "Time", by = "USUBJID", dose = 320))
  expect_false(any(single$PPTESTCD %in% c("AUCTAU", "CTROUGH", "CLFTAU")))
})

test_that("NOT DONE only where a value could not be computed, with its reason", {
  # Windows asked for two subjects only: the others have no such record.
  asked <- data.frame(USUBJID = c("THEO-1", "THEO-2"), start = 0, end = c(12, 24))
  fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320, intervals = asked,
             units = theoph_units)
  pp <- as_pp(fit)
  areas <- pp[pp$PPTESTCD == "AUCINT", ]
  expect_identical(areas$USUBJID, c("THEO-1", "THEO-2"))
  expect_identical(areas$PPENINT, c("PT12H", "PT24H"))
  expect_identical(unique(areas$PPSTAT), "")

  short <- data.frame(USUBJID = c("A", "A", "A", "B", "B", "B", "B"),
                      time = c(0, 1, 2, 0, 1, 2, 4), conc = c(0, 4, 2, 0, 5, 3, 1))
  pp <- as_pp(nca(short, by = "USUBJID", dose = 10))
  missing <- is.na(pp$PPSTRESN)
  expect_identical(pp$PPSTAT == "NOT DONE", missing)
  expect_identical(pp$PPORRES == "", missing)
  expect_true(all(nzchar(pp$PPREASND[missing])))
  expect_identical(unique(pp$PPREASND[!missing]), "")
  expect_identical(pp$PPREASND[pp$USUBJID == "A" & pp$PPTESTCD == "AUCIFO"],
                   "fewer than 3 points after Cmax")
})

test_that("reasons are cut at a word to the 200 characters SDTM allows", {
  long <- paste(rep("the terminal phase", 15), collapse = " ")
  cases <- list(c(given = "short", fitted = "short"),
                c(given = strrep("x", 200), fitted = strrep("x", 200)),
                c(given = long, fitted = paste0(paste(c(rep("the terminal phase", 10),
                                                            "the"), collapse = " "),
                                                "...")))
  for (case in cases) {
    fitted <- quenfold:::fit_text(case[["given"]], "PP", "PPREASND")
    expect_identical(fitted, case[["fitted"]])
    expect_lte(nchar(fitted), 200)
  }
})

report_factor <- function(fit, code) {
  table <- nca_units(fit)
  factor <- table$factor[table$PPTESTCD == code]
  if (is.na(factor)) 1 else factor
}

test_that("results are rounded by the rounding rule, PPSTRESN keeps full precision", {
  units <- nca_units(time = "h", conc = "mg/L", dose = "mg",
                     preferred = c(auc = "h*ug/mL", CMAX = "ng/mL"))
  fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320, units = units,
             partial = data.frame(start = 0, end = 12))
  pp <- as_pp(fit)
  rounded <- round_results(fit)
  cases <- data.frame(code = c("CMAX", "TMAX", "AUCIFO", "LAMZHL", "LAMZNPT"),
                      column = c("CMAX", "TMAX", "AUCIFO", "LAMZHL", "LAMZNPT"))
  for (code in cases$code) {
    records <- pp[pp$PPTESTCD == code, ]
    at <- match(records$USUBJID, fit$USUBJID)
    # round_results() rounds in the reported units, those of PPSTRESC.
    expect_identical(records$PPSTRESC, rounded[[code]][at], label = code)
    expect_identical(records$PPSTRESN, fit[[code]][at] *
                       report_factor(fit, code), label = code)
  }
  # Observed to the data's two decimals, zeros kept; derived to 3 figures.
  one <- pp[pp$USUBJID == "THEO-1", ]
  value <- function(code, column) one[[column]][one$PPTESTCD == code]
  expect_identical(value("CMAX", "PPORRES"), "10.50")
  expect_identical(value("TMAX", "PPORRES"), "1.12")
  expect_identical(value("AUCIFO", "PPORRES"), "215")
  # In a preferred unit, the value is converted and rounded as derived.
  expect_identical(value("AUCIFO", "PPORRESU"), "h*mg/L")
  expect_identical(value("AUCIFO", "PPSTRESU"), "h*ug/mL")
  expect_identical(value("CMAX", "PPSTRESC"), "10500")
  expect_identical(value("AUCINT", "PPTEST"), "AUC from T1 to T2")
  expect_identical(value("AUCINT", "PPSTRESU"), "h*ug/mL")
  expect_true(all(nchar(pp$PPTEST) <= 40))
  without_unit <- as_pp(nca(theoph, time = "Time", by = "USUBJID",
                            partial = data.frame(start = 0, end = 12)))
  expect_identical(unique(without_unit$PPSTINT), "")
  expect_identical(unique(without_unit$PPORRESU[without_unit$PPTESTCD == "CMAX"]), "")
})

test_that("PP has the SDTM variables in order, labelled, and survives a transport file", {
  skip_if_not_installed("haven")
  fit <- crossover_fit(partial = data.frame(start = 0, end = 12))
  pp <- as_pp(fit, studyid = "XO-01")
  expect_named(pp, c("STUDYID", "DOMAIN", "USUBJID", "PPSEQ", "PPGRPID",
                     "PPTESTCD", "PPTEST", "PPCAT", "PPORRES", "PPORRESU",
                     "PPSTRESC", "PPSTRESN", "PPSTRESU", "PPSTAT", "PPREASND",
                     "PPSPEC", "VISITNUM", "VISIT", "PPRFTDTC", "PPSTINT",
                     "PPENINT"))
  labels <- vapply(pp, attr, "", "label")
  expect_identical(labels[c("PPSTRESN", "PPREASND", "PPRFTDTC")],
                   c(PPSTRESN = "Numeric Result/Finding in Standard Units",
                     PPREASND = "Reason Parameter Not Calculated",
                     PPRFTDTC = "Date/Time of Reference Point"))
  expect_identical(check_cdisc(pp)$rule, character(0))
  path <- tempfile(fileext = ".xpt")
  on.exit(unlink(path))
  write_xpt_cdisc(pp, path)
  back <- haven::read_xpt(path)
  expect_identical(attr(back, "label"), "Pharmacokinetics Parameters")
  expect_identical(vapply(back, attr, "", "label"), labels)
  expect_equal(as.data.frame(back), pp, ignore_attr = TRUE)
})

test_that("a result without profiles gives PP without records, with every variable", {
  fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320, units = theoph_units)
  expect_identical(names(as_pp(fit[0, ])), names(as_pp(fit)))
  expect_identical(nrow(as_pp(fit[0, ])), 0L)
})

test_that("arguments naming no column, or the wrong kind of one, are refused", {
  fit <- crossover_fit()
  expect_error(as_pp(fit, category = "analyte"), "`category` must name a column")
  expect_error(as_pp(fit, visitnum = "VISIT"), "`visitnum` column `VISIT` must hold numbers")
  expect_error(as_pp(fit, studyid = c("A", "B")), "`studyid` must be a string")
  expect_error(as_pp(datasets::Theoph), "`fit` must be made by nca()")
  single <- nca(data.frame(time = c(0, 1, 2), conc = c(0, 4, 2)))
  expect_error(as_pp(single), "has no column USUBJID: name the column .* `usubjid`\\.$")
})
