# Summaries by group: what is pooled, and the statistics against hand
# computations.

theoph <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
              units = nca_units(time = "h", conc = "mg/L", dose = "mg"))

geometric_mean <- function(x) exp(mean(log(x)))
geometric_cv <- function(x) sqrt(exp(var(log(x))) - 1) * 100

# Four subjects in two periods (sequences AB and BA), a parent drug and its
# metabolite, three daily doses of 100 mg; samples after the first and the
# last dose and a trough between; pre-dose samples flagged BLQ and one
# sample not drawn.
crossover_study <- function() {
  oral <- function(t, k) {
    vapply(t, function(ti) {
      after <- ti - c(0, 24, 48)[c(0, 24, 48) <= ti]
      sum(exp(-k * after) - exp(-1.5 * after))
    }, numeric(1))
  }
  grid <- expand.grid(TIME = c(0, 1, 2, 4, 8, 24, 48, 49, 50, 52, 56, 72),
                      ANALYTE = c("PARENT", "METAB"), PERIOD = 1:2,
                      USUBJID = sprintf("S%d", 1:4), stringsAsFactors = FALSE)
  subject <- as.integer(substr(grid$USUBJID, 2, 2))
  grid$TREATMENT <- ifelse((subject %% 2 == 1) == (grid$PERIOD == 1), "A", "B")
  scale <- ifelse(grid$ANALYTE == "PARENT", 400, 80) * (1 + subject / 10) *
    ifelse(grid$TREATMENT == "A", 1, 1.2)
  k <- ifelse(grid$ANALYTE == "PARENT", 0.15, 0.08)
  grid$CONC <- signif(scale * mapply(oral, grid$TIME, k), 3)
  grid$BLQFL <- ifelse(grid$TIME == 0, "Y", "N")
  grid$CONC[grid$TIME == 0] <- NA
  lost <- grid$USUBJID == "S2" & grid$PERIOD == 1 & grid$TIME == 4
  grid$CONC[lost] <- NA
  grid$BLQFL[lost] <- ""
  doses <- expand.grid(TIME = c(0, 24, 48), PERIOD = 1:2,
                       USUBJID = sprintf("S%d", 1:4), stringsAsFactors = FALSE)
  doses$DOSE <- 100
  list(samples = grid, doses = doses)
}

