# The analyst's controls of nca(): BLQ rules, exclusions, the chosen terminal
# phase and acceptance flags.

blq_profile <- data.frame(time = c(0, 1, 2, 4, 8, 12, 24),
                          conc = c(0.2, 5, 0.3, 3, 1.5, 0.1, 0.05))

test_that("BLQ samples become what the rule for their position says", {
  cases <- list(
    list(rules = blq_rules(), t = c(0, 1, 4, 8, 12, 24),
         c = c(0, 5, 3, 1.5, 0, 0), dropped = 1L),
    list(rules = blq_rules(inner = "half_lloq"), t = c(0, 1, 2, 4, 8, 12, 24),
         c = c(0, 5, 0.25, 3, 1.5, 0, 0), dropped = 0L),
    list(rules = blq_rules(trailing = "lloq"), t = c(0, 1, 4, 8, 12, 24),
         c = c(0, 5, 3, 1.5, 0.5, 0.5), dropped = 1L),
    list(rules = blq_rules(leading = "drop", trailing = 0.1),
         t = c(1, 4, 8, 12, 24), c = c(5, 3, 1.5, 0.1, 0.1), dropped = 2L),
    list(rules = blq_rules(trailing = "drop", inner = "zero"),
         t = c(0, 1, 2, 4, 8), c = c(0, 5, 0, 3, 1.5), dropped = 2L)
  )
  for (case in cases) {
    fit <- nca(blq_profile, lloq = 0.5, blq = case$rules)
    expected <- nca(data.frame(time = case$t, conc = case$c))
    label <- paste(format(case$rules[1:3]), collapse = "/")
    expect_identical(fit$n_blq, 4L, label = label)
    expect_identical(fit$n_dropped, case$dropped, label = label)
    for (p in c("CMAX", "TLST", "AUCLST", "AUCALL", "AUMCLST", "LAMZ")) {
      expect_identical(fit[[p]], expected[[p]], label = paste(label, p))
    }
  }
  # The default rules on hand-computed figures.
  fit <- nca(blq_profile, lloq = 0.5)
  expect_equal(fit$AUCLST, reference_auc(c(0, 1, 4, 8), c(0, 5, 3, 1.5)),
               tolerance = 1e-12)
  expect_equal(fit$AUCALL, fit$AUCLST + 1.5 * 4 / 2, tolerance = 1e-12)
})

test_that("a BLQ flag column marks samples, also those without a value", {
  flagged <- transform(blq_profile, bql = conc < 0.5)
  flagged$conc[flagged$bql] <- NA
  by_flag <- nca(flagged, blq = blq_rules(flag = "bql"))
  by_limit <- nca(blq_profile, lloq = 0.5)
  expect_identical(by_flag$AUCLST, by_limit$AUCLST)
  expect_identical(c(by_flag$n_blq, by_flag$n_missing), c(4L, 0L))
  expect_error(nca(flagged, blq = blq_rules(flag = "bql", inner = "lloq")),
               "`blq` rules use `lloq`")
  # Without lloq or a flag nothing is BLQ.
  expect_identical(nca(blq_profile)$n_blq, 0L)
})

test_that("excluded samples leave every calculation; lambda_z exclusions only the terminal phase", {
  d <- data.frame(time = c(0, 1, 2, 4, 6, 8, 12),
                  conc = c(0, 8, 6, 4, 5, 2, 1))
  d$outlier <- d$time == 6
  fit <- nca(d, exclude = "outlier")
  shared <- setdiff(names(fit), "n_excluded")
  expect_identical(as.data.frame(fit)[shared],
                   as.data.frame(nca(d[!d$outlier, 1:2]))[shared])
  expect_identical(fit$n_excluded, 1L)
  lz <- nca(d, lambda_z = lambda_z_control(exclude = "outlier"))
  expect_equal(lz$AUCLST, reference_auc(d$time, d$conc), tolerance = 1e-12)
  without <- nca(d[!d$outlier, 1:2])
  terminal <- c("LAMZ", "LAMZNPT", "LAMZLL", "R2ADJ", "lambda_z_intercept")
  expect_identical(as.data.frame(lz)[terminal], as.data.frame(without)[terminal])
  expect_false(identical(lz$LAMZ, nca(d[1:2])$LAMZ))
})

