# Every exported function refuses bad input with a message of its own that
# names the argument.

test_that("profile tools name the argument that is wrong", {
  expect_snapshot(error = TRUE, {
    interpolate_conc("a", 1, 1)
    interpolate_conc(c(0, 1), c(1, 2, 3), 1)
    interpolate_conc(c(0, NA), c(1, 2), 1)
    interpolate_conc(c(0, 0, 1), c(1, 2, 3), 1)
    interpolate_conc(c(0, 1), c(1, Inf), 1)
    interpolate_conc(c(0, 1), c(1, 2), 1, method = "log")
    interpolate_conc(c(0, 1), c(1, 2), 1, tmax = "1")
    partial_auc(c(0, 1), c(1, 2), "0", 1)
    partial_auc(c(0, 1), c(1, 2), 0, 1, moment = NA)
    partial_auc(c(0, 1), c(1, 2), c(0, 0.5, 0.2), c(1, 2))
    exposure(factor(1:2), c(1, 2))
    exposure(1:3, 1:2)
  })
})

test_that("terminal-phase tools name the argument that is wrong", {
  expect_snapshot(error = TRUE, {
    line_fit(1:3, 1:4)
    line_fit(1:3, 1:3, weights = c(1, 1))
    line_fit(1:3, 1:3, weights = c(1, -1, 1))
    line_fit(list(1), 1)
    terminal_windows(1:4, c(4, 3, 2, 1), sizes = 2.5)
    terminal_windows(1:4, c(4, 3, 2, 1), weighting = "1/x")
    lambda_z_control(min_points = 2)
    lambda_z_control(max_points = 2)
    lambda_z_control(tolerance = -1)
    lambda_z_control(weighting = "none", exclude_cmax = "yes")
    lambda_z_control(start_after = NA)
  })
})

test_that("nca names the argument or column that is wrong", {
  d <- data.frame(id = rep(1:2, each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2), dose = rep(c(10, 20), each = 4))
  varying <- d
  varying$dose[2] <- 11
  repeated <- d
  repeated$time[3] <- 1
  text_conc <- d
  text_conc$conc <- as.character(d$conc)
  listed <- d
  listed$id <- as.list(d$id)
  dated <- d
  dated$time <- as.Date("2026-01-01") + d$time
  negative <- d
  negative$conc[7] <- -0.5
  routed <- transform(d, route = rep(c("bolus", "iv"), each = 4))
  routed$bolus <- 1
  expect_snapshot(error = TRUE, {
    nca(list(time = 1, conc = 1))
    nca(d[0, ])
    nca(dated)
    nca(listed, by = "id")
    nca(d, by = "id", parallel = NA)
    nca(d, time = "Time")
    nca(d, conc = 1)
    nca(text_conc, by = "id")
    nca(d, by = "subject")
    nca(d, by = "time")
    nca(d, by = "id", dose = "amount")
    nca(varying, by = "id", dose = "dose")
    nca(d, by = "id", dose = -5)
    nca(d, by = "id", dose = c(1, 2))
    nca(repeated, by = "id")
    nca(d, by = "id", route = "oral")
    nca(d, by = "id", duration = 1)
    nca(d, by = "id", route = "infusion")
    nca(d, by = "id", auc_method = "log")
    nca(d, by = "id", lambda_z = list(min_points = 3))
    nca(d, by = "id", partial = data.frame(from = 0, to = 1))
    nca(d, by = "id", partial = data.frame(start = 2, end = 1))
    nca(negative, by = "id")
    nca(transform(d, time = replace(time, 6, NA)), by = "id")
    nca(transform(d, conc = replace(conc, 3, Inf)), by = "id")
    nca(d)
    nca(d, by = "id", dose_time = NA)
    nca(d, by = "id", tau = 0)
    nca(d, by = "id", tau = "interval")
    nca(d, by = "id", route = "oral_route")
    nca(routed, by = "id", route = "route")
    nca(routed, by = "id", route = "bolus")
    nca(transform(routed, route = "infusion"), by = "id", route = "route")
  })
})

test_that("inputs that used to reach users as base-R messages get our own", {
  d <- data.frame(id = rep(1:2, each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2))
  fit <- nca(d, by = "id")
  clash <- transform(d, CMAX = id)
  complex_key <- transform(d, id = complex(real = id))
  matrix_time <- d
  matrix_time$time <- matrix(d$time)
  two_conc <- cbind(d, conc = d$conc)
  expect_snapshot(error = TRUE, {
    nca(clash, by = "CMAX")
    nca(transform(d, note = id), by = "note")
    nca(complex_key, by = "id")
    nca(matrix_time, by = "id")
    nca(two_conc, by = "id")
    nca(d, by = "id", partial = data.frame(start = c(0, 0), end = c(1 / 3, 0.333333333333333)))
    nca(d, by = "id", partial = data.frame(start = c(0, 0), end = c(2, 2)))
    lambda_z_control(min_points = 3e9)
    print(fit, n = NA)
    print(fit, digits = NA)
    print(fit, all = NA)
    plot(fit[fit$CMAX > 100, ], d)
  })
})

