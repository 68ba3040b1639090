one_blq_profile <- data.frame(
  time = c(0, 1, 2, 4, 8, 12),
  conc = c(0.02, 5, 0.03, 2, 1, 0.04)
)

test_that("each BLQ sample names the rule of its position, others none", {
  cases <- list(
    list(rules = blq_rules(leading = "zero", inner = "drop",
                           trailing = "half_lloq"),
         rule = c("zero", NA, "drop", NA, NA, "half_lloq"),
         used = c(0, 5, NA, 2, 1, 0.05)),
    list(rules = blq_rules(leading = "lloq", inner = 0.01, trailing = "zero"),
         rule = c("lloq", NA, "0.01", NA, NA, "zero"),
         used = c(0.1, 5, 0.01, 2, 1, 0))
  )
  for (case in cases) {
    fit <- nca(one_blq_profile, lloq = 0.1, blq = case$rules)
    points <- lambda_z_points(fit)
    expect_identical(points$blq, c(TRUE, FALSE, TRUE, FALSE, FALSE, TRUE))
    expect_identical(points$blq_rule, case$rule)
    expect_equal(points$conc_used, case$used, tolerance = 1e-15)
  }
})

test_that("no sample names a rule in a study without BLQ samples", {
  points <- lambda_z_points(nca(one_blq_profile[2:5, ]))
  expect_identical(points$blq_rule, rep(NA_character_, 4))
  expect_identical(points$blq, rep(FALSE, 4))
})

test_that("the keys repeat on every sample of their profile, of their own type", {
  d <- data.frame(time = rep(c(0, 1, 2, 4, 8), 3),
                  conc = rep(c(0, 6, 4, 2, 1), 3))
  profile <- rep(1:3, each = 5)
  keys <- list(
    text = c("b", "a", "c")[profile],
    number = c(30, 10, 20)[profile],
    factor = factor(c("late", "early", "mid"),
                    levels = c("mid", "late", "early"))[profile],
    date = as.Date("2026-01-01") + c(2, 0, 1)[profile]
  )
  for (kind in names(keys)) {
    d$key <- keys[[kind]]
    points <- lambda_z_points(nca(d, by = "key"))
    # In profile order, which is the order of the key's sorted values.
    sorted <- sort(unique(keys[[kind]]))
    expect_identical(points$key, rep(sorted, each = 5), label = kind)
  }
})

test_that("a sample without a concentration is missing; an excluded one is not", {
  d <- data.frame(time = c(0, 1, 2, 4, 8, 12), conc = c(0, 6, NA, 3, 1.5, 0.75),
                  out = c(FALSE, FALSE, FALSE, TRUE, FALSE, FALSE))
  points <- lambda_z_points(nca(d, exclude = "out"))
  expect_identical(points$missing, c(FALSE, FALSE, TRUE, FALSE, FALSE, FALSE))
  expect_identical(points$excluded, c(FALSE, FALSE, FALSE, TRUE, FALSE, FALSE))
  expect_identical(points$conc_used, c(0, 6, NA, NA, 1.5, 0.75))
  # Samples the analysis never saw are still timed from the dose.
  expect_identical(points$time_after_dose, d$time)
})

test_that("rows picked in any order show their profiles' samples in profile order", {
  d <- data.frame(id = rep(c("a", "b", "c"), each = 5),
                  time = rep(c(0, 1, 2, 4, 8), 3),
                  conc = c(0, 6, 4, 2, 1, 0, 8, 5, 3, 2, 0, 5, 3, 1, 0.5))
  fit <- nca(d, by = "id")
  whole <- lambda_z_points(fit)
  for (rows in list(1:3, 3:1, c(3, 1), c(2, 3), 2)) {
    points <- lambda_z_points(fit[rows, ])
    expected <- whole[whole$id %in% fit$id[rows], ]
    rownames(expected) <- NULL
    expect_identical(points, expected)
  }
})