test_that("the terminal phase can be chosen by range, by points or after a per-profile time", {
  t <- c(0, 1, 2, 4, 6, 8, 12, 24)
  c <- c(0, 10, 8, 6, 4, 3, 1.5, 0.3)
  d <- rbind(data.frame(id = "a", time = t, conc = c),
             data.frame(id = "b", time = t, conc = 2 * c))
  slope <- function(times) {
    keep <- t %in% times
    -unname(coef(lm(log(c[keep]) ~ t[keep]))[2])
  }
  ranges <- data.frame(id = "b", start = 6, end = 12)
  fit <- nca(d, by = "id", lambda_z = lambda_z_control(ranges = ranges))
  expect_identical(fit$LAMZMTD, c("best fit", "range"))
  expect_identical(fit$LAMZNPT[2], 3L)
  expect_equal(fit$LAMZ[2], slope(c(6, 8, 12)), tolerance = 1e-12)

  d$pick <- d$time %in% c(8, 24)
  fit <- nca(d, by = "id", lambda_z = lambda_z_control(include = "pick"))
  expect_identical(fit$LAMZMTD, c("points", "points"))
  expect_equal(fit$LAMZ, rep(slope(c(8, 24)), 2), tolerance = 1e-12)
  expect_identical(fit$R2ADJ, c(NA_real_, NA_real_))

  d$after <- ifelse(d$id == "a", 5, 1)
  fit <- nca(d, by = "id", lambda_z = lambda_z_control(start_after = "after"))
  expect_true(fit$LAMZLL[1] > 5)
  expect_identical(fit$LAMZMTD, c("best fit", "best fit"))
})

test_that("a chosen terminal phase that cannot be fitted gives NA, a note and a warning naming the profile", {
  d <- data.frame(id = rep(c("a", "b"), each = 5), time = rep(c(0, 1, 2, 4, 8), 2),
                  conc = c(0, 8, 4, 2, 1, 0, 8, 4, 2, 1))
  expect_snapshot(error = TRUE, {
    nca(d, by = "id", lambda_z = lambda_z_control(
      ranges = data.frame(id = "c", start = 1, end = 8)))
    nca(d, by = "id", lambda_z = lambda_z_control(
      ranges = data.frame(start = 1, end = 8)))
  })
  warnings <- list()
  fit <- withCallingHandlers(
    nca(d, by = "id", lambda_z = lambda_z_control(
      ranges = data.frame(id = "b", start = 3, end = 5))),
    warning = function(w) {
      warnings[[length(warnings) + 1]] <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    }
  )
  expect_identical(unlist(warnings), paste(
    "The terminal phase chosen for profile id = b (by `lambda_z$ranges` or",
    "`lambda_z$include`) has fewer than 2 positive samples: no lambda_z."
  ))
  many <- data.frame(id = rep(letters[1:5], each = 5), time = rep(c(0, 1, 2, 4, 8), 5),
                     conc = rep(c(0, 8, 4, 2, 1), 5))
  expect_warning(
    nca(many, by = "id", lambda_z = lambda_z_control(
      ranges = data.frame(id = letters[1:5], start = 3, end = 5))),
    "profiles id = a; id = b; id = c and 2 more"
  )
  expect_identical(fit$LAMZ[2], NA_real_)
  expect_identical(fit$note[2],
                   "the chosen terminal phase has fewer than 2 positive samples")
  expect_false(is.na(fit$LAMZ[1]))

  # Chosen samples that are all dropped (BLQ here) are still the analyst's
  # choice: never replaced by a best fit.
  d$chosen <- d$time >= 4 & d$id == "a"
  d$conc[d$chosen] <- 0.5
  expect_warning(
    gone <- nca(d, by = "id", lloq = 1, blq = blq_rules(trailing = "drop"),
                lambda_z = lambda_z_control(include = "chosen")),
    "profile id = a"
  )
  expect_identical(gone$LAMZ[1], NA_real_)
  expect_identical(gone$LAMZMTD, c("points", "best fit"))
  d$gone <- d$chosen
  expect_warning(
    excluded <- nca(d, by = "id", exclude = "gone",
                    lambda_z = lambda_z_control(include = "chosen")),
    "profile id = a"
  )
  expect_identical(excluded$LAMZ[1], NA_real_)
  rising <- nca(data.frame(time = 0:3, conc = c(0, 1, 2, 4)),
                lambda_z = lambda_z_control(ranges = data.frame(start = 1, end = 3)))
  expect_identical(rising$note, "the chosen terminal samples give no positive lambda_z")
  expect_identical(rising$LAMZMTD, "range")
})