test_that("edge inputs that have a sound result get it", {
  d <- data.frame(time = c(0, 1, 2, 4, 8), conc = c(0, 8, 6, 4, 2))
  none <- nca(d, partial = data.frame(start = numeric(0), end = numeric(0)))
  expect_false(any(startsWith(names(none), "AUCINT")))
  one <- terminal_windows(d$time, d$conc, sizes = 3)
  expect_identical(rownames(one), "1")
  expect_identical(one$start, 2)
  for (bad in list(c(1, NA, 3, 4), c(1, NaN, 3, 4), c(1, Inf, 3, 4))) {
    expect_identical(unname(line_fit(c(0, 1, 2, 3), bad)), rep(NA_real_, 6))
  }
  late <- nca(d, lambda_z = lambda_z_control(start_after = 7))
  expect_identical(late$note, "fewer than 3 points after Cmax and after start_after")
  long <- nca(d, route = "infusion", duration = 6)
  expect_identical(long$note,
                   "fewer than 3 points after Cmax and from the end of the infusion")
})

test_that("ordinary data faults get messages naming the function, column, profile and value", {
  d <- data.frame(id = rep(1:2, each = 4), time = rep(c(0, 1, 2, 4), 2),
                  conc = c(0, 5, 3, 1, 0, 6, 4, 2))
  fit <- nca(d, by = "id")
  unnamed <- d
  names(unnamed)[3] <- NA
  expect_snapshot(error = TRUE, {
    nca(transform(d, length = ifelse(id == 2, NA, 1)), by = "id",
        route = "infusion", duration = "length")
    nca(unnamed, by = "id", conc = "time")
    nca(transform(d, amount = Inf), by = "id", dose = "amount")
    nca(d, by = c("id", "id"))
    nca(transform(d, conc_used = id), by = "conc_used")
    nca(transform(d, PPTESTCD = id), by = "PPTESTCD")
    summary(fit, bogus = 1)
    as_pp(nca(d, by = "id", time = "hours"))
    exposure(c(-1, 0, 1), c(0, 1, 2))
    nca_units(preferred = c(CMAX = "mg/L", CMAX = "ug/L"))
  })
  # The function named is the one the user called, the generic for a method.
  caller <- function(code) conditionCall(tryCatch(code, error = identity))
  expect_identical(caller(summary(fit, bogus = 1)), quote(summary()))
  expect_identical(caller(as_pp(nca(d, by = "id", time = "hours"))), quote(nca()))
  expect_identical(caller(as_pp(fit, usubjid = "subject")), quote(as_pp()))
  expect_identical(nrow(as_pp(fit[0, ], usubjid = "id")), 0L)
  expect_identical(names(as_pp(fit[0, ], usubjid = "id")), names(as_pp(fit, usubjid = "id")))
})

test_that("partial windows are one table of named windows, each given once", {
  d <- data.frame(time = c(0, 1, 2, 4, 8), conc = c(0, 5, 3, 2, 1))
  fit <- nca(d, partial = data.frame(start = c(0, 1), end = c(2, 8), other = "x"))
  expect_identical(attr(fit, "nca")$partial,
                   data.frame(start = c(0, 1), end = c(2, 8),
                              name = c("AUCINT_0_2", "AUCINT_1_8")))
  expect_error(nca(d, partial = data.frame(start = c(1, 1), end = c(2, 2))),
               paste("`partial` windows 1 and 2 are both named AUCINT_1_2: give",
                     "each window once, with bounds that differ in their first",
                     "15 digits."), fixed = TRUE)
  # Bounds that differ past the 15th digit would share a column even where
  # a window may be asked twice.
  close <- 0.1 + 0.2
  expect_error(nca(d, intervals = data.frame(start = c(0.3, close), end = 1)),
               "`intervals` windows 1 and 2 are both named AUCINT_0.3_1",
               fixed = TRUE)
  same <- nca(d, intervals = data.frame(start = c(0, 0), end = 2))
  expect_identical(names(same)[names(same) == "AUCINT_0_2"], "AUCINT_0_2")
})
