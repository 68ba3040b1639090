# nca() against two peer NCA tools, NonCompart and PKNCA, on the small
# studies in inst/qualification/: their inputs and the peers' parameter
# tables, made by validation/fixtures.R. Every parameter a peer computes for
# the same profile is compared, so that a slip in any formula fails here,
# with no peer installed. The comparisons are qualify()'s OQ cases
# (R/qualify-oq.R), so the suite and a user's qualification run the same.

test_that("nca() agrees with NonCompart after a single dose", {
  expect_cases_pass(oq_noncompart())
})

test_that("nca() agrees with PKNCA over a dosing interval at steady state", {
  expect_cases_pass(oq_pknca_steady_state())
})

test_that("nca() agrees with PKNCA under each set of BLQ rules", {
  expect_cases_pass(oq_pknca_blq())
})
