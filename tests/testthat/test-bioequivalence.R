# Bioequivalence: the peers' stored figures (BE for 2x2x2 crossovers,
# replicateBE for the EMA's Methods A and B; qualify()'s OQ cases), plain-R
# references for the rest, and the refusals of designs that cannot be
# analysed.

be_fixture <- read_qualification

be_columns_of <- function(d, ...) {
  bioequivalence(d, subject = "subject", sequence = "sequence", period = "period",
                 treatment = "treatment", ...)
}

test_that("bioequivalence() reproduces BE and replicateBE on their datasets", {
  expect_cases_pass(oq_bioequivalence())
})

# The fixed-effects model by lm(), on the rows bioequivalence() keeps.
lm_interval <- function(d, value, level = 0.90) {
  d <- d[!is.na(d[[value]]), ]
  d$y <- log(d[[value]])
  d$is_test <- as.numeric(d$treatment == "T")
  fit <- stats::lm(y ~ factor(subject) + factor(period) + is_test, data = d)
  100 * exp(c(stats::coef(fit)[["is_test"]],
              stats::confint(fit, "is_test", level = level)))
}

test_that("crossovers match lm() with incomplete subjects and other levels", {
  two_by_two <- be_fixture("be-2x2.csv")
  d <- two_by_two[two_by_two$study == "unbalanced-10-14", ]
  # A subject without its reference period, one without any CMAX.
  d <- d[!(d$subject == 3 & d$treatment == "R"), ]
  d$CMAX[d$subject == 5] <- NA
  fit <- be_columns_of(d, parameters = c("CMAX", "AUCLST"), conf_level = 0.95)
  for (p in c("CMAX", "AUCLST")) {
    row <- fit[fit$parameter == p, ]
    expect_equal(c(row$point_estimate, row$lower, row$upper),
                 lm_interval(d, p, 0.95), tolerance = 1e-10, ignore_attr = TRUE)
  }
  expect_equal(fit$n, c(22, 23))
  expect_identical(fit$n_by_sequence, c("RT 14, TR 8", "RT 14, TR 9"))
  left <- be_left_out(fit)
  expect_setequal(paste(left$subject, left$parameter, left$reason),
                  c("3 CMAX no reference value", "3 AUCLST no reference value",
                    "5 CMAX no value", "5 CMAX no value"))

  replicate <- be_fixture("be-replicate.csv")
  for (study in c("rds03", "rds05", "rds30")) {
    r <- replicate[replicate$study == study, ]
    row <- be_columns_of(r, parameters = "PK")
    expect_equal(c(row$point_estimate, row$lower, row$upper), lm_interval(r, "PK"),
                 tolerance = 1e-10, ignore_attr = TRUE, label = study)
  }
})

test_that("the groups of `by` give what each group gives alone", {
  two_by_two <- be_fixture("be-2x2.csv")
  together <- be_columns_of(two_by_two, by = "study")
  expect_identical(unique(together$study), unique(two_by_two$study))
  for (study in unique(two_by_two$study)) {
    alone <- be_columns_of(two_by_two[two_by_two$study == study, ])
    expect_equal(plain_be(together[together$study == study, -1]), plain_be(alone),
                 tolerance = 1e-12, ignore_attr = TRUE)
  }
})

test_that("parallel designs follow Welch's or the pooled t interval", {
  set.seed(3)
  d <- data.frame(subject = 1:30, treatment = rep(c("T", "R"), c(14, 16)))
  d$AUC <- exp(rnorm(30, ifelse(d$treatment == "T", 5.1, 5), ifelse(d$treatment == "T", 0.3, 0.2)))
  for (variance in c("welch", "pooled")) {
    fit <- bioequivalence(d, "AUC", subject = "subject", sequence = NULL,
                          period = NULL, treatment = "treatment", variance = variance)
    t <- stats::t.test(log(d$AUC[d$treatment == "T"]), log(d$AUC[d$treatment == "R"]),
                       var.equal = variance == "pooled", conf.level = 0.90)
    expect_equal(c(fit$lower, fit$upper), 100 * exp(t$conf.int), tolerance = 1e-12,
                 ignore_attr = TRUE)
    expect_match(fit$design, "^parallel")
    expect_identical(fit$n_by_sequence, "R 16, T 14")
  }
})

