# nca_urine() against PKNCA's urine figures (ae, fe, and clr from its ae and
# plasma auclast), stored in inst/qualification/pknca-urine.csv by
# validation/fixtures.R, on the study of validation/urine-study.R, rebuilt
# by urine_peer_study() from the same formula (no random draw), so that no
# peer need be installed. The comparisons are qualify()'s OQ cases.

test_that("the study rebuilt from its formula has the collections the fixture was made from", {
  # The peer's volumes (VOLPK is not a PKNCA parameter) are not stored: the
  # amounts are, and the amount of the whole span is the sum over the
  # collections of the study, so a study that drifted from the fixture's
  # shows here first, collection by collection.
  study <- urine_peer_study()
  peer <- read_qualification("pknca-urine.csv")
  collections <- peer[peer$table == "collection", ]
  urine <- study$urine
  at <- match(paste(collections$subject, collections$end),
              paste(urine$subject, urine$end))
  expect_false(anyNA(at))
  expect_equal(nrow(collections), nrow(urine))
  by_hand <- ave(urine$conc * urine$volume, urine$subject, FUN = cumsum)
  expect_lte(max(relative_difference(by_hand[at], collections$AE)),
             urine_tolerance)
})

test_that("nca_urine() agrees with PKNCA's ae, fe and renal clearance", {
  expect_cases_pass(oq_urine())
  fit <- urine_peer_fit(urine_peer_study())
  profiles <- read_qualification("pknca-urine.csv")
  expect_equal(nrow(fit), sum(profiles$table == "profile"))
  expect_true(all(is.na(fit$note)))
})
