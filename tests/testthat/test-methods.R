fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)

test_that("print shows a compact labelled table and the profiles without a terminal phase", {
  d <- data.frame(id = rep(1:2, each = 5), time = rep(c(0, 1, 2, 4, 8), 2),
                  conc = c(0, 8, 4, 2, 1, 0, 8, 9, 3, 0))
  expect_snapshot(print(nca(d, by = "id", dose = 10)))
  expect_output(expect_invisible(print(fit, n = 2)))
  expect_output(print(fit, n = 2), "and 10 more profiles")
})

test_that("format rounds to the requested digits and can show every parameter", {
  shown <- format(fit, digits = 3)
  expect_identical(names(shown)[1], "Subject")
  expect_identical(shown$CMAX[1], "6.44")
  expect_identical(shown$AUCLST[1], "71.7")
  everything <- format(fit, all = TRUE)
  expect_true(all(c("VZFO", "AUCIFPD", "MRTEVIFP") %in% names(everything)))
})

test_that("summary gives each parameter the statistics reported for its kind", {
  s <- summary(fit)
  expect_s3_class(s, "summary.quenfold_nca")
  expect_false(any(c("LAMZNPT", "R2", "CORRXY", "LAMZLL") %in% s$parameter))
  cmax <- s[s$parameter == "CMAX", ]
  v <- fit$CMAX
  expect_identical(cmax$n, 12)
  expect_equal(c(cmax$geo_mean, cmax$geo_cv),
               c(exp(mean(log(v))), sqrt(exp(sd(log(v))^2) - 1) * 100))
  expect_identical(cmax$mean, NA_real_)
  tmax <- s[s$parameter == "TMAX", ]
  expect_equal(c(tmax$median, tmax$min, tmax$max),
               c(median(fit$TMAX), min(fit$TMAX), max(fit$TMAX)))
  half_life <- s[s$parameter == "LAMZHL", ]
  expect_equal(c(half_life$mean, half_life$sd), c(mean(fit$LAMZHL), sd(fit$LAMZHL)))
  expect_output(print(s), "geo_mean")

  chosen <- summary(fit, parameters = c("TMAX", "CMAX"), stats = c("n", "cv"))
  expect_identical(chosen$parameter, c("TMAX", "CMAX"))
  expect_equal(chosen$cv[2], sd(v) / mean(v) * 100)
  per_parameter <- summary(fit, parameters = c("CMAX", "TMAX"),
                           stats = list(CMAX = "max"))
  expect_identical(per_parameter$max[1], max(v))
  expect_identical(per_parameter$median[2], median(fit$TMAX))

  two <- fit
  two$arm <- rep(c("A", "B"), 6)
  two$period <- rep(1:2, each = 6)
  grouped <- summary(two, by = c("arm", "period"), parameters = "CMAX")
  expect_identical(nrow(grouped), 4L)
  a1 <- grouped[grouped$arm == "A" & grouped$period == 1, ]
  expect_equal(a1$geo_mean, exp(mean(log(fit$CMAX[c(1, 3, 5)]))))
  expect_snapshot(error = TRUE, {
    summary(fit, parameter = "CMAX")
    summary(fit, parameters = "CMAXX")
    summary(fit, stats = "average")
    summary(fit, by = "arm")
  })
})

test_that("the report format gives one cell per parameter and group", {
  report <- format(summary(fit, parameters = c("CMAX", "TMAX", "LAMZHL")),
                   style = "report")
  expect_identical(names(report), c("group", "CMAX", "TMAX", "LAMZHL"))
  v <- fit$CMAX
  expect_identical(report$CMAX, sprintf("%s (%s)", signif(exp(mean(log(v))), 3),
                                        formatC(sqrt(exp(sd(log(v))^2) - 1) * 100,
                                                format = "f", digits = 1)))
  expect_identical(report$TMAX, "1.14 [0.63, 3.55]")
  with_units <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
                    units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
  headers <- names(format(summary(with_units, parameters = c("CMAX", "LAMZ")),
                          style = "report"))
  expect_identical(headers, c("group", "CMAX (mg/L)", "LAMZ (/h)"))
})

