# Preparing a study and the compiled pass that analyses it.

study_pass <- function(...) call_routine("nca_study", ...)

# Settings of the pass as R hands them over, codes read by name.
pass_settings <- function(...) {
  codes <- contract()
  rule <- function(action) as.double(c(codes$blq_actions[[action]], 0))
  utils::modifyList(list(
    method = codes$auc_methods[["lin_up_log_down"]],
    route = codes$routes[["extravascular"]], duration = 0, dose_time = 0,
    tau = NA_real_, steady_state = 0, after_earlier_dose = 0,
    exclude_cmax = TRUE, points_chosen = 0,
    start_after = -Inf,
    min_points = 3L, range_start = NA_real_, range_end = NA_real_,
    max_points = NA_integer_, tolerance = 1e-4,
    weighting = codes$weightings[["none"]], partial_start = numeric(0),
    partial_end = numeric(0), end_tolerance = 0, blq_leading = rule("zero"),
    blq_inner = rule("drop"), blq_trailing = rule("zero"), blq = logical(0),
    lloq = numeric(0), lz_exclude = logical(0), lz_include = logical(0),
    threads = 1L, unread_figures = character(0)
  ), list(...))
}

test_that("prepare_study sorts once, drops missing concentrations and cuts profiles by offsets", {
  d <- data.frame(id = c("b", "a", "b", "a", "a", "b"),
                  time = c(2, 1, 0, 0, 2, 1), conc = c(3, 5, 0, NA, 2, 4))
  settings <- list(time = "time", conc = "conc", by = "id", dose = NULL)
  study <- prepare_study(d, settings)
  inputs <- record_pass_inputs(study$record)
  expect_identical(study$record$keys, list(id = c("a", "b")))
  expect_identical(inputs$time, c(1, 2, 0, 1, 2))
  expect_identical(inputs$conc, c(5, 2, 0, 4, 3))
  expect_identical(inputs$offsets, c(0L, 2L, 5L))
  expect_identical(study$n_missing, c(1L, 0L))
})

test_that("the first bad sample of the sorted study is named, whatever the data's order", {
  d <- data.frame(id = rep(c("a", "b"), each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2))
  # Each case changes some rows of `d` (in its order, then shuffled so that
  # profile b comes first); the message names the first in sorted order.
  # The samples are checked before the dose column is read (a dose of -1 is
  # refused), and repeated times looked for after it.
  cases <- list(
    list(time = c(`4` = NA), message = "missing time in profile id = a"),
    list(time = c(`2` = Inf, `7` = NA), message = "non-finite time in profile id = a"),
    list(time = c(`8` = NaN), message = "missing time in profile id = b"),
    list(conc = c(`7` = -1, `3` = Inf),
         message = "an infinite concentration (Inf) in profile id = a at time 2"),
    list(conc = c(`6` = -2), message = "a negative concentration (-2) in profile id = b at time 1"),
    # A bad time comes before a bad concentration, and before a bad dose column.
    list(time = c(`8` = NA), conc = c(`1` = -1), message = "missing time in profile id = b"),
    list(time = c(`2` = 0), dose = -1, message = "must hold finite doses at least 0"),
    list(time = c(`5` = 1), dose = 100, message = "repeats time 1 within profile id = b"),
    list(time = c(`3` = 1, `6` = 0), dose = 100,
         message = "repeats time 1 within profile id = a"),
    # A repeated time whose row has no concentration is a dropped sample.
    list(time = c(`3` = 1, `6` = 0), conc = c(`3` = NA), dose = 100,
         message = "repeats time 0 within profile id = b")
  )
  for (case in cases) {
    changed <- d
    for (column in c("time", "conc")) {
      rows <- as.integer(names(case[[column]]))
      changed[[column]][rows] <- unname(case[[column]])
    }
    changed$dose <- case$dose %||% -1
    for (order in list(1:8, c(5:8, 1:4), c(8, 3, 6, 1, 7, 2, 5, 4))) {
      expect_error(nca(changed[order, ], by = "id", dose = "dose"), case$message,
                   fixed = TRUE, label = paste(deparse(case), deparse(order)))
    }
  }
})

