test_that("as_pp gives an SDTM PP table", {
  theoph <- datasets::Theoph
  fit <- nca(theoph, time = "Time", by = "Subject", dose = 320,
             partial = data.frame(start = c(0, 0.5), end = c(12, 36)),
             units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
  pp <- as_pp(fit, studyid = "THEO-01")
  expect_named(pp, c("STUDYID", "DOMAIN", "USUBJID", "PPSEQ", "PPTESTCD",
                     "PPTEST", "PPCAT", "PPORRES", "PPORRESU", "PPSTRESC",
                     "PPSTRESN", "PPSTRESU", "PPSTAT", "PPREASND", "PPSTINT",
                     "PPENINT"))
  numeric_columns <- c("PPSEQ", "PPSTRESN")
  expect_true(all(vapply(pp[setdiff(names(pp), numeric_columns)], is.character,
                         logical(1))))
  expect_true(all(nchar(pp$PPTESTCD) <= 8))
  expect_identical(unique(pp$DOMAIN), "PP")
  expect_identical(pp$PPSEQ[pp$USUBJID == "1"], seq_len(sum(pp$USUBJID == "1")))
  windows <- unique(pp[pp$PPTESTCD == "AUCINT", c("PPSTINT", "PPENINT")])
  expect_identical(windows$PPSTINT, c("PT0H", "PT0.5H"))
  expect_identical(windows$PPENINT, c("PT12H", "PT36H"))
  cmax <- pp[pp$PPTESTCD == "CMAX" & pp$USUBJID == "1", ]
  expect_identical(cmax$PPSTRESN, fit$CMAX[fit$Subject == "1"])
  expect_identical(cmax$PPORRES, as.character(cmax$PPSTRESN))
  expect_identical(cmax$PPORRESU, "mg/L")

  no_lambda <- nca(data.frame(id = "a", time = c(0, 1, 2), conc = c(0, 4, 2)), by = "id")
  pp <- as_pp(no_lambda)
  aucifo <- pp[pp$PPTESTCD == "AUCIFO", ]
  expect_identical(c(aucifo$PPSTAT, aucifo$PPREASND, aucifo$PPORRES),
                   c("NOT DONE", "fewer than 3 points after Cmax", ""))
  expect_identical(unique(as_pp(fit)$PPSTINT[as_pp(fit)$PPTESTCD == "CMAX"]), "")
  without_unit <- nca(theoph, time = "Time", by = "Subject",
                      partial = data.frame(start = 0, end = 12))
  expect_identical(unique(as_pp(without_unit)$PPSTINT), "")
})