# The FDA's criterion computed directly from the per-subject contrasts.
rsabe_reference <- function(d) {
  d <- d[!is.na(d$PK), ]
  d$y <- log(d$PK)
  planned <- tapply(d$period, d$sequence, function(p) length(unique(p)))
  subjects <- split(d, d$subject)
  complete <- vapply(subjects, function(s) {
    nrow(s) == planned[[s$sequence[1]]] && setequal(s$treatment, c("T", "R"))
  }, TRUE)
  ilat <- vapply(subjects[complete], function(s) {
    mean(s$y[s$treatment == "T"]) - mean(s$y[s$treatment == "R"])
  }, 0)
  seq_i <- vapply(subjects[complete], function(s) s$sequence[1], "")
  fit_i <- stats::lm(ilat ~ 0 + factor(seq_i))
  pe <- mean(stats::coef(fit_i))
  se <- sqrt(summary(fit_i)$sigma^2 / length(unique(seq_i))^2 * sum(1 / table(seq_i)))
  twice <- vapply(subjects, function(s) sum(s$treatment == "R") >= 2, TRUE)
  dlat <- vapply(subjects[twice], function(s) {
    r <- s$y[s$treatment == "R"][order(s$period[s$treatment == "R"])]
    r[1] - r[2]
  }, 0)
  seq_d <- vapply(subjects[twice], function(s) s$sequence[1], "")
  fit_d <- stats::lm(dlat ~ factor(seq_d))
  s2 <- summary(fit_d)$sigma^2 / 2
  theta <- (log(1.25) / 0.25)^2
  df_i <- fit_i$df.residual
  df_d <- fit_d$df.residual
  em <- pe^2
  cm <- (abs(pe) + stats::qt(0.95, df_i) * se)^2
  es <- -theta * s2
  cs <- es * df_d / stats::qchisq(0.95, df_d)
  c(point_estimate = 100 * exp(pe), cv_wr = 100 * sqrt(exp(s2) - 1),
    criterion = em + es + sqrt((cm - em)^2 + (cs - es)^2))
}

test_that("RSABE follows the FDA's contrasts and linearised criterion", {
  replicate <- be_fixture("be-replicate.csv")
  for (study in c("rds01", "rds02", "rds30")) {
    r <- replicate[replicate$study == study, ]
    fit <- be_columns_of(r, parameters = "PK", method = "RSABE")
    expected <- rsabe_reference(r)
    expect_equal(c(fit$point_estimate, fit$cv_wr), unname(expected[1:2]),
                 tolerance = 1e-10, label = study)
    s_wr <- sqrt(log(1 + (fit$cv_wr / 100)^2))
    expect_identical(fit$scaled, s_wr >= 0.294)
    # The criterion decides only where the limits are scaled.
    expect_equal(fit$criterion, if (fit$scaled) expected[[3]] else NA_real_,
                 tolerance = 1e-10, label = study)
    if (fit$scaled) {
      expect_equal(fit$limit_upper, 100 * exp(log(1.25) / 0.25 * s_wr))
      expect_identical(fit$decision, fit$criterion <= 0 &&
                         fit$point_estimate >= 80 && fit$point_estimate <= 125)
    }
  }
})

test_that("ABEL widens CMAX only, from a CVwR of 30 % and no further than at 50 %", {
  replicate <- be_fixture("be-replicate.csv")
  r <- replicate[replicate$study == "rds01", ]
  r$CMAX <- r$PK
  # Reference replicates spread more widely: CVwR above 50 %.
  set.seed(1)
  r$WIDE <- r$PK * ifelse(r$treatment == "R", exp(stats::rnorm(nrow(r), 0, 0.5)), 1)
  fit <- be_columns_of(r, parameters = c("CMAX", "PK"), method = "ABEL",
                       widen = c("CMAX", "WIDE"))
  s_wr <- sqrt(log(1 + (fit$cv_wr / 100)^2))
  expect_equal(fit$limit_upper, c(100 * exp(0.760 * s_wr[1]), 125))
  expect_identical(fit$scaled, c(TRUE, FALSE))
  wide <- be_columns_of(r, parameters = "WIDE", method = "ABEL", widen = "WIDE")
  expect_gt(wide$cv_wr, 50)
  expect_equal(c(wide$limit_lower, wide$limit_upper), c(69.84, 143.19), tolerance = 1e-4)
})