test_that("the long table has one CDISC row per profile and parameter", {
  long <- as.data.frame(fit, format = "long")
  expect_named(long, c("Subject", "PPTESTCD", "PPTEST", "PPORRES", "PPORRESU"))
  not_reported <- c("Subject", "n_obs", "n_missing", "n_predose",
                    "n_excluded", "n_blq", "n_dropped", "lambda_z_intercept",
                    "note", "LAMZMTD")
  n_params <- length(setdiff(names(fit), not_reported))
  expect_identical(nrow(long), 12L * n_params)
  row <- long[long$Subject == "1" & long$PPTESTCD == "AUCIFO", ]
  expect_identical(row$PPORRES, fit$AUCIFO[fit$Subject == "1"])
  expect_identical(row$PPTEST, "AUC Infinity Obs")
  expect_identical(class(as.data.frame(fit)), "data.frame")
  expect_identical(class(fit[, c("Subject", "CMAX")]), class(fit))
  expect_identical(class(fit[, c("CMAX", "AUCLST")]), "data.frame")
})


test_that("a result survives what users do to data frames while its keys remain", {
  small <- subset(fit, R2ADJ > 0.998)
  expect_s3_class(small, "quenfold_nca")
  expect_identical(attr(small, "nca"), attr(fit, "nca"))
  expect_output(print(small), "Subject")
  expect_output(print(fit[, c("Subject", "LAMZMTD")]), "NCA of 12 profiles")
  long <- as.data.frame(small, format = "long")
  expect_setequal(unique(as.character(long$Subject)), as.character(small$Subject))
})

test_that("dplyr verbs keep a working result, or a plain data frame without the keys", {
  skip_if_not_installed("dplyr")
  filtered <- dplyr::filter(fit, CMAX > 8)
  expect_s3_class(filtered, "quenfold_nca")
  expect_identical(nrow(filtered), sum(fit$CMAX > 8))
  arranged <- dplyr::arrange(fit, dplyr::desc(AUCLST))
  expect_identical(arranged$AUCLST, sort(fit$AUCLST, decreasing = TRUE))
  mutated <- dplyr::mutate(fit, ratio = AUCLST / AUCIFO)
  expect_s3_class(mutated, "quenfold_nca")
  expect_output(print(mutated), "ratio")
  expect_false("MRTEVIFO" %in% names(format(mutated)))
  expect_s3_class(dplyr::slice(fit, 1:3), "quenfold_nca")
  expect_identical(class(dplyr::select(fit, CMAX)), "data.frame")
})

test_that("update() equals a fresh call and keeps a subset a subset", {
  theoph <- datasets::Theoph
  linear <- update(fit, auc_method = "linear")
  fresh <- nca(theoph, time = "Time", by = "Subject", dose = 320,
               auc_method = "linear")
  expect_identical(as.data.frame(linear), as.data.frame(fresh))
  three <- update(fit[fit$Subject %in% c("1", "2", "3"), ], tau = 24)
  expect_setequal(as.character(three$Subject), c("1", "2", "3"))
  expect_true("AUCTAU" %in% names(three))
  expect_identical(attr(fit, "nca")$version, utils::packageVersion("quenfold"))
  expect_error(update(fit, "linear"), "must be named")
})

test_that("a selection of columns prints what was selected", {
  flagged <- nca(datasets::Theoph, time = "Time", by = "Subject",
                 partial = data.frame(start = 0, end = 12),
                 flags = nca_flags(min_r2adj = 0.99))
  selected <- flagged[, c("Subject", "LAMZ", "LAMZMTD", "FLGR2ADJ",
                          "AUCINT_0_12", "n_obs", "note")]
  shown <- format(selected)
  expect_identical(names(shown), names(selected))
  expect_identical(shown$LAMZMTD[1], "best fit")
  expect_identical(shown$FLGR2ADJ, as.character(flagged$FLGR2ADJ))
  expect_output(print(selected), "AUCINT_0_12")
  # A whole result still shows its headline figures.
  expect_false("LAMZ" %in% names(format(flagged)))
})

