test_that("every parameter's unit follows from the input units, in CDISC's spelling", {
  u <- nca_units(time = "h", conc = "ng/mL", dose = "mg")
  expected <- c(
    CMAX = "ng/mL", TMAX = "h", TLAG = "h", AUCLST = "h*ng/mL",
    AUMCLST = "h2*ng/mL", LAMZ = "/h", LAMZHL = "h", LAMZNPT = "",
    R2ADJ = "", AUCPEO = "%", CLFO = "L/h", VZFO = "L",
    VSSO = "L", MRTEVIFO = "h", CMAXD = "ng/mL/mg",
    AUCIFOD = "h*ng/mL/mg", AUCTAU = "h*ng/mL", AUMCTAU = "h2*ng/mL",
    CAVG = "ng/mL", SWING = "", FLUCP = "%", AILAMZ = "", CLFTAU = "L/h",
    AUCINT_0_12 = "h*ng/mL"
  )
  expect_identical(quenfold:::parameter_units(names(expected), u),
                   unname(expected))
  no_dose <- quenfold:::parameter_units(c("CLFO", "CMAX"), nca_units(conc = "ng/mL"))
  expect_identical(no_dose, c(NA_character_, "ng/mL"))
  # Litres only where the dose and the concentration share a kind of unit.
  cases <- data.frame(
    dose = c("mg", "mg/kg", "ug", "mg", "mmol", "mg"),
    conc = c("mg/L", "ng/mL", "pg/mL", "nmol/L", "umol/L", "ug/ml"),
    clearance = c("L/h", "L/h/kg", "L/h", "mg/(h*nmol/L)", "L/h", "L/h"),
    volume = c("L", "L/kg", "L", "mg/(nmol/L)", "L", "L")
  )
  for (i in seq_len(nrow(cases))) {
    units <- nca_units(time = "h", conc = cases$conc[i], dose = cases$dose[i])
    expect_identical(quenfold:::parameter_units(c("CLO", "VZO"), units),
                     c(cases$clearance[i], cases$volume[i]), label = cases$dose[i])
  }
})