test_that("a study's plan from its settings is made once and holds only what no column sets", {
  d <- data.frame(id = rep(1:2, each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2), tau = 12, lloq = 0.1)
  settings <- attr(nca(d, by = "id", dose = 100, route = "bolus", tau = 12), "nca")
  plan <- study_plan(settings)
  expect_identical(plan$dosing, list(route = "bolus", duration = 0, dose = 100,
                                     dose_time = 0, tau = 12, steady_state = TRUE,
                                     next_dose = NULL, after_earlier_dose = TRUE))
  expect_identical(plan$flags, list(excluded = NULL, blq = NULL, lloq = NULL,
                                    lz_exclude = NULL, lz_include = NULL))
  expect_identical(plan$terminal, list(points_chosen = 0, min_points = 3L,
                                       start_after = -Inf, range_start = NA_real_,
                                       range_end = NA_real_))
  expect_null(plan$columns)
  # The same settings again find the plan made for them.
  expect_identical(study_plan(settings), plan)
  expect_identical(package_state$last_study_plan$plan, plan)
  # A column of any part leaves that part to the data.
  read <- attr(nca(d, by = "id", dose = 100, tau = "tau", lloq = "lloq",
                   lambda_z = lambda_z_control(min_points = 4, start_after = 1)), "nca")
  plan <- study_plan(read)
  expect_null(plan$dosing)
  expect_null(plan$flags)
  expect_identical(plan$terminal[c("min_points", "start_after")],
                   list(min_points = 4L, start_after = 1))
  expect_identical(plan$columns, c("tau", "lloq"))
  ranged <- lambda_z_control(ranges = data.frame(id = 1, start = 1, end = 4))
  expect_null(study_plan(attr(nca(d, by = "id", lambda_z = ranged), "nca"))$terminal)
  expect_null(study_plan(attr(nca(d, by = "id", lloq = 0.1), "nca"))$flags)
  # Settings that differ only in the sign of a zero are other settings.
  fit <- nca(d, by = "id", dose = 100, dose_time = -0)
  expect_identical(1 / attr(fit, "record")$dosing$dose_time, -Inf)
  fit <- nca(d, by = "id", dose = 100, dose_time = 0)
  expect_identical(1 / attr(fit, "record")$dosing$dose_time, Inf)
})

test_that("the kept plan does not hold the data of a call that carries them", {
  n <- 20000
  d <- data.frame(time = seq(0, 24, length.out = n), conc = 10 * exp(-0.2 * seq(0, 24, length.out = n)))
  do.call(nca, list(d, dose = 100))
  kept <- as.numeric(utils::object.size(package_state$last_study_plan))
  expect_lt(kept, as.numeric(utils::object.size(d)) / 10)
})

test_that("the plan of settings with dose events is not kept", {
  samples <- data.frame(subject = 1, time = c(0, 1, 2, 4, 12, 13, 14, 16),
                        conc = c(0, 5, 3, 1, 1, 6, 4, 2))
  doses <- data.frame(subject = 1, time = c(0, 12), AMT = 100)
  nca(samples[1:4, ], dose = 100)
  expect_false(is.null(package_state$last_study_plan))
  fit <- nca(samples, by = "subject", dose = "AMT", doses = doses, tau = 12)
  expect_identical(attr(fit, "record")$dosing$steady_state, c(FALSE, TRUE))
  expect_null(package_state$last_study_plan)
})

