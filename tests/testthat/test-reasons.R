# Each missing value carries its own reason.
study <- data.frame(
  id = rep(c("ok", "short", "nodose", "zero"), each = 5),
  time = rep(c(0, 1, 2, 4, 8), 4),
  conc = c(0, 8, 4, 2, 1, 0, 8, 9, 3, 0, 0, 8, 4, 2, 1, 0, 0, 0, 0, 0),
  dose = rep(c(10, 10, NA, 10), each = 5)
)

test_that("each missing parameter has its own reason, and print and PP read them", {
  fit <- nca(study, by = "id", dose = "dose")
  reasons <- nca_reasons(fit)
  reason <- function(id, code) reasons$reason[reasons$id == id & reasons$PPTESTCD == code]
  expect_identical(reason("short", "LAMZ"), "fewer than 3 points after Cmax")
  expect_identical(reason("short", "CMAXD"), character(0))
  expect_identical(reason("short", "CLFO"), "fewer than 3 points after Cmax")
  expect_identical(reason("nodose", "CMAXD"), "no dose")
  expect_identical(reason("nodose", "CLFO"), "no dose")
  expect_identical(reason("nodose", "LAMZ"), character(0))
  expect_identical(reason("zero", "TMAX"), "no positive concentration")
  expect_identical(reason("zero", "MRTEVLST"), "no positive concentration")
  expect_identical(fit$note[fit$id == "nodose"], "no dose")

  # print() counts the reasons of a missing terminal phase only.
  expect_output(print(fit), paste("2 profiles without a terminal phase",
                                  "\\(fewer than 3 points after Cmax: 1;",
                                  "no positive concentration: 1\\)"))
  pp <- as_pp(fit, usubjid = "id")
  record <- function(id, code) pp[pp$USUBJID == id & pp$PPTESTCD == code, ]
  expect_identical(record("short", "CMAXD")$PPREASND, "")
  expect_identical(record("nodose", "CMAXD")$PPREASND, "no dose")
  expect_identical(record("nodose", "LAMZ")$PPSTAT, "")
  expect_identical(record("short", "LAMZ")$PPREASND, "fewer than 3 points after Cmax")
  # Every record NOT DONE says why.
  expect_true(all(nzchar(pp$PPREASND[pp$PPSTAT == "NOT DONE"])))
})

test_that("PP has no records of parameters that do not apply to a profile", {
  mixed <- transform(study[study$id %in% c("ok", "short"), ],
                     route = ifelse(id == "ok", "bolus", "extravascular"))
  pp <- as_pp(nca(mixed, by = "id", dose = 10, route = "route"), usubjid = "id")
  expect_false(any(pp$USUBJID == "short" & pp$PPTESTCD %in% c("CLO", "C0", "VSSO")))
  expect_false(any(pp$USUBJID == "ok" & pp$PPTESTCD %in% c("CLFO", "TLAG")))
  expect_true(any(pp$USUBJID == "ok" & pp$PPTESTCD == "C0"))
})

test_that("notes tell an empty dosing interval, a CTROUGH towards a later zero and a negative MRT", {
  empty <- data.frame(time = c(30, 31, 32, 34), conc = c(5, 4, 3, 2))
  fit <- nca(empty, tau = 12)
  expect_identical(fit$note, "no samples in the dosing interval")
  expect_identical(nca_reasons(fit)$reason[nca_reasons(fit)$PPTESTCD == "AUCTAU"],
                   "no samples in the dosing interval")

  towards_zero <- data.frame(time = c(0, 1, 2, 4, 6, 48), conc = c(2, 9, 7, 4, 3, 0))
  ss <- nca(towards_zero, tau = 24)
  expect_equal(ss$CTROUGH, 3 * (48 - 24) / (48 - 6), tolerance = 1e-12)
  expect_match(ss$note, "CTROUGH interpolated linearly from TLST to a later zero sample")

  long_infusion <- data.frame(time = c(0, 1, 2, 3), conc = c(0, 2, 3, 3.5))
  inf <- nca(long_infusion, route = "infusion", duration = 10)
  expect_lt(inf$MRTICLST, 0)
  expect_match(inf$note, "MRTICLST is negative")
})

test_that("reasons follow the rows of subsets, reorderings and combinations", {
  fit <- nca(study, by = "id", dose = "dose")
  reversed <- fit[rev(seq_len(nrow(fit))), ]
  expect_identical(unique(nca_reasons(reversed)$id), rev(unique(nca_reasons(fit)$id)))
  both <- rbind(fit[fit$id %in% c("zero", "short"), ], fit[fit$id %in% c("ok", "nodose"), ])
  sorted <- function(r) r[order(r$id, r$PPTESTCD), ]
  expect_identical(sorted(nca_reasons(both)), sorted(nca_reasons(fit)),
                   ignore_attr = TRUE)
  expect_identical(both$note[match(fit$id, both$id)], fit$note)
})

test_that("a value past the last sample says it needed a terminal phase", {
  short <- data.frame(time = c(0, 1, 2, 4, 8, 10, 11.98),
                      conc = c(5, 9, 10, 8, 12, 11, 10))
  fit <- nca(short, dose = 100, tau = 12)
  reasons <- nca_reasons(fit)
  expect_identical(unique(reasons$reason[reasons$PPTESTCD %in% c("AUCTAU", "CTROUGH", "CLFTAU")]),
                   paste("past the last sample, where extrapolation needs a terminal",
                         "phase: fewer than 3 points after Cmax"))
  expect_identical(reasons$kind[reasons$PPTESTCD == "AUCTAU"], "missing")
})

test_that("too few points says when the analyst's exclusions made them too few", {
  d <- data.frame(time = c(0, 1, 2, 4, 8, 12), conc = c(0, 9, 7, 4, 2, 1),
                  out = c(FALSE, FALSE, FALSE, TRUE, TRUE, FALSE))
  fit <- nca(d, lambda_z = lambda_z_control(exclude = "out"))
  expect_identical(fit$note,
                   "fewer than 3 points after Cmax and not excluded from lambda_z")
})