test_that("clearances and volumes are in litres: dose / concentration scaled exactly", {
  theoph <- datasets::Theoph
  plain <- nca(theoph, time = "Time", by = "Subject", dose = 320)
  fit <- nca(theoph, time = "Time", by = "Subject", dose = 320,
             units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  # 320 mg over AUC in h*ng/mL: mg / (h*ng/mL) = 10^6 mL/h = 1000 L/h.
  expect_equal(fit$CLFO, 320 / fit$AUCIFO * 1000, tolerance = 1e-14)
  expect_equal(fit$VZFO, plain$VZFO * 1000, tolerance = 1e-14)
  expect_identical(fit$AUCIFO, plain$AUCIFO)
  same <- nca(theoph, time = "Time", by = "Subject", dose = 320,
              units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
  expect_identical(same$CLFO, plain$CLFO)
  # Without a time unit a clearance has no unit, and keeps its value.
  timeless <- nca(theoph, time = "Time", by = "Subject", dose = 320,
                  units = nca_units(conc = "ng/mL", dose = "mg"))
  expect_identical(timeless$CLFO, plain$CLFO)
  expect_equal(timeless$VZFO, plain$VZFO * 1000, tolerance = 1e-14)
  table <- nca_units(timeless)
  expect_identical(table$unit[match(c("CLFO", "VZFO"), table$PPTESTCD)],
                   c(NA, "L"))
})

test_that("the derived units are in CDISC's PK unit code list", {
  skip_if_not_installed("sdtm.terminology")
  ct <- sdtm.terminology::ct("all")
  pkunit <- ct$term[ct$clst_code == "C85494"]
  given <- nca_units(time = "h", conc = "ng/mL", dose = "mg", volume = "mL")
  # Renal clearance divides by the plasma result's concentration.
  given$plasma_conc <- "ng/mL"
  units <- quenfold:::parameter_units(
    nca_parameters()$PPTESTCD[nca_parameters()$unit != ""], given)
  expect_identical(setdiff(units, pkunit), character(0))
})

test_that("preferred units convert values in the long table, and refuse the impossible", {
  skip_if_not_installed("units")
  theoph <- datasets::Theoph
  u <- nca_units(time = "h", conc = "ng/mL", dose = "mg",
                 preferred = c(auc = "h*ug/mL", CLFO = "mL/min"))
  fit <- nca(theoph, time = "Time", by = "Subject", dose = 320, units = u)
  long <- as.data.frame(fit, format = "long")
  auc <- long[long$PPTESTCD == "AUCIFO", ]
  expect_identical(unique(auc$PPORRESU), "h*ng/mL")
  expect_identical(unique(auc$PPSTRESU), "h*ug/mL")
  expect_equal(auc$PPSTRESN, auc$PPORRES / 1000, tolerance = 1e-14)
  # A preference by kind reaches every area; a code's own wins over it.
  expect_identical(unique(long$PPSTRESU[long$PPTESTCD == "AUCLST"]), "h*ug/mL")
  cl <- long[long$PPTESTCD == "CLFO", ]
  expect_equal(cl$PPSTRESN, cl$PPORRES * 1000 / 60, tolerance = 1e-14)
  cmax <- long[long$PPTESTCD == "CMAX", ]
  expect_identical(cmax$PPSTRESN, cmax$PPORRES)
  table <- nca_units(fit)
  expect_identical(table$unit[table$PPTESTCD == "LAMZ"], "/h")
  expect_output(print(fit, n = 2), "h\\*ug/mL")
  expect_snapshot(error = TRUE, {
    nca(theoph, time = "Time", by = "Subject", dose = 320,
        units = nca_units(time = "h", conc = "ng/mL", preferred = c(CMAX = "h")))
    nca(theoph, time = "Time", by = "Subject",
        units = nca_units(conc = "ng/mL", preferred = c(CLFOO = "L/h")))
    nca(theoph, time = "Time", by = "Subject", dose = 320,
        units = nca_units(conc = "ng/mL", preferred = c(CLFO = "L/h")))
  })
  # One set of preferred units serves every part of a study: those of
  # parameters a part lacks are passed over.
  oral <- nca(theoph, time = "Time", by = "Subject", dose = 320,
              units = nca_units(time = "h", conc = "ng/mL", dose = "mg",
                                preferred = c(CLFO = "L/h", CLO = "L/h")))
  expect_identical(nca_units(oral)$preferred[nca_units(oral)$PPTESTCD == "CLFO"], "L/h")
  expect_false("CLO" %in% nca_units(oral)$PPTESTCD)
})

test_that("without units the long table says so and nothing else changes", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  long <- as.data.frame(fit, format = "long")
  expect_false("PPSTRESN" %in% names(long))
  expect_identical(unique(long$PPORRESU[long$PPTESTCD == "CMAX"]), NA_character_)
  expect_identical(unique(long$PPORRESU[long$PPTESTCD == "R2ADJ"]), "")
})

test_that("units may come from columns holding one unit for the study", {
  theoph <- transform(datasets::Theoph, time_unit = "h", conc_unit = "mg/L")
  fit <- nca(theoph, time = "Time", by = "Subject",
             units = nca_units(time = "time_unit", conc = "conc_unit"))
  table <- nca_units(fit)
  expect_identical(table$unit[table$PPTESTCD == "AUCLST"], "h*mg/L")
  mixed <- theoph
  mixed$conc_unit[mixed$Subject == "1"] <- "ng/mL"
  expect_snapshot(error = TRUE,
    nca(mixed, time = "Time", by = "Subject",
        units = nca_units(time = "time_unit", conc = "conc_unit")))
})

test_that("percentages, doses per body weight and udunits spellings convert correctly", {
  skip_if_not_installed("units")
  theoph <- datasets::Theoph
  units_of <- function(dose_unit, preferred) {
    nca_units(time = "h", conc = "ng mL-1", dose = dose_unit, preferred = preferred)
  }
  fit <- nca(theoph, time = "Time", by = "Subject", dose = 4,
             units = units_of("mg/kg", c(AUCPEO = "%", AUMCPEO = "%",
                                         CMAXD = "ng*kg/(mL*mg)",
                                         AUCIFO = "h*ug/mL")))
  long <- as.data.frame(fit, format = "long")
  row <- function(code) long[long$PPTESTCD == code, ]
  # A percentage stays a percentage: 11.88 %, not 1188.
  expect_identical(row("AUCPEO")$PPSTRESN, row("AUCPEO")$PPORRES)
  expect_identical(unique(row("CMAXD")$PPORRESU), "ng mL-1/(mg/kg)")
  expect_equal(row("CMAXD")$PPSTRESN, row("CMAXD")$PPORRES, tolerance = 1e-14)
  expect_equal(row("AUCIFO")$PPSTRESN, row("AUCIFO")$PPORRES / 1000,
               tolerance = 1e-14)
  # An identity conversion (ng/mL to ug/L) leaves the value as it is.
  same <- nca(theoph, time = "Time", by = "Subject",
              units = nca_units(time = "h", conc = "ng/mL", preferred = c(CMAX = "ug/L")))
  pp <- as_pp(same, usubjid = "Subject")
  expect_identical(pp$PPSTRESC[pp$PPTESTCD == "CMAX"], pp$PPORRES[pp$PPTESTCD == "CMAX"])
  # Per kilogram, not times kilogram.
  expect_error(nca(theoph, time = "Time", by = "Subject", dose = 4,
                   units = units_of("mg/kg", c(CMAXD = "ng/(mL*mg*kg)"))),
               "CMAXD cannot be converted")
})

test_that("unit strings are parsed as units, never evaluated", {
  skip_if_not_installed("units")
  marker <- tempfile()
  d <- datasets::Theoph
  for (hostile in c("mg/L*quit()", sprintf("mg/L*file.create('%s')", marker),
                    "system('true')")) {
    d$unit <- hostile
    expect_error(
      nca(d, time = "Time", by = "Subject", dose = 320,
          units = nca_units(time = "h", conc = "unit", dose = "mg",
                            preferred = c(AUCIFO = "h*mg/L"))),
      "cannot be converted", label = hostile
    )
  }
  expect_false(file.exists(marker))
  expect_error(nca_units(preferred = c(CMAX = "mg/L", CMAX = "ug/L")),
               "`preferred` gives CMAX twice")
})

test_that("the printed table shows values in the preferred units", {
  skip_if_not_installed("units")
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
             units = nca_units(time = "h", conc = "mg/L", dose = "mg",
                               preferred = c(auc = "h*ng/mL", CMAX = "ug/mL")))
  shown <- format(fit)
  expect_identical(shown$AUCIFO, quenfold:::format_figures(fit$AUCIFO * 1000, 4))
  expect_identical(shown$CMAX, quenfold:::format_figures(fit$CMAX, 4))
  out <- capture.output(print(fit, n = 1))
  expect_match(out[3], "h\\*ng/mL")
  expect_false(any(grepl("h\\*mg/L", out)))
})

test_that("the standard error and interval of a sparse AUCLST take its preferred unit", {
  skip_if_not_installed("units")
  tk <- data.frame(time = rep(c(0.5, 1, 2, 4), each = 3),
                   conc = c(1.2, 1.5, 0.9, 3.1, 2.6, 3.4, 2.2, 2.8, 1.9, 0.8, 1.1, 0.6))
  units <- nca_units(time = "h", conc = "ng/mL", dose = "mg",
                     preferred = c(auc = "h*ug/mL"))
  fit <- nca_sparse(tk, units = units, dose = 1)
  pp <- as_pp(fit)
  standard <- function(code) pp$PPSTRESN[pp$PPTESTCD == code]
  expect_equal(standard("AUCLSTSE"), fit$AUCLST_SE / 1000)
  expect_equal(standard("AUCLSTLC"), fit$AUCLST_LCL / 1000)
  expect_equal(standard("AUCLST"), fit$AUCLST / 1000)
})