crossover <- local({
  study <- crossover_study()
  nca(study$samples, time = "TIME", conc = "CONC",
      by = c("USUBJID", "PERIOD", "ANALYTE"), doses = study$doses,
      dose = "DOSE", tau = 24, blq = blq_rules(flag = "BLQFL"),
      carry = "TREATMENT",
      units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
})

test_that("the fixture is the crossover it says", {
  expect_identical(nrow(crossover), 4L * 2L * 2L * 3L)
  expect_identical(sum(crossover$n_missing), 2L)
  expect_true(all(crossover$n_blq[crossover$dose_number == 1] == 1))
})

test_that("by default the profiles of each analyte, period and dose stay apart", {
  s <- summary(crossover, parameters = "CMAX")
  expect_identical(attr(s, "by"), c("PERIOD", "ANALYTE", "dose_number"))
  expect_identical(nrow(s), 2L * 2L * 3L)
  expect_true(all(s$n[s$dose_number != 2] == 4))
  row <- s[s$PERIOD == 2 & s$ANALYTE == "METAB" & s$dose_number == 3, ]
  rows <- crossover$PERIOD == 2 & crossover$ANALYTE == "METAB" &
    crossover$dose_number == 3
  expect_equal(row$geo_mean, geometric_mean(crossover$CMAX[rows]), tolerance = 1e-12)
  expect_identical(attr(format(s, layout = "csr"), "caption"),
                   "Summary of PK parameters by PERIOD, ANALYTE and dose_number")
})

test_that("groups named in by keep the other keys apart, and say so, unless pooled", {
  expect_message(s <- summary(crossover, by = "TREATMENT", parameters = "AUCTAU"),
                 "within PERIOD, ANALYTE and dose_number as well")
  expect_identical(attr(s, "by"), c("PERIOD", "ANALYTE", "dose_number", "TREATMENT"))
  expect_message(
    pooled <- summary(crossover, by = "TREATMENT", pool = "PERIOD",
                      parameters = c("AUCTAU", "CLFTAU")),
    "within ANALYTE and dose_number as well"
  )
  expect_identical(attr(pooled, "by"), c("ANALYTE", "dose_number", "TREATMENT"))
  rows <- crossover$TREATMENT == "B" & crossover$ANALYTE == "PARENT" &
    crossover$dose_number == 3
  auc <- pooled[pooled$TREATMENT == "B" & pooled$ANALYTE == "PARENT" &
                  pooled$dose_number == 3 & pooled$parameter == "AUCTAU", ]
  expect_identical(auc$n, 4)
  expect_equal(c(auc$geo_mean, auc$geo_cv),
               c(geometric_mean(crossover$AUCTAU[rows]),
                 geometric_cv(crossover$AUCTAU[rows])), tolerance = 1e-12)
  expect_match(attr(format(pooled), "footnotes"), "pooled across PERIOD", all = FALSE)

  quiet <- summary(crossover[crossover$dose_number == 3 & crossover$ANALYTE == "PARENT", ],
                   by = "TREATMENT", pool = "PERIOD", parameters = "CMAX")
  expect_identical(attr(quiet, "by"), "TREATMENT")
  expect_silent(summary(crossover, by = c("ANALYTE", "dose_number", "TREATMENT"),
                        pool = "PERIOD", parameters = "CMAX"))
  expect_snapshot(error = TRUE, {
    summary(crossover, pool = "TREATMENT")
    summary(crossover, by = "PERIOD", pool = "PERIOD")
    summary(crossover, subject = "SUBJECT")
  })
})

test_that("the subject may be named when it is not the first key", {
  data <- transform(datasets::Theoph, analyte = "THEO")
  flipped <- nca(data, time = "Time", by = c("analyte", "Subject"))
  by_profile <- suppressMessages(summary(flipped, by = "analyte", parameters = "CMAX"))
  expect_identical(attr(by_profile, "by"), c("Subject", "analyte"))
  s <- summary(flipped, subject = "Subject", parameters = "CMAX")
  expect_null(attr(s, "by"))
  expect_identical(s$n, 12)
})

# A study of oral and bolus profiles of two analytes, with grouping columns
# of every type, some keys missing.
mixed <- local({
  profile <- function(id, route, analyte, scale) {
    t <- c(0, 0.5, 1, 2, 4, 8, 12, 24)
    conc <- if (route == "bolus") scale * exp(-0.15 * t) else
      scale * (exp(-0.15 * t) - exp(-1.2 * t))
    keep <- if (route == "bolus") t > 0 else TRUE
    data.frame(id = id, route = route, analyte = analyte, time = t[keep],
               conc = round(conc[keep], 2))
  }
  study <- do.call(rbind, c(
    lapply(1:4, function(i) profile(i, "extravascular", "P", 10 + i)),
    lapply(1:3, function(i) profile(i, "bolus", "P", 12 + i)),
    lapply(1:4, function(i) profile(i, "extravascular", "M", 3 + i))
  ))
  fit <- nca(study, by = c("id", "route", "analyte"), route = "route", dose = 100)
  fit$logical <- fit$id > 2
  fit$factor <- factor(ifelse(fit$id == 1, "a", "b"), levels = c("b", "a"))
  fit$number <- ifelse(fit$id == 4, NA, fit$id %% 2)
  fit$text <- ifelse(fit$id == 3, NA, c("x", "y")[1 + fit$id %% 2])
  fit$date <- as.Date("2024-01-01") + fit$id %% 2
  fit$none <- NA
  fit
})

test_that("a summary by any grouping column gives every layout", {
  groupings <- list("logical", "factor", "number", "text", "date", "none",
                    c("factor", "number", "logical"), "id")
  for (by in groupings) {
    s <- suppressMessages(summary(mixed, by = by))
    label <- paste(by, collapse = ", ")
    keys <- unclass(mixed)[attr(s, "by")]
    profiles <- as.vector(table(do.call(paste, c(lapply(keys, addNA), sep = "|"))))
    expect_identical(sort(attr(s, "groups")$profiles), sort(profiles), label = label)
    cmax <- s[s$parameter == "CMAX", ]
    expect_identical(sum(cmax$n), as.double(nrow(mixed)), label = label)
    for (layout in c("table", "report", "csr")) {
      expect_s3_class(format(s, layout = layout), "data.frame")
    }
    expect_output(print(s), "CMAX", label = label)
  }
  by_factor <- suppressMessages(summary(mixed, by = "factor", parameters = "CMAX"))
  expect_identical(levels(by_factor$factor), c("b", "a"))
  expect_identical(as.character(unique(by_factor$factor)), c("b", "a"))
})

test_that("routes, analytes and missing values stay in their own groups", {
  s <- summary(mixed, parameters = c("CLFO", "CLO", "C0", "LAMZHL"))
  expect_identical(attr(s, "by"), c("route", "analyte"))
  cell <- function(route, analyte, code) {
    s[s$route == route & s$analyte == analyte & s$parameter == code, ]
  }
  expect_identical(cell("bolus", "P", "CLFO")$n, 0)
  expect_identical(cell("extravascular", "M", "CLO")$n, 0)
  bolus <- mixed$route == "bolus"
  expect_equal(cell("bolus", "P", "CLO")$geo_mean, geometric_mean(mixed$CLO[bolus]),
               tolerance = 1e-12)
  half_life <- mixed$LAMZHL[mixed$route == "extravascular" & mixed$analyte == "M"]
  expect_equal(unlist(cell("extravascular", "M", "LAMZHL")[c("mean", "sd")]),
               c(mean = mean(half_life), sd = sd(half_life)), tolerance = 1e-12)
})

test_that("a group of one profile has its value and no spread", {
  one <- suppressMessages(summary(mixed, by = "id", parameters = c("CMAX", "LAMZHL", "TMAX")))
  row <- one[one$id == 4 & one$analyte == "M" & one$parameter == "LAMZHL", ]
  expect_identical(row$n, 1)
  expect_identical(row$mean, mixed$LAMZHL[mixed$id == 4 & mixed$analyte == "M"])
  expect_identical(row$sd, NA_real_)
})

test_that("each group's statistics are R's own, a group without values n = 0", {
  fit <- theoph
  fit$arm <- factor(ifelse(seq_len(nrow(fit)) <= 5, "low", "high"),
                    levels = c("none", "low", "high"))
  fit$LAMZHL[fit$arm == "low"] <- NA
  fit$CMAX[1] <- 1e12
  stats <- c("n", "mean", "sd", "cv", "median", "min", "max")
  s <- summary(fit, by = "arm", parameters = c("CMAX", "LAMZHL"), stats = stats)
  expect_identical(as.character(s$arm), c("low", "low", "high", "high"))
  plain <- function(v) {
    v <- v[!is.na(v)]
    c(length(v), mean(v), sd(v), sd(v) / mean(v) * 100, median(v), min(v), max(v))
  }
  for (i in c(1, 3, 4)) {
    v <- fit[[s$parameter[[i]]]][fit$arm == s$arm[[i]]]
    expect_identical(unname(unlist(s[i, stats])), plain(v), label = paste(s$arm[[i]], s$parameter[[i]]))
  }
  expect_identical(unlist(s[2, stats], use.names = FALSE), c(0, rep(NA_real_, 6)))
})

test_that("a summary of no parameters has no rows", {
  s <- summary(theoph, parameters = character(0))
  expect_s3_class(s, "summary.quenfold_nca")
  expect_identical(nrow(s), 0L)
  expect_identical(names(s), c("parameter", "label", "unit", "n", "mean", "sd", "cv",
                               "geo_n", "geo_mean", "geo_cv", "median", "min", "max"))
})

test_that("a group holding Inf and -Inf has a NaN mean and CV", {
  fit <- theoph
  fit$LAMZHL[1:2] <- c(Inf, -Inf)
  s <- summary(fit, parameters = "LAMZHL", stats = c("mean", "cv", "median"))
  expect_identical(c(s$mean, s$cv), c(NaN, NaN))
  expect_identical(s$median, median(fit$LAMZHL))
})

test_that("the default parameters are those with a value somewhere", {
  # Clearances to infinity need an uninterrupted single dose: none here.
  s <- summary(crossover)
  expect_false(any(c("CLFO", "CLFP", "VZFO", "VZFP") %in% s$parameter))
  expect_true(all(c("CMAX", "AUCTAU", "CLFTAU", "AUCIFO") %in% s$parameter))
  expect_identical(unique(summary(crossover, parameters = "CLFO")$n), 0)
})

test_that("statistics are in the units the parameters are reported in", {
  skip_if_not_installed("units")
  preferred <- update(theoph, units = nca_units(time = "h", conc = "mg/L", dose = "mg",
                                                preferred = c(CMAX = "ng/mL",
                                                              clearance = "mL/min")))
  s <- summary(preferred, parameters = c("CMAX", "CLFO", "TMAX"))
  expect_identical(s$unit, c("ng/mL", "mL/min", "h"))
  expect_equal(s$geo_mean[1:2],
               c(1000 * geometric_mean(theoph$CMAX),
                 1000 / 60 * geometric_mean(theoph$CLFO)), tolerance = 1e-12)
  expect_equal(s$geo_cv[1], geometric_cv(theoph$CMAX), tolerance = 1e-12)
  expect_identical(names(format(s, layout = "report"))[2:3],
                   c("CMAX (ng/mL)", "CLFO (mL/min)"))
})

test_that("geometric statistics leave out zeros and count them", {
  missed <- data.frame(Subject = "13", Time = c(0, 1, 2, 4, 8), conc = 0)
  theoph_data <- datasets::Theoph
  theoph_data$Subject <- as.character(theoph_data$Subject)
  fit <- nca(rbind(theoph_data[c("Subject", "Time", "conc")], missed), time = "Time",
             by = "Subject")
  s <- summary(fit, parameters = c("AUCLST", "CMAX"))
  auc <- s[s$parameter == "AUCLST", ]
  positive <- fit$AUCLST[fit$AUCLST > 0]
  expect_identical(c(auc$n, auc$geo_n), c(13, 12))
  expect_equal(c(auc$geo_mean, auc$geo_cv),
               c(geometric_mean(positive), geometric_cv(positive)), tolerance = 1e-12)
  expect_output(print(s), "geo_n")
  whole <- summary(fit[fit$Subject != "13", ], parameters = "AUCLST")
  expect_false(grepl("geo_n", paste(capture.output(print(whole)), collapse = "\n")))
})

test_that("flagged profiles are left out on request, and the table says so", {
  fit <- update(theoph, flags = nca_flags(min_r2adj = 0.998))
  failing <- fit$FLGR2ADJ
  kept <- summary(fit, exclude_flagged = TRUE, parameters = "CMAX")
  expect_identical(kept$n, as.double(sum(!failing)))
  expect_equal(kept$geo_mean, geometric_mean(fit$CMAX[!failing]), tolerance = 1e-12)
  expect_match(attr(format(kept), "footnotes"),
               sprintf("Left out: %d profiles failing an acceptance criterion .*FLGR2ADJ: %d",
                       sum(failing), sum(failing)), all = FALSE)
  unflagged <- summary(theoph, exclude_flagged = TRUE, parameters = "CMAX")
  expect_match(attr(format(unflagged), "footnotes"),
               "No acceptance criterion .* was set", all = FALSE)
})

test_that("a selection of rows stays a summary, one of columns a plain table", {
  s <- summary(theoph, parameters = c("CMAX", "TMAX"))
  cmax <- s[s$parameter == "CMAX", ]
  expect_s3_class(cmax, "summary.quenfold_nca")
  expect_identical(format(cmax, layout = "report")[["CMAX (mg/L)"]], "8.65 (17.0)")
  columns <- s[, 1:3]
  expect_identical(class(columns), "data.frame")
  expect_output(print(columns), "CMAX")
  expect_output(print(s[, c("parameter", "n")]), "TMAX")
  broken <- s
  broken$median <- NULL
  expect_snapshot(error = TRUE, format(broken))
})

test_that("summary groups may not take the name of a summary column", {
  fit <- theoph
  fit$unit <- 1
  expect_error(summary(fit, by = "unit"), "name of a column of the summary")
})