test_that("a result of nca() carries its reasons into what is left out", {
  fit <- crossover_fit()
  first <- fit[fit$dose_number == 1, ]
  be <- bioequivalence(first, by = "ANALYTE")
  # AUCIFO has no value after a dose followed by another.
  expect_identical(unique(be$parameter), c("CMAX", "AUCLST"))
  expect_equal(be$n, rep(24, 4))
  expect_error(bioequivalence(first, parameters = c("CMAX", "AUCIFO"), by = "ANALYTE"),
               "no subject has a usable value of AUCIFO")
  # A parameter without a value in one group: no row there, and said so.
  no_metabolite <- first
  no_metabolite$CMAX[no_metabolite$ANALYTE == "METABOLITE"] <- NA
  partly <- bioequivalence(no_metabolite, parameters = c("CMAX", "AUCLST"), by = "ANALYTE")
  expect_identical(paste(partly$ANALYTE, partly$parameter),
                   c("METABOLITE AUCLST", "PARENT CMAX", "PARENT AUCLST"))
  expect_output(print(partly), "No value at all, no row: METABOLITE CMAX")
  expect_identical(unique(be_left_out(partly)$reason[be_left_out(partly)$parameter == "CMAX"]),
                   "no value")
  reasons <- be_left_out(bioequivalence(first, parameters = "AUCLST", by = "ANALYTE",
                                        exclude = data.frame(USUBJID = "QF-01-002")))$reason
  expect_identical(unique(reasons), "excluded: excluded by the caller")
  # Only the two treatments compared are analysed.
  three <- plain_table(first)
  extra <- three[three$USUBJID == "QF-01-001", ]
  extra$PERIOD <- 3
  extra$TREATMENT <- "X"
  three <- rbind(three, extra)
  expect_equal(plain_be(bioequivalence(three, by = "ANALYTE")), plain_be(be))
  expect_output(print(be), "CMAX +24 +[0-9.]+ +[0-9.]+-[0-9.]+")
})

test_that("`exclude` removes whole subjects and lists them", {
  two_by_two <- be_fixture("be-2x2.csv")
  d <- two_by_two[two_by_two$study == "NCAResult4BE", ]
  flags <- data.frame(subject = c(1, 2), period = c(2, 1), flag = c(TRUE, FALSE),
                      reason = c("pre-dose concentration above 5 % of CMAX", "none"))
  fit <- be_columns_of(d, exclude = flags)
  expected <- be_columns_of(d[d$subject != 1, ])
  expect_equal(plain_be(fit), plain_be(expected))
  left <- be_left_out(fit)
  expect_identical(left$reason, rep("excluded (period 2): pre-dose concentration above 5 % of CMAX", 2))
  expect_error(be_columns_of(d, exclude = data.frame(subject = 999)),
               "`exclude` row 1 \\(subject = 999\\) matches no row")
})

test_that("be_anova() gives the Type III table of the crossover", {
  two_by_two <- be_fixture("be-2x2.csv")
  d <- two_by_two[two_by_two$study == "NCAResult4BE", ]
  table <- be_anova(be_columns_of(d, parameters = "AUCLST"))
  d$y <- log(d$AUCLST)
  last_term <- function(formula) {
    a <- stats::anova(stats::lm(formula, data = d))
    a[nrow(a) - 1, ]
  }
  treatment <- last_term(y ~ factor(subject) + factor(period) + treatment)
  period <- last_term(y ~ factor(subject) + treatment + factor(period))
  expect_equal(table$ss[table$source == "treatment"], treatment$`Sum Sq`)
  expect_equal(table$ss[table$source == "period"], period$`Sum Sq`)
  # BE's table of the same data.
  expect_equal(table$ss[table$source %in% c("sequence", "subject(sequence)", "residual")],
               c(0.1025, 2.7730, 0.8749), tolerance = 1e-3)
  expect_equal(table$f[table$source == "sequence"], 1.1454, tolerance = 1e-4)
  # Three subjects without their second period: sasLM's Type III table
  # (GLM of y ~ GRP + GRP:SUBJ + PRD + TRT) of the same data.
  incomplete <- d[!(d$subject %in% c(1, 2, 4) & d$period == 2), ]
  table <- be_anova(be_columns_of(incomplete, parameters = "AUCLST"))
  expect_equal(table$ss, c(0.09383, 2.68990, 0.00617, 0.03241, 0.7665),
               tolerance = 2e-4)
  expect_equal(table$df, c(1, 31, 1, 1, 28))
})

