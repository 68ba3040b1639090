# The parameter table made from the pass's figures.

# Profiles of every shape the terminal phase meets: declining ones of
# several lengths, with zeros, flat and rising ones (no positive lambda_z),
# two samples, and all zeros (no positive concentration).
terminal_study <- function(n, seed) {
  set.seed(seed)
  rows <- lapply(seq_len(n), function(p) {
    size <- sample(c(2L, 4L, 8L, 12L), 1)
    time <- cumsum(c(0, sample(c(0.25, 0.5, 1, 2, 4), size - 1, replace = TRUE)))
    shape <- sample(c("decline", "decline", "decline", "flat", "rising", "zeros"), 1)
    conc <- switch(shape,
      decline = signif(runif(1, 1, 100) * exp(-runif(1, 0.02, 1) * time) *
                         exp(rnorm(size, 0, 0.1)), sample(3:8, 1)),
      flat = rep(5, size),
      rising = seq_len(size),
      zeros = rep(0, size))
    data.frame(subject = p, time = time, conc = conc)
  })
  do.call(rbind, rows)
}

test_that("the extrapolations to infinity are R's arithmetic on the figures they come from, to the bit", {
  for (seed in 1:3) {
    fit <- nca(terminal_study(300, seed), by = "subject", dose = 100)
    lamz <- fit$LAMZ
    clst <- fit$CLST
    tlst <- fit$TLST
    clst_pred <- exp(fit$lambda_z_intercept - lamz * tlst)
    aucifo <- fit$AUCLST + clst / lamz
    aucifp <- fit$AUCLST + clst_pred / lamz
    aumcifo <- fit$AUMCLST + clst * tlst / lamz + clst / lamz^2
    aumcifp <- fit$AUMCLST + clst_pred * tlst / lamz + clst_pred / lamz^2
    half_life <- log(2) / lamz
    expected <- list(
      LAMZHL = half_life, CORRXY = -sqrt(fit$R2),
      LAMZSPN = (fit$LAMZUL - fit$LAMZLL) / half_life, CLSTP = clst_pred,
      AUCIFO = aucifo, AUCIFP = aucifp, AUMCIFO = aumcifo, AUMCIFP = aumcifp,
      AUCPEO = (aucifo - fit$AUCLST) / aucifo * 100,
      AUCPEP = (aucifp - fit$AUCLST) / aucifp * 100,
      AUMCPEO = (aumcifo - fit$AUMCLST) / aumcifo * 100,
      AUMCPEP = (aumcifp - fit$AUMCLST) / aumcifp * 100
    )
    for (code in names(expected)) {
      expect_identical(fit[[code]], expected[[code]], label = code)
      # identical() takes any NA for any other: the bits say whether a
      # missing value is R's own, as a saved result holds it.
      expect_identical(writeBin(fit[[code]], raw()),
                       writeBin(expected[[code]], raw()), label = code)
    }
    # A profile without a terminal phase has NA there, never NaN.
    none <- is.na(lamz)
    expect_true(any(none) && any(!none))
    for (code in names(expected)) {
      expect_true(all(is.na(fit[[code]][none]) & !is.nan(fit[[code]][none])),
                  label = code)
    }
  }
})

test_that("the extrapolations of a mono-exponential decline are its closed forms", {
  k <- 0.2
  time <- c(0, 1, 2, 4, 6, 8, 12)
  conc <- 50 * exp(-k * time)
  fit <- nca(data.frame(subject = 1, time = time, conc = conc), by = "subject",
             lambda_z = lambda_z_control(min_points = 3))
  clast <- conc[[7]]
  expect_equal(fit$LAMZ, k, tolerance = 1e-12)
  expect_equal(fit$LAMZHL, log(2) / k, tolerance = 1e-12)
  expect_equal(fit$CORRXY, -1, tolerance = 1e-12)
  expect_equal(fit$CLSTP, clast, tolerance = 1e-12)
  # The log-down trapezoids are exact for an exponential.
  expect_equal(fit$AUCIFO, 50 / k, tolerance = 1e-12)
  expect_equal(fit$AUMCIFO, 50 / k^2, tolerance = 1e-12)
  expect_equal(fit$AUCPEO, 100 * (clast / k) / (50 / k), tolerance = 1e-10)
  expect_equal(fit$AUMCPEO, 100 * (clast * 12 / k + clast / k^2) / (50 / k^2),
               tolerance = 1e-10)
})

test_that("alike studies in a row get the columns of their own routes and dosing", {
  d <- terminal_study(6, 4)
  runs <- list(
    list(route = "extravascular", tau = NULL),
    list(route = "bolus", tau = 24),
    list(route = "infusion", tau = NULL),
    list(route = "extravascular", tau = 24),
    list(route = "extravascular", tau = NULL)
  )
  for (args in runs) {
    fit <- nca(d, by = "subject", dose = 100, route = args$route,
               duration = if (args$route == "infusion") 1 else 0, tau = args$tau)
    prefix <- c(extravascular = "MRTEV", bolus = "MRTIB", infusion = "MRTIC")
    expect_true(paste0(prefix[[args$route]], "IFO") %in% names(fit))
    expect_identical(setdiff(prefix, prefix[[args$route]]) %in% names(fit),
                     c(FALSE, FALSE))
    expect_identical("AUCTAU" %in% names(fit), !is.null(args$tau))
    expect_identical("TLAG" %in% names(fit), args$route == "extravascular")
    expect_identical("C0" %in% names(fit), args$route == "bolus")
  }
})

test_that("the applicability of a study of one route and one kind of dosing is that of its profiles", {
  codes <- c("CMAX", "TLAG", "C0", "CLFO", "CLFTAU", "AUCTAU", "VSSO", "MRTICIFO")
  kinds <- list(
    list(route = "extravascular", tau = NULL, steady_state = FALSE),
    list(route = "bolus", tau = 12, steady_state = TRUE),
    list(route = "infusion", tau = 24, steady_state = FALSE),
    # At steady state without an interval: the single-dose values apply to
    # no profile.
    list(route = "extravascular", tau = NULL, steady_state = TRUE)
  )
  n <- 3L
  as_masks <- function(x) list(names = as.character(names(x)), masks = unname(x))
  for (kind in kinds) {
    once <- list(route = rep(kind$route, n), routes = kind$route, tau = kind$tau,
                 steady_state = kind$steady_state)
    each <- list(route = rep(kind$route, n),
                 tau = if (!is.null(kind$tau)) rep(kind$tau, n),
                 steady_state = rep(kind$steady_state, n))
    # Twice: the second call is answered from what the first remembered.
    for (repeat_call in 1:2) {
      expect_identical(as_masks(applicability(codes, once)),
                       as_masks(applicability(codes, each)))
      expect_identical(unread_figures(list(route = kind$route, tau = kind$tau,
                                           steady_state = kind$steady_state)),
                       unread_figures(each))
    }
  }
})