test_that("update() re-runs from the result's own samples: after a pipe, inside a function, with the analyst's choices kept", {
  theoph <- datasets::Theoph
  piped <- theoph |> nca(time = "Time", by = "Subject")
  expect_identical(as.data.frame(update(piped, auc_method = "linear")),
                   as.data.frame(nca(theoph, time = "Time", by = "Subject",
                                     auc_method = "linear")))
  inside <- (function() {
    d <- theoph
    nca(d, time = "Time", by = "Subject")
  })()
  expect_identical(update(inside, auc_method = "linear")$AUCLST,
                   update(piped, auc_method = "linear")$AUCLST)
  # The stored call is shown, never evaluated.
  hostile <- piped
  attr(hostile, "nca")$call <- quote(stop("evaluated"))
  expect_silent(update(hostile, auc_method = "linear"))

  ranges <- data.frame(Subject = "1", start = 9, end = 24.4)
  chosen <- nca(theoph, time = "Time", by = "Subject",
                lambda_z = lambda_z_control(ranges = ranges))
  weighted <- update(chosen, lambda_z = lambda_z_control(weighting = "1/c"))
  expect_identical(weighted$LAMZMTD[weighted$Subject == "1"], "range")
  replaced <- update(chosen, lambda_z = lambda_z_control(ranges = NULL))
  expect_identical(unique(replaced$LAMZMTD), "best fit")
  expect_error(update(fit, aucmethod = "linear"), "not an argument of nca")
})

test_that("results combine with their samples and reasons, or are refused", {
  # A plain data frame: with nlme loaded, subsets of Theoph drop factor levels.
  theoph <- as_plain_frame(datasets::Theoph)
  units <- nca_units(time = "h", conc = "mg/L", dose = "mg")
  first <- nca(theoph[theoph$Subject %in% 1:6, ], time = "Time", by = "Subject",
               dose = 320, units = units)
  second <- nca(theoph[!theoph$Subject %in% 1:6, ], time = "Time",
                by = "Subject", dose = 320, units = units)
  both <- rbind(first, second)
  whole <- nca(theoph, time = "Time", by = "Subject", dose = 320, units = units)
  expect_setequal(as.character(both$Subject), as.character(whole$Subject))
  points <- lambda_z_points(both)
  expect_identical(nrow(points), nrow(theoph))
  expect_identical(points[order(points$Subject, points$time), "lambda_z"],
                   {p <- lambda_z_points(whole); p[order(p$Subject, p$time), "lambda_z"]})
  expect_identical(nrow(as_pp(both, usubjid = "Subject")),
                   nrow(as_pp(whole, usubjid = "Subject")))

  in_minutes <- nca(theoph[!theoph$Subject %in% 1:6, ], time = "Time",
                    by = "Subject", dose = 320,
                    units = nca_units(time = "min", conc = "mg/L", dose = "mg"))
  expect_error(rbind(first, in_minutes), "different settings \\(`units`\\)")
  expect_error(rbind(first, first), "more than one of the results")
  skip_if_not_installed("dplyr")
  expect_error(dplyr::bind_rows(first, second), "combined other than by rbind")
})

test_that("combined columns follow rbind()'s rules: factor levels joined, time zones kept", {
  d <- data.frame(id = factor(rep(c("a", "b", "c"), each = 5)),
                  time = rep(c(0, 1, 2, 4, 8), 3),
                  conc = c(0, 5, 4, 2, 1, 0, 6, 5, 3, 1, 0, 4, 3, 2, 1),
                  visit = rep(as.POSIXct(c("2026-01-01 08:00", "2026-01-02 08:00",
                                           "2026-01-03 08:00"), tz = "Asia/Tokyo"),
                              each = 5))
  first <- nca(droplevels(d[d$id != "c", ]), by = "id", carry = "visit")
  second <- nca(droplevels(d[d$id == "c", ]), by = "id", carry = "visit")
  both <- rbind(first, second)
  expect_identical(levels(both$id), c("a", "b", "c"))
  expect_identical(attr(both$visit, "tzone"), "Asia/Tokyo")
  expect_identical(as.data.frame(both),
                   rbind(as.data.frame(first), as.data.frame(second)))
})

test_that("the result owns its samples: changing the data afterwards changes nothing", {
  skip_if_not_installed("data.table")
  dt <- data.table::as.data.table(datasets::Theoph)
  fit <- nca(dt, time = "Time", conc = "conc", by = "Subject")
  before <- lambda_z_points(fit)
  # An assignment by reference, as `dt[conc < 5, conc := 0]` makes.
  data.table::set(dt, i = which(dt$conc < 5), j = "conc", value = 0)
  expect_true(any(dt$conc == 0 & datasets::Theoph$conc > 0))
  expect_identical(lambda_z_points(fit), before)
})