test_that("designs it cannot analyse are refused with the subject or sequence", {
  base <- data.frame(subject = rep(1:4, each = 2), sequence = rep(c("TR", "RT"), each = 4),
                     period = rep(1:2, 4))
  base$treatment <- substr(base$sequence, base$period, base$period)
  base$AUC <- c(10, 11, 12, 13, 9, 8, 10, 12)
  two_sequences <- base
  two_sequences$sequence[2] <- "RT"
  two_rows <- base
  two_rows$period[2] <- 1
  both_in_period <- base
  both_in_period$treatment[c(1, 3)] <- c("T", "R")
  no_reference <- base
  no_reference$treatment[base$sequence == "TR"] <- "T"
  cases <- list(
    list(two_sequences, list(), "subject 1 is in two sequences"),
    list(two_rows, list(), "subject 1 has two rows in period 1"),
    list(both_in_period, list(), "sequence \"TR\" received both treatments in period 1"),
    list(no_reference, list(), "sequence \"TR\" \\(TT\\) lacks the reference"),
    list(base, list(method = "ABEL", widen = "AUC"),
         "ABEL needs a design that gives the reference twice"),
    list(base, list(method = "ABEL"), "`widen`: ABEL would widen none of AUC"),
    list(base, list(method = "ABEL", widen = "AUC", limits = c(90, 111.11)),
         "`limits`: ABEL widens the limits 80-125 %"),
    list(base, list(method = "RSABE", model = "fixed"), "`model`: RSABE uses"),
    list(base, list(test = "A"), "`test`: no row has treatment \"A\""),
    list(base, list(treatment = "TRT"), "`treatment`: `x` has no column \"TRT\""),
    list(base, list(limits = c(125, 80)), "`limits` must be two numbers"),
    list(base, list(parameters = "sequence"), "column \"sequence\" must be numeric"),
    list(base, list(conf_level = 90), "`conf_level` must be a number between 0 and 1")
  )
  for (case in cases) {
    args <- utils::modifyList(list(x = case[[1]], parameters = "AUC", subject = "subject",
                                   sequence = "sequence", period = "period",
                                   treatment = "treatment"), case[[2]])
    expect_error(do.call(bioequivalence, args), case[[3]], class = "quenfold_error")
  }
})

test_that("keys are read as the data hold them, whatever their type", {
  replicate <- be_fixture("be-replicate.csv")
  r <- replicate[replicate$study == "rds02", ]
  expected <- plain_be(be_columns_of(r, parameters = "PK", method = "RSABE"))
  # Sequences coded as numbers, periods as text past 9, subjects as factors.
  coded <- r
  coded$sequence <- c(TRR = 122, RTR = 212, RRT = 221)[coded$sequence]
  coded$period <- as.character(coded$period + 8)
  coded$subject <- factor(coded$subject)
  fit <- plain_be(be_columns_of(coded, parameters = "PK", method = "RSABE"))
  figures <- c("n", "point_estimate", "lower", "upper", "cv_wr", "criterion")
  expect_equal(fit[figures], expected[figures])
  expect_identical(fit$design, "partial replicate (TRR|RTR|RRT)")
  # A numeric test level; two `by` columns.
  two_by_two <- be_fixture("be-2x2.csv")
  two_by_two$arm <- ifelse(two_by_two$treatment == "T", 1, 2)
  two_by_two$fed <- "fasted"
  by_two <- bioequivalence(two_by_two, "CMAX", subject = "subject", sequence = "sequence",
                           period = "period", treatment = "arm", test = 1, reference = 2,
                           by = c("study", "fed"))
  expect_identical(names(by_two)[1:3], c("study", "fed", "parameter"))
  expect_equal(by_two$point_estimate,
               be_columns_of(two_by_two, parameters = "CMAX", by = "study")$point_estimate)
  # A selection of rows or columns is a plain table; one column a vector.
  expect_identical(class(by_two[1, c("study", "decision")]), "data.frame")
  expect_identical(by_two[, "point_estimate"], by_two$point_estimate)
  changed <- by_two
  changed$point_estimate <- NULL
  expect_identical(class(changed), "data.frame")
  expect_identical(class(rbind(by_two, by_two)), "data.frame")
  expect_identical(nrow(rbind(by_two, by_two)), 2L * nrow(by_two))
  for (by in list("period", "n", c("study", "study"))) {
    expect_error(be_columns_of(two_by_two, parameters = "CMAX", by = by), "`by`",
                 class = "quenfold_error")
  }
})