test_that("the study pass refuses malformed input with its own message", {
  t <- c(0, 1, 2, 4, 0, 1, 2)
  c <- c(0, 8, 4, 2, 0, 6, 3)
  o <- c(0L, 4L, 7L)
  cases <- list(
    list(args = list(as.integer(t), c, o, pass_settings()), msg = "double vectors"),
    list(args = list(t, c[-1], o, pass_settings()), msg = "same length"),
    list(args = list(t, c, c(0L, 8L, 7L), pass_settings()), msg = "fault at position 2"),
    list(args = list(t, c, c(0L, NA, 7L), pass_settings()), msg = "fault at position 2"),
    list(args = list(t, c, c(1L, 4L, 7L), pass_settings()), msg = "fault at position 1"),
    list(args = list(t, c, c(0L, 4L), pass_settings()), msg = "last offset"),
    list(args = list(t, c, integer(0), pass_settings()), msg = "non-empty"),
    list(args = list(t, c, "0", pass_settings()), msg = "non-empty numeric"),
    list(args = list(t, c, c(0, 4.5, 7), pass_settings()), msg = "fault at position 2"),
    list(args = list(t, c, c(0, 4, 6), pass_settings()), msg = "last offset"),
    list(args = list(rev(t), c, o, pass_settings()), msg = "do not increase"),
    list(args = list(replace(t, 2, NA), c, o, pass_settings()), msg = "non-finite"),
    list(args = list(t, c, o, NULL), msg = "named list"),
    list(args = list(t, c, o, pass_settings(method = 3L)), msg = "`settings$method`"),
    list(args = list(t, c, o, pass_settings(route = NA_integer_)),
         msg = "`settings$route` is invalid for profile 1"),
    list(args = list(t, c, o, pass_settings(route = c(0L, 1L, 2L))),
         msg = "one value or one per profile"),
    list(args = list(t, c, o, pass_settings(tau = c(12, -1))),
         msg = "`settings$tau` is invalid for profile 2"),
    list(args = list(t, c, o, pass_settings(dose_time = Inf)),
         msg = "`settings$dose_time` is invalid"),
    list(args = list(t, c, o, pass_settings(weighting = -1L)), msg = "`settings$weighting`"),
    list(args = list(t, c, o, pass_settings(min_points = 1L)), msg = "`settings$min_points`"),
    list(args = list(t, c, o, pass_settings(range_start = 1)), msg = "`settings$range_start`"),
    list(args = list(t, c, o, pass_settings(blq_inner = c(9, 0))), msg = "not a BLQ rule"),
    list(args = list(t, c, o, pass_settings(blq = TRUE)), msg = "one value per sample"),
    list(args = list(t, c, o, pass_settings(lloq = c(1, 2))), msg = "one value per sample"),
    list(args = list(t, c, o, pass_settings(max_points = 1L)), msg = "`settings$max_points`"),
    list(args = list(t, c, o, pass_settings(tolerance = NaN)), msg = "`settings$tolerance`"),
    list(args = list(t, c, o, pass_settings(exclude_cmax = "yes")), msg = "`settings$exclude_cmax`"),
    list(args = list(t, c, o, pass_settings(duration = -1)),
         msg = "`settings$duration` is invalid"),
    list(args = list(t, c, o, pass_settings(partial_start = 0)), msg = "same length"),
    list(args = list(t, c, o, pass_settings(partial_start = NA_real_, partial_end = 1)),
         msg = "missing bound"),
    list(args = list(t, c, o, pass_settings()[-1]), msg = "has no `method`")
  )
  for (case in cases) {
    expect_cpp_error(do.call(study_pass, case$args), case$msg)
  }
})

test_that("the study pass gives a column per figure, one value per profile, empty profiles included", {
  values <- study_pass(c(0, 1, 2, 4), c(0, 8, 4, 2), c(0L, 0L, 4L, 4L),
                       pass_settings(partial_start = 0, partial_end = 2))
  expect_identical(names(values),
                   c(contract()$figures, paste0(contract()$partial_figure_prefix, 1)))
  # Plain vectors, which the parameter table takes as they are: integers for
  # the counts, codes and flags, doubles for the rest.
  whole <- c("nobs", "n_predose", "n_blq", "n_dropped", "ctau_towards_zero",
             "ctau_carried", "cmax_excluded", "note", "lz_method", "lz_n")
  for (name in names(values)) {
    column <- values[[name]]
    expect_identical(typeof(column), if (name %in% whole) "integer" else "double")
    expect_null(attributes(column))
    expect_identical(length(column), 3L)
  }
  expect_identical(values$nobs[c(1, 3)], c(0L, 0L))
  expect_identical(values$lz_n[c(1, 3)], c(NA_integer_, NA_integer_))
  expect_identical(values$note[c(1, 3)],
                   rep(contract()$notes[["no_samples"]], 2))
  expect_identical(c(values$cmax[[2]], values$tmax[[2]], values$tlast[[2]]),
                   c(8, 1, 4))
  expect_equal(values$partial_1[[2]], 4 + 4 / log(2), tolerance = 1e-14)
  expect_identical(study_pass(c(0, 1, 2, 4), c(0, 8, 4, 2), c(0, 0, 4, 4),
                              pass_settings(partial_start = 0, partial_end = 2)),
                   values)
  empty <- study_pass(numeric(0), numeric(0), 0L, pass_settings())
  expect_identical(names(empty), contract()$figures)
  expect_identical(lengths(empty, use.names = FALSE),
                   integer(length(contract()$figures)))
})

