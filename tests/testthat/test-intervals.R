# Partial areas asked per profile.

profiles <- data.frame(
  id = rep(1:3, each = 6), time = rep(c(0, 1, 2, 4, 8, 12), 3),
  conc = c(0, 5, 8, 4, 2, 1, 0, 6, 7, 3, 1.5, 0.7, 0, 4, 6, 5, 3, 2)
)

# Linear up, log down between two samples.
segment <- function(t1, t2, c1, c2) {
  if (c2 < c1 && c2 > 0) (c1 - c2) * (t2 - t1) / log(c1 / c2)
  else (c1 + c2) / 2 * (t2 - t1)
}

test_that("each profile gets the windows it asks for, and NA for the others", {
  asked <- data.frame(id = c(1, 2, 2), start = c(0, 1, 0), end = c(12, 4, 16))
  fit <- nca(profiles, by = "id", intervals = asked,
             partial = data.frame(start = 0, end = 2))
  one <- profiles[profiles$id == 1, ]
  expected <- sum(mapply(segment, one$time[-6], one$time[-1], one$conc[-6],
                         one$conc[-1]))
  expect_equal(fit$AUCINT_0_12, c(expected, NA, NA), tolerance = 1e-12)
  expect_equal(fit$AUCINT_1_4, c(NA, segment(1, 2, 6, 7) + segment(2, 4, 7, 3), NA),
               tolerance = 1e-12)
  # The study-wide window stays for every profile.
  expect_false(anyNA(fit$AUCINT_0_2))
  # Past the last sample the terminal phase extrapolates, and says so.
  tail <- fit$CLST[2] / fit$LAMZ[2] * (1 - exp(-fit$LAMZ[2] * 4))
  expect_equal(fit$AUCINT_0_16[2], fit$AUCLST[2] + tail, tolerance = 1e-12)
  reasons <- nca_reasons(fit)
  expect_identical(reasons$reason[reasons$PPTESTCD == "AUCINT_0_16"],
                   "extrapolated past the last sample along the terminal phase")
  expect_false(any(reasons$PPTESTCD == "AUCINT_0_12"))
  # After a last sample below the limit, taken as 0, nothing is extrapolated.
  zero_tail <- data.frame(time = c(0, 1, 2, 4, 8, 12), conc = c(0, 10, 8, 4, 1, NA),
                          blq = c("N", "N", "N", "N", "N", "Y"))
  held <- nca(zero_tail, blq = blq_rules(flag = "blq"),
              partial = data.frame(start = 0, end = 24))
  expect_equal(held$AUCINT_0_24, held$AUCALL, tolerance = 1e-12)
  expect_false(any(nca_reasons(held)$PPTESTCD == "AUCINT_0_24"))
})

test_that("windows asked without keys, by a part of them, and past tau", {
  single <- nca(profiles[profiles$id == 1, ], intervals = data.frame(start = 0, end = 2))
  expect_equal(single$AUCINT_0_2, segment(0, 1, 0, 5) + segment(1, 2, 5, 8))
  days <- rbind(transform(profiles[profiles$id == 1, ], day = 1),
                transform(profiles[profiles$id == 1, ], day = 2))
  fit <- nca(days, by = c("id", "day"), tau = 8,
             intervals = data.frame(day = 2, start = 0, end = 12))
  expect_true(is.na(fit$AUCINT_0_12[1]) && !is.na(fit$AUCINT_0_12[2]))
  reasons <- nca_reasons(fit)
  expect_identical(reasons$reason[reasons$PPTESTCD == "AUCINT_0_12"],
                   "the window reaches past tau, into the next dosing interval")
})

test_that("bad intervals are refused", {
  expect_snapshot(error = TRUE, {
    nca(profiles, by = "id", intervals = data.frame(id = 9, start = 0, end = 4))
    nca(profiles, by = "id", intervals = data.frame(subject = 1, start = 0, end = 4))
    nca(profiles, by = "id", intervals = data.frame(id = 1, start = 4, end = 2))
    nca(profiles, by = "id", intervals = data.frame(id = 1, begin = 0))
  })
})

test_that("the last sample's time after dose skips dropped samples and empty profiles", {
  d <- data.frame(id = rep(c("a", "b", "c"), each = 3), time = rep(c(0, 2, 5), 3),
                  conc = c(0, 4, 1, NA, NA, NA, 0, 3, NA))
  record <- attr(suppressWarnings(nca(d, by = "id", dose_time = 0.5)), "record")
  expect_identical(last_sample_times(record), c(5 - 0.5, NA, 2 - 0.5))
  whole <- attr(nca(d[1:3, ], by = "id", dose_time = 0.5), "record")
  expect_identical(last_sample_times(whole), 5 - 0.5)
})