test_that("what cannot be estimated or compared is said, not guessed", {
  two_by_two <- be_fixture("be-2x2.csv")
  d <- two_by_two[two_by_two$study == "unbalanced-10-14", ]
  # Subject identifiers that change with the period.
  renamed <- transform(d, subject = paste(subject, period))
  expect_error(be_columns_of(renamed, parameters = "CMAX"),
               "every subject has a single row, but the sequences span periods \\(TR\\|RT\\)")
  missing_treatment <- d
  missing_treatment$treatment[5] <- NA
  expect_error(be_columns_of(missing_treatment, parameters = "CMAX"),
               "`treatment`: column \"treatment\" has missing values \\(row 5\\)")
  # One sequence: treatment and period cannot be told apart.
  one_sequence <- be_columns_of(d[d$sequence == "TR", ], parameters = "CMAX")
  expect_true(is.na(one_sequence$decision))
  expect_match(one_sequence$note, "cannot be told apart from the period")
  expect_output(print(one_sequence), "No decision \\(CMAX\\)")
  replicate <- be_fixture("be-replicate.csv")
  one_replicated <- replicate[replicate$study == "rds01" & replicate$sequence == "TRTR", ]
  rsabe <- be_columns_of(one_replicated, parameters = "PK", method = "RSABE")
  expect_true(is.na(rsabe$decision))
  expect_match(rsabe$note, "cannot be told apart")
  # Values that are not finite are left out, with their reason.
  infinite <- d
  infinite$CMAX[1] <- Inf
  fit <- be_columns_of(infinite, parameters = "CMAX")
  expect_equal(fit$point_estimate,
               be_columns_of(d[d$subject != d$subject[1], ], parameters = "CMAX")$point_estimate)
  expect_identical(be_left_out(fit)$reason[1], "not finite")
  # A group without a value of a parameter, in a design of several periods.
  two <- rbind(transform(replicate[replicate$study == "rds02", ], g = "a"),
               transform(replicate[replicate$study == "rds02", ], g = "b"))
  two$PK2 <- ifelse(two$g == "b", NA, two$PK)
  by_group <- be_columns_of(two, parameters = c("PK", "PK2"), by = "g")
  expect_identical(paste(by_group$g, by_group$parameter), c("a PK", "a PK2", "b PK"))
  # A third formulation is listed as not compared.
  third <- rbind(d, transform(d[d$subject == 1 & d$period == 1, ], period = 3,
                              treatment = "X"))
  left <- be_left_out(be_columns_of(third, parameters = "CMAX"))
  expect_identical(left$reason, "treatment \"X\" is not compared")
  # A parallel design leaves nobody out for lack of a pair.
  set.seed(4)
  parallel <- data.frame(subject = 1:20, treatment = rep(c("T", "R"), 10),
                         AUC = exp(rnorm(20, 5, 0.2)))
  fit <- bioequivalence(parallel, "AUC", subject = "subject", sequence = NULL,
                        period = NULL, treatment = "treatment")
  expect_identical(nrow(be_left_out(fit)), 0L)
})
