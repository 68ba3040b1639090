test_that("the code of a review remakes the reviewed result in a fresh session", {
  skip_if_not_installed("callr")
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
             auc_method = "linear",
             lambda_z = lambda_z_control(min_points = 4))
  times <- datasets::Theoph$Time[datasets::Theoph$Subject == "4"]
  decisions <- data.frame(
    Subject = c("4", "7"), action = c("exclude", "range"),
    time = c(times[9], NA), start = c(NA, 1 / 3), end = c(NA, 24.65),
    # A reason is data: quotes and code in it stay text.
    reason = c("\"); stop(\"injected", "late phase\\only"))
  reviewed <- apply_review(fit, decisions)
  code <- review_code(reviewed)
  expect_match(code[[1]], "2 decisions")
  expect_true(any(grepl("apply_review(fit, decisions)", code, fixed = TRUE)))
  remade <- callr::r(function(code) {
    library(quenfold)
    eval(parse(text = code))
    list(table = as.data.frame(fit), decisions = review_decisions(fit))
  }, args = list(code = code))
  expect_identical(remade$table, as.data.frame(reviewed))
  expect_identical(remade$decisions$reason, decisions$reason)
})

test_that("values held in the call are written so that they read back exactly", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  # update() puts the control itself, not its expression, into the call.
  changed <- update(fit, lambda_z = lambda_z_control(tolerance = 1 / 3))
  code <- review_code(changed)
  expect_match(code[[1]], "0 decisions")
  session <- new.env()
  eval(parse(text = code), session)
  expect_identical(as.data.frame(session$fit), as.data.frame(changed))
  expect_identical(session$decisions, review_decisions(changed))
})