test_that("the study pass leaves out the figures it is told R does not read", {
  t <- c(0, 1, 2, 4)
  c <- c(0, 8, 4, 2)
  o <- c(0L, 4L)
  unread <- c("cmin", "auctau", "partial_1")
  every <- study_pass(t, c, o, pass_settings(partial_start = 0, partial_end = 2))
  some <- study_pass(t, c, o, pass_settings(partial_start = 0, partial_end = 2,
                                            unread_figures = unread))
  expect_identical(some, every[setdiff(names(every), unread)])
  threaded <- study_pass(rep(t, 5000) + rep(0:4999 * 10, each = 4), rep(c, 5000),
                         seq(0L, 20000L, by = 4L),
                         pass_settings(unread_figures = unread, threads = 4L))
  expect_identical(names(threaded), setdiff(contract()$figures, unread))
  expect_identical(unique(threaded$cmax), 8)
  expect_cpp_error(study_pass(t, c, o, pass_settings(unread_figures = 1)),
                   "`settings$unread_figures` must be text")
})

test_that("the sample fates give a column per fate, one value per sample", {
  fates <- call_routine("nca_sample_fates", c(0, 1, 2, 4, 8), c(0, 8, 4, 2, 1),
                        c(0L, 0L, 5L), pass_settings())
  expect_identical(names(fates), contract()$fates)
  types <- c(time_after_dose = "double", predose = "logical",
             blq_position = "integer", conc_used = "double",
             lambda_z = "logical")
  expect_identical(vapply(fates, typeof, ""), types[names(fates)])
  for (column in fates) {
    expect_null(attributes(column))
    expect_identical(length(column), 5L)
  }
  expect_identical(fates$time_after_dose, c(0, 1, 2, 4, 8))
  expect_identical(fates$conc_used, c(0, 8, 4, 2, 1))
  expect_identical(fates$predose, rep(FALSE, 5))
  expect_identical(fates$blq_position, rep(0L, 5))
  # The three samples after the peak (excluded) halve every 2 h: the only
  # window of the three points asked for.
  expect_identical(fates$lambda_z, c(FALSE, FALSE, TRUE, TRUE, TRUE))
})

test_that("nca() uses no random numbers", {
  skip_if_not_installed("callr")
  seed_created <- callr::r(function() {
    fit <- quenfold::nca(datasets::Theoph, time = "Time", by = "Subject")
    exists(".Random.seed", envir = globalenv())
  })
  expect_false(seed_created)
})

