# Threads in the study pass: the same figures on any number of them.

# A study large enough for four workers (the pass keeps a study of fewer
# than about 16,000 samples on R's thread): every route, BLQ samples at
# every position, steady state beside single doses, partial windows.
varied_study <- function(n_subjects = 6000) {
  set.seed(7)
  times <- c(0, 0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24)
  id <- rep(seq_len(n_subjects), each = length(times))
  time <- rep(times, n_subjects)
  k <- exp(rnorm(n_subjects, log(0.15), 0.3))[id]
  route <- c("extravascular", "bolus", "infusion")[(id %% 3) + 1]
  conc <- ifelse(route == "bolus", 20 * exp(-k * time),
                 ifelse(route == "infusion" & time <= 1, 15 * time,
                        18 * (exp(-k * time) - exp(-1.4 * time)) + 4 * (id %% 2)))
  conc <- pmax(conc * exp(rnorm(length(conc), 0, 0.15)), 0)
  data.frame(id = id, time = time, conc = round(conc, 4), route = route,
             duration = ifelse(route == "infusion", 1, 0),
             tau = ifelse(id %% 2 == 1, 24, NA_real_),
             lloq = 0.4)
}

# Everything but the number of threads asked for, which the result keeps.
without_threads <- function(fit) {
  settings <- attr(fit, "nca")
  settings$threads <- settings$arguments$threads <- NULL
  settings$given_arguments$threads <- NULL
  settings$call$threads <- NULL
  attr(fit, "nca") <- settings
  fit
}

test_that("four threads give what one gives, on every kind of profile", {
  d <- varied_study()
  run <- function(threads) {
    nca(d, by = "id", dose = 100, route = "route", duration = "duration",
        tau = "tau", lloq = "lloq",
        partial = data.frame(start = c(0, 2), end = c(4, 30)),
        threads = threads)
  }
  one <- run(1)
  four <- run(4)
  expect_true(any(!is.na(one$AUCTAU)) && any(!is.na(one$AUCINT_2_30)))
  expect_gt(sum(one$n_blq), 0)
  expect_identical(without_threads(four), without_threads(one))
  expect_identical(lambda_z_points(four), lambda_z_points(one))
  expect_identical(attr(four, "nca")$threads, 4L)
})

test_that("dose records give the same profiles on any number of threads", {
  doses <- data.frame(subject = rep(1:3000, each = 3), time = c(0, 24, 48),
                      amount = 100)
  times <- c(0, 1, 2, 4, 8, 12, 24, 25, 26, 28, 36, 48, 49, 50, 56, 72, 96)
  d <- data.frame(subject = rep(1:3000, each = length(times)),
                  time = times)
  d$conc <- round(10 * exp(-0.1 * (d$time %% 24)) * (1 + (d$subject %% 7) / 10), 3)
  run <- function(threads) {
    nca(d, by = "subject", doses = doses, dose = "amount", tau = 24,
        threads = threads)
  }
  expect_identical(without_threads(run(3)), without_threads(run(1)))
})

test_that("`threads` is a whole number from 1", {
  d <- data.frame(time = c(0, 1, 2, 4), conc = c(0, 5, 3, 1))
  for (bad in list(0, -1, 1.5, NA, "2", c(1, 2), Inf, TRUE)) {
    expect_error(nca(d, threads = bad), "`threads` must be a whole number from 1",
                 class = "quenfold_error")
  }
  # More threads than the machine or the study has are fine.
  expect_identical(without_threads(nca(d, threads = 1000)),
                   without_threads(nca(d)))
})

test_that("a fault found by a worker is raised as one thread raises it", {
  n <- 40000
  time <- rep(c(0, 1, 2, 4), n)
  conc <- rep(c(0, 5, 3, 1), n)
  offsets <- seq.int(0, 4 * n, by = 4)
  settings <- function(threads, route) {
    d <- data.frame(time = c(0, 1, 2, 4), conc = c(0, 5, 3, 1))
    fit <- nca(d)
    study <- prepare_study(d, attr(fit, "nca"))
    s <- study_pass_settings(attr(fit, "nca"), study$record,
                             record_pass_inputs(study$record))
    s$route <- route
    s$threads <- threads
    s
  }
  # Profiles 30,001 and 35,001 have a bad route: the first is named.
  route <- rep(0, n)
  route[c(30001, 35001)] <- 7
  for (threads in c(1L, 4L)) {
    expect_error(nca_study(time, conc, offsets, settings(threads, route)),
                 "invalid for profile 30001")
  }
  conc[4 * 20000 + 2] <- Inf
  for (threads in c(1L, 4L)) {
    expect_error(nca_study(time, conc, offsets, settings(threads, route)),
                 "profile 20001 has a non-finite sample")
  }
})
