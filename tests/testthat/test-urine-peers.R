# nca_urine() against PKNCA's urine figures (ae, fe, and clr from its ae and
# plasma auclast), stored in fixtures/pknca-urine.csv by
# validation/fixtures.R, on the study of validation/urine-study.R, rebuilt
# here from the same formula (no random draw), so that no peer need be
# installed.

# Both tools do the same few operations (products, sums, one division and
# the trapezoids), which agree to a few ulps; the CSV keeps 15 digits. So
# 1e-9 relative is far above rounding and far below any slip of a unit
# factor, a collection or a trapezoid.
urine_tolerance <- 1e-9

# Six subjects, one oral dose of 100 mg (200 mg for the last two), one
# compartment; plasma in ng/mL at 11 times to 24 h; urine over 0-2, 2-4,
# 4-8, 8-12 and 12-24 h in ug/mL with volumes in mL, each collection's
# amount the renal clearance times the exact plasma area over it; values
# to 4 significant digits.
urine_peer_study <- function() {
  times <- c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 24)
  starts <- c(0, 2, 4, 8, 12)
  ends <- c(2, 4, 8, 12, 24)
  rows <- lapply(1:6, function(i) {
    ka <- 0.7 + 0.2 * i
    ke <- 0.08 + 0.025 * i
    v <- 28 + 5 * i
    dose <- if (i >= 5) 200 else 100
    scale <- dose * ka / (v * (ka - ke))
    area <- function(t) scale * ((1 - exp(-ke * t)) / ke - (1 - exp(-ka * t)) / ka)
    clearance <- (0.25 + 0.08 * i) * ke * v
    volume <- round(c(210, 180, 390, 340, 860) * (0.85 + 0.06 * i) +
                      10 * ((i * 1:5) %% 3))
    subject <- sprintf("u%02d", i)
    list(plasma = data.frame(subject = subject, dose = dose, time = times,
                             conc = signif(1000 * scale * (exp(-ke * times) -
                                                             exp(-ka * times)), 4)),
         urine = data.frame(subject = subject, dose = dose, start = starts,
                            end = ends,
                            conc = signif(clearance * (area(ends) - area(starts)) /
                                            (volume / 1000), 4),
                            volume = volume))
  })
  list(plasma = do.call(rbind, lapply(rows, `[[`, "plasma")),
       urine = do.call(rbind, lapply(rows, `[[`, "urine")))
}

urine_peer_fit <- function(study) {
  plasma <- nca(study$plasma, by = "subject", dose = "dose",
                units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  nca_urine(study$urine, start = "start", end = "end", conc = "conc",
            volume = "volume", by = "subject", dose = "dose",
            units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
                              volume = "mL"),
            plasma = plasma)
}

# |a - b| over the larger of the two; Inf where only one is missing.
urine_relative_difference <- function(a, b) {
  d <- abs(a - b) / pmax(abs(a), abs(b))
  d[a == b] <- 0
  d[is.na(a) != is.na(b)] <- Inf
  d
}

test_that("the study rebuilt here has the collections the fixture was made from", {
  # The peer's volumes (VOLPK is not a PKNCA parameter) are not stored: the
  # amounts are, and the amount of the whole span is the sum over the
  # collections of the study, so a study that drifted from the fixture's
  # shows here first, collection by collection.
  study <- urine_peer_study()
  peer <- utils::read.csv(test_path("fixtures", "pknca-urine.csv"),
                          stringsAsFactors = FALSE)
  collections <- peer[peer$table == "collection", ]
  urine <- study$urine
  at <- match(paste(collections$subject, collections$end),
              paste(urine$subject, urine$end))
  expect_false(anyNA(at))
  expect_equal(nrow(collections), nrow(urine))
  by_hand <- ave(urine$conc * urine$volume, urine$subject, FUN = cumsum)
  expect_lte(max(urine_relative_difference(by_hand[at], collections$AE)),
             urine_tolerance)
})

test_that("nca_urine() agrees with PKNCA's ae, fe and renal clearance", {
  fit <- urine_peer_fit(urine_peer_study())
  peer <- utils::read.csv(test_path("fixtures", "pknca-urine.csv"),
                          stringsAsFactors = FALSE)
  profiles <- peer[peer$table == "profile", ]
  rows <- match(profiles$subject, fit$subject)
  expect_false(anyNA(rows))
  expect_equal(nrow(fit), nrow(profiles))
  for (code in c("RCAMINT", "RCPCINT", "RENALCL")) {
    d <- urine_relative_difference(fit[[code]][rows], profiles[[code]])
    worst <- which.max(d)
    expect(d[[worst]] <= urine_tolerance,
           sprintf("%s of %s: quenfold %s, PKNCA %s (relative difference %.3g)",
                   code, profiles$subject[[worst]],
                   format(fit[[code]][rows][[worst]], digits = 15),
                   format(profiles[[code]][[worst]], digits = 15), d[[worst]]))
  }
  expect_true(all(is.na(fit$note)))
})

test_that("urine_collections() agrees with PKNCA's amounts recovered by each collection's end", {
  fit <- urine_peer_fit(urine_peer_study())
  peer <- utils::read.csv(test_path("fixtures", "pknca-urine.csv"),
                          stringsAsFactors = FALSE)
  collections <- peer[peer$table == "collection", ]
  listed <- urine_collections(fit)
  at <- match(paste(collections$subject, collections$end),
              paste(listed$subject, listed$end))
  expect_false(anyNA(at))
  for (code in c("AE", "FE")) {
    expect_lte(max(urine_relative_difference(listed[[code]][at], collections[[code]])),
               urine_tolerance, label = code)
  }
})