test_that("acceptance flags mark the profiles that fail without changing any value", {
  theoph <- datasets::Theoph
  plain <- nca(theoph, time = "Time", by = "Subject")
  flagged <- nca(theoph, time = "Time", by = "Subject",
                 flags = nca_flags(min_r2adj = 0.999, max_aucpeo = 15, min_span = 3))
  expect_identical(flagged$FLGR2ADJ, plain$R2ADJ < 0.999)
  expect_identical(flagged$FLGAUCPE, plain$AUCPEO > 15)
  expect_identical(flagged$FLGSPAN, plain$LAMZSPN < 3)
  expect_identical(as.data.frame(flagged)[names(plain)], as.data.frame(plain))
})

test_that("TLAG, CLSTP and AUCPBEP follow their definitions", {
  lagged <- nca(data.frame(time = c(0, 0.5, 1, 2, 4, 8), conc = c(0, 0, 5, 4, 2, 1)))
  expect_identical(lagged$TLAG, 0.5)
  expect_identical(nca(data.frame(time = c(0.5, 1, 2, 4), conc = c(3, 5, 2, 1)))$TLAG, 0)
  expect_equal(lagged$CLSTP, exp(lagged$lambda_z_intercept - lagged$LAMZ * 8),
               tolerance = 1e-12)
  bolus <- nca(datasets::Indometh, by = "Subject", route = "bolus")
  expect_equal(bolus$AUCPBEP / bolus$AUCPBEO, bolus$AUCIFO / bolus$AUCIFP,
               tolerance = 1e-12)
})

test_that("lambda_z_points says how every sample was used", {
  theoph <- datasets::Theoph
  fit <- nca(theoph, time = "Time", by = "Subject")
  points <- lambda_z_points(fit, theoph)
  expect_identical(nrow(points), nrow(theoph))
  used <- tapply(points$lambda_z, as.character(points$Subject), sum)
  expect_identical(as.vector(used[as.character(fit$Subject)]), fit$LAMZNPT)

  d <- transform(blq_profile, outlier = time == 4, before = time == 0)
  d <- rbind(data.frame(time = -1, conc = 0.4, outlier = FALSE, before = FALSE), d)
  fit <- nca(d, lloq = 0.5, exclude = "outlier",
             blq = blq_rules(trailing = "lloq"))
  points <- lambda_z_points(fit, d)
  expect_identical(points$predose, c(TRUE, rep(FALSE, 7)))
  expect_identical(points$excluded, d$outlier)
  expect_identical(points$blq_rule,
                   c(NA, "zero", NA, "drop", NA, NA, "lloq", "lloq"))
  expect_identical(points$conc_used, c(NA, 0, 5, NA, NA, 1.5, 0.5, 0.5))
  expect_identical(sum(points$lambda_z), fit$LAMZNPT)
})

test_that("summary can leave the flagged profiles out", {
  theoph <- datasets::Theoph
  fit <- nca(theoph, time = "Time", by = "Subject",
             flags = nca_flags(min_r2adj = 0.998))
  kept <- summary(fit, exclude_flagged = TRUE)
  cmax <- kept[kept$parameter == "CMAX", ]
  expect_equal(cmax$n, sum(!fit$FLGR2ADJ))
  expect_equal(cmax$geo_mean, exp(mean(log(fit$CMAX[!fit$FLGR2ADJ]))))
})

test_that("samples left out of the terminal phase are told apart in the sample table", {
  d <- data.frame(time = c(0, 1, 2, 4, 6, 8, 12), conc = c(0, 9, 7, 5, 3.8, 3, 1.9),
                  out = c(FALSE, FALSE, FALSE, FALSE, TRUE, FALSE, FALSE))
  points <- lambda_z_points(nca(d, lambda_z = lambda_z_control(exclude = "out")))
  expect_identical(points$lambda_z_excluded, d$out)
  expect_false(any(points$lambda_z & points$lambda_z_excluded))
})
