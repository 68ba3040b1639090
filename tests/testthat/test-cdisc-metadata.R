theoph <- transform(datasets::Theoph, USUBJID = paste0("THEO-", Subject))
fit <- nca(theoph[theoph$Subject %in% 1:2, ], time = "Time", by = "USUBJID",
           dose = 320, partial = data.frame(start = 0, end = 12),
           units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
                             preferred = c(conc = "ng/mL", auc = "h*ng/mL")))
pp <- as_pp(fit, studyid = "THEO-01")
adpp <- as_adpp(fit, studyid = "THEO-01")

test_that("the variable tables fit a version 5 transport file", {
  for (dataset in names(quenfold:::cdisc_variables)) {
    table <- quenfold:::cdisc_variables[[dataset]]
    expect_false(anyDuplicated(table$name) > 0, label = dataset)
    expect_true(all(grepl("^[A-Z][A-Z0-9_]{0,7}$", table$name)), label = dataset)
    expect_true(all(nchar(table$label) <= 40), label = dataset)
    expect_true(all(table$length <= 200), label = dataset)
    expect_true(all(table$core %in% c("Req", "Exp", "Perm")), label = dataset)
  }
})

test_that("datasets made by as_pp() and as_adpp() pass the checks", {
  skip_if_not_installed("sdtm.terminology")
  expect_identical(nrow(check_cdisc(pp)), 0L)
  expect_identical(nrow(check_cdisc(adpp)), 0L)
  # Sponsor-defined codes are not held to the code lists.
  steady <- nca(data.frame(USUBJID = "S", time = c(0, 1, 2, 4, 8, 12),
                           conc = c(1, 8, 6, 4, 2, 1.1)),
                by = "USUBJID", dose = 100, tau = 12,
                units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  steady_pp <- as_pp(steady, studyid = "S")
  expect_true(all(c("FLUCPTAU", "CLSTP") %in% steady_pp$PPTESTCD))
  expect_identical(nrow(check_cdisc(steady_pp)), 0L)
})

# A change to a clean dataset and the finding it must give.
broken <- function(change, rule, variable) {
  list(change = change, rule = rule, variable = variable)
}

test_that("each rule a validator applies finds its fault", {
  skip_if_not_installed("sdtm.terminology")
  cases <- list(
    broken(function(x) { names(x)[names(x) == "PPCAT"] <- "PPCATEGORY"; x }, "name", "PPCATEGORY"),
    broken(function(x) { x$ppnote <- "a"; x }, "name", "ppnote"),
    broken(function(x) { x$NOTE <- "a"; attr(x$NOTE, "label") <- strrep("L", 41); x },
           "label", "NOTE"),
    broken(function(x) { x$PPREASND[1] <- strrep("r", 201); x }, "length", "PPREASND"),
    broken(function(x) { x$PPTESTCD[1] <- "CMAXIMUM1"; x }, "length", "PPTESTCD"),
    broken(function(x) { x$PPCAT[1] <- "\u00b5"; x }, "ascii", "PPCAT"),
    broken(function(x) { x$PPSEQ <- as.character(x$PPSEQ); x }, "type", "PPSEQ"),
    broken(function(x) { x$PPTEST <- NULL; x }, "required", "PPTEST"),
    broken(function(x) { x$USUBJID[2] <- ""; x }, "required", "USUBJID"),
    broken(function(x) { x$PPSPEC <- NULL; x }, "expected", "PPSPEC"),
    broken(function(x) { x$PPTESTCD[1] <- "CMAXX"; x }, "terminology", "PPTESTCD"),
    broken(function(x) { x$PPTEST[1] <- "Maximum Concentration"; x }, "terminology", "PPTEST"),
    broken(function(x) { x$PPSTRESU[1] <- "mcg/mL"; x }, "unit", "PPSTRESU"),
    broken(function(x) { x$PPENINT[x$PPTESTCD == "AUCINT"] <- "12H"; x }, "duration", "PPENINT"),
    broken(function(x) { x$PPRFTDTC[1] <- "2024-03-04 08:00"; x }, "datetime", "PPRFTDTC"),
    broken(function(x) { x$PPSEQ[2] <- 1L; x }, "sequence", "PPSEQ"),
    broken(function(x) { x$PPGRPID <- NULL; x[x$USUBJID == "THEO-2", "USUBJID"] <- "THEO-1"; x },
           "duplicate", "STUDYID, USUBJID, PPTESTCD, PPCAT, PPSPEC, PPRFTDTC, PPSTINT, PPENINT")
  )
  for (case in cases) {
    findings <- check_cdisc(case$change(pp))
    found <- findings[findings$rule == case$rule & findings$variable == case$variable, ]
    expect_identical(nrow(found), 1L, label = paste(case$rule, case$variable))
  }
  two_names <- adpp
  two_names$PARAM[two_names$PARAMCD == "CMAX"][1] <- "Maximum Concentration (ng/mL)"
  expect_identical(check_cdisc(two_names)$variable, "PARAMCD")
  shared <- adpp
  shared$PARAM[shared$PARAMCD == "TLST"] <- "Time of CMAX Observation (h)"
  expect_identical(check_cdisc(shared)$variable, "PARAM")
})

# A record NOT DONE as as_pp() writes one: no result, a reason.
not_done <- function(x, reason = "too few points") {
  x$PPSTAT[1] <- "NOT DONE"
  x$PPREASND[1] <- reason
  x$PPORRES[1] <- x$PPSTRESC[1] <- ""
  x$PPSTRESN[1] <- NA
  x
}

test_that("records NOT DONE, results without units and units PARAM does not state are found", {
  cmax <- function(x) match("CMAX", x$PPTESTCD %||% x$PARAMCD)
  cases <- list(
    c(broken(function(x) { x <- not_done(x); x$PPORRES[1] <- "6.44"; x }, "status", "PPORRES"),
      records = 1L, x = list(pp)),
    c(broken(function(x) { x <- not_done(x); x$PPSTRESN[1] <- 6.44; x }, "status", "PPSTRESN"),
      records = 1L, x = list(pp)),
    c(broken(function(x) not_done(x, reason = ""), "reason", "PPREASND"),
      records = 1L, x = list(pp)),
    c(broken(function(x) { x <- not_done(x); x$PPREASND <- NULL; x }, "reason", "PPREASND"),
      records = 1L, x = list(pp)),
    # A code outside the catalogue is not held to a unit.
    c(broken(function(x) {
      x$PPORRESU[cmax(x)] <- ""
      x$PPTESTCD[2] <- "SPONSOR"
      x$PPORRESU[2] <- ""
      x
    }, "unitless", "PPORRESU"), records = 1L, x = list(pp)),
    c(broken(function(x) { x$PPSTRESU[x$PPTESTCD == "AUCINT"] <- ""; x }, "unitless", "PPSTRESU"),
      records = sum(pp$PPTESTCD == "AUCINT"), x = list(pp)),
    c(broken(function(x) {
      x$AVALU[x$PARAMCD == "AUCINT1"] <- ""
      x$PARAM[x$PARAMCD == "AUCINT1"] <- "AUC from 0 to 12"
      x
    }, "unitless", "AVALU"), records = sum(adpp$PARAMCD == "AUCINT1"), x = list(adpp)),
    c(broken(function(x) { x$AVALU[cmax(x)] <- "ug/mL"; x }, "agreement", "AVALU"),
      records = 1L, x = list(adpp))
  )
  for (case in cases) {
    findings <- check_cdisc(case$change(case$x))
    found <- findings[findings$rule == case$rule & findings$variable == case$variable, ]
    expect_identical(found$records, case$records, label = paste(case$rule, case$variable))
  }
  expect_identical(nrow(check_cdisc(not_done(pp))), 0L)
})

test_that("a study analysed without units has results without units", {
  unitless <- nca(transform(datasets::Theoph, USUBJID = Subject), time = "Time",
                  by = "USUBJID", dose = "Dose")
  # A percentage is "%" with or without the study's units.
  kinds <- nca_parameters()
  with_unit <- kinds$PPTESTCD[!kinds$unit %in% c("", "percent")]
  cases <- list(
    list(x = as_pp(unitless, studyid = "S"), code = "PPTESTCD", value = "PPSTRESN",
         variables = c("PPORRESU", "PPSTRESU")),
    list(x = as_adpp(unitless, studyid = "S"), code = "PARAMCD", value = "AVAL",
         variables = "AVALU")
  )
  for (case in cases) {
    findings <- check_cdisc(case$x)
    found <- findings[findings$rule == "unitless", ]
    expect_identical(found$variable, case$variables)
    expected <- sum(case$x[[case$code]] %in% with_unit & !is.na(case$x[[case$value]]))
    expect_identical(found$records, rep(expected, length(case$variables)))
  }
})

test_that("counts of faulty records are counted records, not guesses", {
  skip_if_not_installed("sdtm.terminology")
  x <- pp
  x$PPSTRESU[x$PPSTRESU == "ng/mL"] <- "ng/ml"
  findings <- check_cdisc(x)
  expect_identical(findings$records, sum(pp$PPSTRESU == "ng/mL"))
  expect_identical(findings$detail, "not in PKUNIT: \"ng/ml\"")
})

test_that("the dataset is told from its variables, or named", {
  expect_identical(nrow(check_cdisc(adpp, "ADPP")), nrow(check_cdisc(adpp)))
  expect_identical(nrow(check_cdisc(pp[0, ])), 0L)
  expect_error(check_cdisc(data.frame(A = 1)), "neither PP .* nor ADPP")
  expect_error(check_cdisc(pp, dataset = "PC"), "`dataset` must be one of")
  expect_error(check_cdisc(list()), "`x` must be a data frame")
})

test_that("the transport writer labels again what subsetting dropped, and refuses what v5 cannot hold", {
  skip_if_not_installed("haven")
  path <- tempfile(fileext = ".xpt")
  on.exit(unlink(path))
  cmax <- pp[pp$PPTESTCD == "CMAX", ]
  expect_null(attr(cmax$PPTEST, "label"))
  write_xpt_cdisc(cmax, path)
  back <- haven::read_xpt(path)
  expect_identical(attr(back$PPTEST, "label"), "Parameter Name")
  expect_identical(back$PPSTRESC, cmax$PPSTRESC, ignore_attr = TRUE)
  long <- pp
  long$PPREASND[1] <- strrep("r", 201)
  expect_error(write_xpt_cdisc(long, path), "PPREASND values longer than 200 characters")
  expect_error(write_xpt_cdisc(pp, c("a", "b")), "`path` must be the name of the file")
})