test_that("profiles are told apart by their keys alone, whatever the keys hold", {
  # Keys holding a carriage return once joined into one string and collided.
  k <- data.frame(id = rep(c("a\rb", "a"), each = 3),
                  sub = rep(c("c", "b\rc"), each = 3),
                  time = rep(c(0, 1, 2), 2), conc = c(0, 5, 2, 0, 4, 1))
  fit <- nca(k, by = c("id", "sub"))
  expect_identical(nrow(fit), 2L)
  expect_identical(nrow(update(fit[1, ])), 1L)

  # One subject spelt in latin1 and in UTF-8 is one profile.
  name <- c("J\xe9r\xf4me", "J\u00e9r\u00f4me")
  Encoding(name) <- c("latin1", "UTF-8")
  e <- data.frame(id = rep(name, each = 3), time = 0:5, conc = c(0, 5, 4, 3, 2, 1))
  expect_identical(nrow(nca(e, by = "id")), 1L)

  # Numbers match by value, however they are written.
  n <- data.frame(id = rep(c(100000, 2), each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = rep(c(0, 5, 2, 1), 2))
  ranges <- data.frame(id = 1e5, start = 1, end = 4)
  expect_identical(nca(n, by = "id", lambda_z = lambda_z_control(ranges = ranges))$LAMZMTD,
                   c(NA, "range"))
  expect_identical(match_keys(list(id = c("100000", "2")), list(id = c(2, 1e5)), "id"),
                   c(2L, 1L))
})

test_that("R hands the pass exactly the settings the pass reads", {
  d <- data.frame(time = c(0, 1, 2, 4), conc = c(0, 5, 3, 1))
  settings <- attr(nca(d), "nca")
  study <- prepare_study(d, settings)
  given <- names(study_pass_settings(settings, study$record,
                                     record_pass_inputs(study$record)))
  read <- unlist(contract()[c("shared_settings", "per_profile_settings",
                              "per_sample_settings", "run_settings")])
  expect_setequal(given, read)
  expect_false(anyDuplicated(given) > 0)
})

test_that("BLQ codes, exclusion reasons, carried columns and nominal times as data sets hold them", {
  d <- data.frame(
    id = rep(c("a", "b"), each = 5), time = rep(c(0, 1, 2, 4, 8), 2),
    conc = c(NA, 8, 6, 3, NA, 0, 7, 5, 2.5, 1),
    code = c("<BLQ", "8", "6", "3", "<0.5", "", "7", "5", "2.5", "1"),
    flag = c("Y", "N", "N", "N", "Y", "", "N", "N", "N", "N"),
    why = c("", "", "haemolysed", "", "", "", "", "", "", ""),
    study = "S1", arm = rep(c("T", "R"), each = 5), nominal = rep(c(0, 1, 2, 4, 8), 2)
  )
  by_code <- nca(d, by = "id", blq = blq_rules(flag = "code"), exclude = "why",
                 carry = c("study", "arm"), nominal_time = "nominal")
  by_flag <- nca(d, by = "id", blq = blq_rules(flag = "flag"), exclude = "why")
  # The same flags as NONMEM's 1/0, and exclusions coded Y/N.
  coded <- transform(d, flag = as.integer(flag == "Y"), why = ifelse(nzchar(why), "Y", "N"))
  by_number <- nca(coded, by = "id", blq = blq_rules(flag = "flag"), exclude = "why")
  expect_equal(by_number$AUCLST, by_flag$AUCLST)
  expect_identical(by_number$n_excluded, c(1L, 0L))
  expect_identical(by_code$n_blq, c(2L, 0L))
  expect_identical(by_code$n_missing, c(0L, 0L))
  expect_identical(by_code$n_excluded, c(1L, 0L))
  expect_equal(by_code$AUCLST, by_flag$AUCLST)
  expect_identical(names(by_code)[1:3], c("id", "study", "arm"))
  expect_identical(by_code$arm, c("T", "R"))
  points <- lambda_z_points(by_code)
  expect_identical(points$exclude_reason[points$excluded], "haemolysed")
  expect_identical(points$nominal_time, d$nominal)
  expect_snapshot(error = TRUE, {
    nca(transform(d, flag = "maybe"), by = "id", blq = blq_rules(flag = "flag"))
    nca(transform(d, arm = c("T", "R")), by = "id", carry = "arm")
  })
})

test_that("missing concentrations with an LLOQ but no BLQ flag are told of", {
  d <- data.frame(time = c(0, 1, 2, 4, 8), conc = c(0, 5, 3, NA, NA))
  expect_message(fit <- nca(d, lloq = 0.5), "2 samples without a concentration")
  expect_identical(fit$n_missing, 2L)
  flagged <- transform(d, blq = is.na(conc))
  expect_no_message(nca(flagged, lloq = 0.5, blq = blq_rules(flag = "blq")))
  expect_no_message(nca(d))
})

test_that("the pass's areas from the dose, over the interval too, agree with plain R", {
  codes <- contract()
  # The curve up to `upper` by hand: the samples up to it, then the
  # concentration there on the segment it cuts (logarithmic on a fall when
  # `log_down`).
  curve_to <- function(t, c, upper, log_down) {
    a <- sum(t <= upper)
    if (a == length(t) || t[a] == upper) return(list(t = t[1:a], c = c[1:a]))
    f <- (upper - t[a]) / (t[a + 1] - t[a])
    falls <- log_down && c[a + 1] < c[a] && c[a + 1] > 0
    cu <- if (falls) c[a] * (c[a + 1] / c[a])^f else c[a] + (c[a + 1] - c[a]) * f
    list(t = c(t[1:a], upper), c = c(c[1:a], cu))
  }
  area <- function(curve, log_down, moment = FALSE) {
    reference_auc(curve$t, curve$c, log_down = log_down, moment = moment)
  }
  # Each case: the samples, the settings, the curve from the dose (the
  # samples with the dose-time concentration in front) and Tlast.
  bolus_c0 <- exp(log(20) - (log(14) - log(20)) / 0.5 * 0.5)
  cases <- list(
    list(why = "single dose with an interval between samples, trailing zero",
         t = c(0, 1, 2, 4, 8, 12), c = c(0, 6, 9, 5, 2, 0), tau = 6,
         settings = list(), curve_t = c(0, 1, 2, 4, 8, 12),
         curve_c = c(0, 6, 9, 5, 2, 0), tlast = 8, log_down = TRUE),
    list(why = "bolus under log_after_tmax, C0 back-extrapolated",
         t = c(0.5, 1, 2, 4, 8), c = c(20, 14, 8, 3, 1), tau = 3,
         settings = list(route = codes$routes[["bolus"]],
                         method = codes$auc_methods[["log_after_tmax"]]),
         curve_t = c(0, 0.5, 1, 2, 4, 8), curve_c = c(bolus_c0, 20, 14, 8, 3, 1),
         tlast = 8, log_down = TRUE),
    list(why = "steady state without a sample at dose time, tau at the last sample",
         t = c(1, 2, 4, 8, 12), c = c(7, 9, 6, 4, 3), tau = 12,
         settings = list(steady_state = 1), curve_t = c(0, 1, 2, 4, 8, 12),
         curve_c = c(3, 7, 9, 6, 4, 3), tlast = 12, log_down = TRUE),
    list(why = "linear, the interval past a trailing zero",
         t = c(0, 1, 2, 4, 6), c = c(0, 4, 6, 2, 0), tau = 10,
         settings = list(method = codes$auc_methods[["linear"]]),
         curve_t = c(0, 1, 2, 4, 6), curve_c = c(0, 4, 6, 2, 0), tlast = 4,
         log_down = FALSE)
  )
  for (case in cases) {
    values <- do.call(pass_settings, c(list(tau = case$tau), case$settings))
    values <- study_pass(case$t, case$c, c(0L, length(case$t)), values)
    curve <- list(t = case$curve_t, c = case$curve_c)
    to_last <- curve_to(curve$t, curve$c, case$tlast, case$log_down)
    # Past the last sample the curve stays at a trailing zero.
    interval <- curve_to(curve$t, curve$c, case$tau, case$log_down)
    expected <- c(
      c0 = curve$c[[1]],
      auclst = area(to_last, case$log_down),
      aumclst = area(to_last, case$log_down, moment = TRUE),
      aucall = area(curve, case$log_down),
      auctau = area(interval, case$log_down),
      aumctau = area(interval, case$log_down, moment = TRUE)
    )
    first <- vapply(values[names(expected)], `[[`, double(1), 1L)
    expect_equal(first, expected, tolerance = 1e-12, label = case$why)
  }
  # A bolus's area before its first sample is the log fall from C0.
  bolus <- cases[[2]]
  values <- study_pass(bolus$t, bolus$c, c(0L, 5L),
                       do.call(pass_settings, bolus$settings))
  expect_equal(values$aucback[[1]],
               reference_auc(c(0, 0.5), c(bolus_c0, 20)), tolerance = 1e-12)
})
