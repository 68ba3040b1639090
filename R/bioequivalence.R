# Average bioequivalence, and its reference-scaled forms for highly
# variable drugs, on a result of nca() or any table of one row per subject
# and period.

be_default_parameters <- c("CMAX", "AUCLST", "AUCIFO")

# The regulators' constants. EMA: limits widen to exp(+-k * s_wR) when the
# reference's CV exceeds 30 %, no further than at a CV of 50 %, for Cmax
# only; the point estimate stays within the conventional limits, 80-125 %,
# which ABE applies unless asked otherwise. FDA: scaling applies from
# s_wR = 0.294, with the regulatory constant sigma_w0 = 0.25.
be_regulatory <- list(
  abel_switch_cv = 30, abel_cap_cv = 50, abel_k = 0.760, abel_widen = "CMAX",
  rsabe_switch_swr = 0.294, rsabe_sigma_w0 = 0.25,
  conventional_limits = c(80, 125)
)

be_methods <- c("ABE", "ABEL", "RSABE")

# The columns of a result, after its `by` keys.
be_columns <- c("parameter", "design", "model", "method", "n", "n_by_sequence",
                "point_estimate", "lower", "upper", "cv_within", "cv_wr",
                "limit_lower", "limit_upper", "scaled", "criterion", "decision",
                "note")

#' Bioequivalence of a test and a reference treatment
#'
#' Compares the test with the reference on log values of each parameter,
#' in a crossover (2x2x2, higher-order or replicate) or a parallel design,
#' and decides average bioequivalence (ABE), average bioequivalence with
#' limits expanded on the reference's variability (ABEL, EMA) or
#' reference-scaled average bioequivalence (RSABE, FDA).
#'
#' @section Design:
#' The design is read from the data: the treatments each sequence gives by
#' period. A subject in two sequences, a sequence that gives both
#' treatments in one period, a subject with two rows in one period, or a
#' crossover sequence without the test or without the reference is
#' refused. When every subject has a single period the design is parallel
#' (`sequence` and `period` may then be `NULL`). Rows of other treatments
#' (a third formulation) are left out: each comparison uses the data of the
#' two treatments compared, as the EMA asks.
#'
#' @section Models:
#' * Crossover, `model = "fixed"` (the EMA's model, and "Method A" of
#'   ABEL): analysis of variance of the log values with sequence, subject
#'   within sequence, period and treatment as fixed effects. For a 2x2x2
#'   crossover the closed form is used (the same figures, for thousands of
#'   `by` groups at once).
#' * Crossover, `model = "mixed"` ("Method B" of ABEL; the subject-random
#'   model): sequence, period and treatment fixed, subject random, fitted
#'   by REML ([nlme::lme()]), with the within-subject degrees of freedom.
#' * RSABE: the FDA's intra-subject contrasts. Per subject, the mean test
#'   minus mean reference value (`ilat`) and the difference of its first
#'   two reference values (`dlat`), each fitted with a sequence effect;
#'   s_wR^2 is half the residual variance of `dlat`. When s_wR >= 0.294 the
#'   linearised criterion \eqn{(\bar{Y}_T - \bar{Y}_R)^2 - \theta s_{wR}^2}{
#'   (mean T - mean R)^2 - theta s_wR^2} with \eqn{\theta = (\ln 1.25 /
#'   0.25)^2}{theta = (log(1.25)/0.25)^2} must have an upper bound
#'   (Howe's method; one-sided at the level of the interval's upper limit,
#'   95 % for the 90 % interval) \eqn{\le 0}{<= 0} and the point estimate lie within
#'   80-125 %; below, the confidence interval of `ilat` must lie within
#'   `limits` (the FDA asks for a mixed model there: the contrasts give its
#'   point estimate, and with complete data its interval).
#' * Parallel: the difference of the mean logs, with Welch's unequal
#'   variances (`variance = "welch"`, by default) or a pooled variance.
#'
#' Within-subject CVs are \eqn{100 \sqrt{e^{s^2} - 1}}{100 sqrt(exp(s^2) - 1)}:
#' `cv_within` from the model's residual variance, `cv_wr` from the
#' reference's replicates (subject and period fitted to the reference
#' values alone, as the EMA's ABEL asks; `dlat` for RSABE).
#'
#' @section ABEL:
#' For the parameters in `widen` (by default CMAX, the only one the EMA
#' lets widen), when `cv_wr` exceeds 30 % the limits become
#' \eqn{e^{\pm 0.760 s_{wR}}}{exp(+-0.760 s_wR)}, no wider than at 50 %
#' (69.84-143.19 %), and the point estimate must lie within 80-125 %. An
#' ABEL analysis that would widen none of its parameters is refused (name
#' them in `widen`), and so are `limits` other than 80-125 % with ABEL or
#' RSABE: no regulator widens the limits of a narrow-therapeutic-index drug.
#' Health Canada's and the GCC's variants are not provided.
#'
#' @section Decision and missing data:
#' Intervals and limits are rounded to two decimals (in %) before they are
#' compared, as the guidelines state them. A value that is missing or not
#' positive leaves out that observation; a subject without both a test
#' and a reference value is not counted in `n` (in a 2x2x2 crossover it
#' informs nothing; in replicate designs its replicates still inform the
#' variance). Every observation left out is listed, with its reason, in
#' [be_left_out()], and so are rows of other treatments. Where the
#' treatment effect cannot be estimated (no subject with both treatments,
#' a single sequence) the row has no decision and a `note` saying why. A
#' parameter without any value in a `by` group gives that group no row
#' (printed below the table); one named in `parameters` without a value
#' anywhere is refused. Periods are ordered as a factor's levels, or as
#' numbers when they read as numbers.
#'
#' @param x A result of [nca()], or a data frame of one row per subject and
#'   period (per `by` group).
#' @param parameters Columns to compare; by default those of CMAX, AUCLST
#'   and AUCIFO that `x` has with values.
#' @param subject,sequence,period,treatment Names of the columns holding
#'   the subject, its sequence, the period and the treatment received
#'   (`sequence` and `period` may be `NULL` for a parallel design).
#' @param test,reference The treatments compared, as in `treatment`.
#' @param method `"ABE"`, `"ABEL"` or `"RSABE"`.
#' @param by Columns to repeat the analysis over (the trials of a
#'   simulation, analytes).
#' @param model For a crossover under ABE or ABEL, `"fixed"` or `"mixed"`
#'   (see "Models").
#' @param conf_level The confidence level of the interval (0.90).
#' @param limits The acceptance limits in % (80 and 125; 90 and 111.11 for
#'   a drug of narrow therapeutic index).
#' @param widen For ABEL, the parameters whose limits may widen.
#' @param variance For a parallel design, `"welch"` or `"pooled"`.
#' @param exclude `NULL`, or subjects to leave out: a data frame with the
#'   `subject` column (and `by` columns), such as the result of
#'   [be_checks()]; rows with `flag` `FALSE` are kept. A subject flagged in
#'   one period leaves the comparison entirely, and is listed.
#' @return A data frame of class `quenfold_be`, one row per `by` group and
#'   parameter (a parameter without any value in a group gives it no row): `parameter`, `design` (its sequences), `model`, `method`,
#'   `n` (subjects with both treatments), `n_by_sequence`,
#'   `point_estimate`, `lower`, `upper` (the test/reference ratio and its
#'   confidence interval, in %), `cv_within`, `cv_wr` (in %; `NA` where not
#'   estimable), `limit_lower`, `limit_upper` (the limits applied, in %),
#'   `scaled` (whether they were widened or scaled), `criterion` (RSABE's
#'   upper bound, where the limits are scaled), `decision` and `note`. See
#'   [be_anova()] for the analysis of variance. Rows or columns taken from
#'   it are a plain data frame.
#' @references
#' European Medicines Agency (2010). Guideline on the investigation of
#' bioequivalence. CPMP/EWP/QWP/1401/98 Rev. 1/Corr.
#'
#' European Medicines Agency (2016). Questions & Answers: positions on
#' specific questions addressed to the Pharmacokinetics Working Party.
#' EMA/618604/2008 Rev. 13.
#'
#' U.S. Food and Drug Administration (2011, revised 2012). Draft guidance
#' on progesterone.
#'
#' Howe, W. G. (1974). Approximate confidence limits on the mean of X + Y
#' where X and Y are two tabled independent random variables. J. Am. Stat.
#' Assoc. 69, 789-794.
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"),
#'            carry = c("SEQUENCE", "TREATMENT"))
#' first_dose <- fit[fit$dose_number == 1, ]
#' bioequivalence(first_dose, parameters = c("CMAX", "AUCLST"),
#'                by = "ANALYTE")
#' @export
bioequivalence <- function(x, parameters = NULL, subject = "USUBJID",
                           sequence = "SEQUENCE", period = "PERIOD",
                           treatment = "TREATMENT", test = "T",
                           reference = "R", method = c("ABE", "ABEL", "RSABE"),
                           by = NULL, model = c("fixed", "mixed"),
                           conf_level = 0.90,
                           limits = be_regulatory$conventional_limits,
                           widen = be_regulatory$abel_widen,
                           variance = c("welch", "pooled"), exclude = NULL) {
  method <- check_choice(method, be_methods, "method")
  if (method == "RSABE" && !missing(model)) {
    abort_arg("`model`: RSABE uses the FDA's intra-subject contrasts; `model` applies to ABE and ABEL.")
  }
  settings <- list(
    method = method, model = check_choice(model, c("fixed", "mixed"), "model"),
    conf_level = check_conf_level(conf_level), limits = check_limits(limits),
    widen = check_widen(widen),
    variance = check_choice(variance, c("welch", "pooled"), "variance")
  )
  check_scaled_limits(settings)
  columns <- list(subject = subject, sequence = sequence, period = period,
                  treatment = treatment, by = by)
  levels <- list(test = check_level(test, "test"),
                 reference = check_level(reference, "reference"))
  study <- be_study(x, parameters, columns, levels, exclude)
  if (method == "ABEL") check_widened(study$parameters, settings$widen)
  designs <- be_designs(study$data, study$groups)
  check_method_design(designs, method, study$groups)
  estimates <- lapply(study$parameters, be_estimates, study = study,
                      designs = designs, settings = settings)
  valued <- valued_pairs(study, explicit = !is.null(parameters))
  estimates <- do.call(rbind, estimates)
  result <- be_result(estimates[paste(estimates$group, estimates$parameter) %in% valued, ],
                      study, designs, settings)
  structure(result, class = c("quenfold_be", "data.frame"),
            be = list(data = study$data, groups = study$groups,
                      left_out = be_incomplete(study, designs, settings),
                      absent = absent_pairs(estimates, valued, study),
                      settings = settings, columns = columns, levels = levels))
}

# A treatment as the data hold it: a single value, compared as text.
check_level <- function(x, arg) {
  if (!is.atomic(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`%s` must be a single value of the treatment column.", arg)
  }
  as.character(x)
}

# Limits are widened or scaled from the conventional 80-125 %; the
# regulators allow neither for a drug of narrow therapeutic index.
check_scaled_limits <- function(settings) {
  conventional <- be_regulatory$conventional_limits
  if (settings$method != "ABE" && !identical(settings$limits, conventional)) {
    abort_arg("`limits`: %s widens the limits 80-125 %%; other limits (a narrow therapeutic index) are for ABE only.",
              settings$method)
  }
}

check_widened <- function(parameters, widen) {
  if (!any(parameters %in% widen)) {
    abort_arg("`widen`: ABEL would widen none of %s (it widens %s); name in `widen` the parameters whose limits may widen, or use method = \"ABE\".",
              paste(parameters, collapse = ", "),
              if (length(widen) == 0) "none" else paste(widen, collapse = ", "))
  }
}

check_conf_level <- function(x) {
  if (!is_single_number(x) || x <= 0 || x >= 1) {
    abort_arg("`conf_level` must be a number between 0 and 1, such as 0.90.")
  }
  x
}

check_limits <- function(x) {
  if (!is_plain_number(x) || is.logical(x) || length(x) != 2 || anyNA(x) ||
      x[1] <= 0 || x[1] >= 100 || x[2] <= 100 || !all(is.finite(x))) {
    abort_arg("`limits` must be two numbers in %%, below and above 100, such as c(80, 125).")
  }
  as.double(x)
}

check_widen <- function(x) {
  if (is.null(x)) return(character())
  if (!is.character(x) || anyNA(x)) {
    abort_arg("`widen` must name parameters, or be NULL.")
  }
  x
}

check_method_design <- function(designs, method, groups) {
  if (method == "ABE") return(invisible())
  repeated <- repeats_treatment(designs$patterns, "R")
  if (any(!repeated)) {
    at <- which(!repeated)[1]
    abort_arg("`method`: %s needs a design that gives the reference twice to some subjects; this one is %s (%s)%s.",
              method, designs$kind[at], designs$patterns[at],
              be_group_text(groups, designs$group[at]))
  }
}

# One parameter's estimates for every group: the 2x2x2 crossovers of ABE
# in closed form at once, the other groups one by one.
be_estimates <- function(parameter, study, designs, settings) {
  d <- study$data[c("group", "unit", "sequence", "sequence_code", "period",
                    "period_code", "test", parameter)]
  closed <- designs$kind == "2x2x2 crossover" & settings$method == "ABE" &
    settings$model == "fixed"
  rows <- list()
  if (any(closed)) {
    in_closed <- if (all(closed)) d else d[d$group %in% designs$group[closed], ]
    fast <- crossover_2x2(in_closed, parameter, designs$group[closed])
    fast$model <- fixed_effects_model
    fast$s2_wr <- NA_real_
    fast$df_wr <- NA_real_
    rows$closed <- fast
  }
  others <- designs$group[!closed]
  if (length(others) > 0) {
    by_group <- split(d[d$group %in% others, ], d$group[d$group %in% others])
    rows$others <- do.call(rbind, lapply(others, function(g) {
      group_estimate(by_group[[as.character(g)]], parameter,
                     designs[match(g, designs$group), ], settings,
                     be_group_text(study$groups, g))
    }))
  }
  out <- bind_frames(rows)
  out$parameter <- parameter
  out
}

group_estimate <- function(d, p, design, settings, where) {
  fit <- if (all(is.na(d[[p]]))) {
    list(estimate = NA_real_, se = NA_real_, df = NA_real_, mse = NA_real_,
         model = NA_character_, s2_wr = NA_real_, df_wr = NA_real_)
  } else if (design$kind == "parallel") {
    parallel_groups(d, p, settings$variance)
  } else if (settings$method == "RSABE") {
    intra_subject_contrasts(d, p)
  } else if (settings$model == "mixed") {
    crossover_mixed(d, p, where)
  } else {
    crossover_fixed(d, p)
  }
  if (is.null(fit$n)) fit[c("n", "n_by_sequence")] <- be_counts(d, p)
  if (is.null(fit$s2_wr)) {
    fit[c("s2_wr", "df_wr")] <- if (repeats_treatment(design$patterns, "R")) {
      reference_variance(d, p)
    } else {
      list(NA_real_, NA_real_)
    }
  }
  data.frame(group = design$group, fit[c("n", "n_by_sequence", "estimate", "se",
                                         "df", "mse", "model", "s2_wr", "df_wr")],
             stringsAsFactors = FALSE)
}

# A parameter without a single value in a group (a partial area asked for
# another analyte) gives that group no row, and is named when printed. A
# parameter asked for without a value anywhere is refused.
valued_pairs <- function(study, explicit) {
  d <- study$data
  pairs <- lapply(study$parameters, function(p) {
    groups <- unique(d$group[!is.na(d[[p]])])
    if (length(groups) == 0) character() else paste(groups, p)
  })
  empty <- lengths(pairs) == 0
  if (all(empty) || (explicit && any(empty))) {
    abort_arg("`parameters`: no subject has a usable value of %s (see be_left_out() of the others, or the reasons of the missing values).",
              paste(study$parameters[empty], collapse = ", "))
  }
  unlist(pairs)
}

absent_pairs <- function(est, valued, study) {
  absent <- est[!paste(est$group, est$parameter) %in% valued, ]
  if (nrow(absent) == 0) return(NULL)
  cbind(study$groups$keys[absent$group, , drop = FALSE],
        parameter = absent$parameter, stringsAsFactors = FALSE)
}

# The table returned: keys, figures in %, limits and decisions.
be_result <- function(est, study, designs, settings) {
  est <- est[order(est$group, match(est$parameter, study$parameters)), ]
  t <- stats::qt(1 - (1 - settings$conf_level) / 2, est$df)
  design <- designs[match(est$group, designs$group), ]
  limits <- be_limits(est, settings)
  out <- data.frame(
    parameter = est$parameter,
    design = sprintf("%s (%s)", design$kind, design$patterns),
    model = est$model,
    method = settings$method,
    n = est$n,
    n_by_sequence = est$n_by_sequence,
    point_estimate = 100 * exp(est$estimate),
    lower = 100 * exp(est$estimate - t * est$se),
    upper = 100 * exp(est$estimate + t * est$se),
    cv_within = cv_percent(est$mse),
    cv_wr = cv_percent(est$s2_wr),
    limit_lower = limits$lower,
    limit_upper = limits$upper,
    scaled = limits$scaled,
    criterion = limits$criterion,
    stringsAsFactors = FALSE
  )
  out$decision <- be_decision(out, limits, settings)
  out$note <- be_notes(est)
  keys <- study$groups$keys[est$group, , drop = FALSE]
  out <- cbind(keys, out[be_columns])
  row.names(out) <- NULL
  out
}

# Why a row has no decision.
be_notes <- function(est) {
  ifelse(!is.na(est$estimate) & !is.na(est$se), NA_character_,
         ifelse(est$n == 0, "no subject has both treatments",
                ifelse(is.na(est$estimate),
                       "the treatment effect cannot be told apart from the period effect",
                       "no degrees of freedom are left for the residual")))
}

# The limits each row is judged by: the given ones, widened (ABEL) or
# scaled (RSABE) on the reference's within-subject variability.
be_limits <- function(est, settings) {
  n <- nrow(est)
  lower <- rep(settings$limits[1], n)
  upper <- rep(settings$limits[2], n)
  scaled <- rep(FALSE, n)
  criterion <- rep(NA_real_, n)
  s_wr <- sqrt(est$s2_wr)
  r <- be_regulatory
  if (settings$method == "ABEL") {
    cv_wr <- cv_percent(est$s2_wr)
    scaled <- est$parameter %in% settings$widen & !is.na(cv_wr) &
      cv_wr > r$abel_switch_cv
    cap <- sqrt(log((r$abel_cap_cv / 100)^2 + 1))
    width <- r$abel_k * pmin(s_wr, cap)
    lower[scaled] <- 100 * exp(-width[scaled])
    upper[scaled] <- 100 * exp(width[scaled])
  }
  if (settings$method == "RSABE") {
    scaled <- !is.na(s_wr) & s_wr >= r$rsabe_switch_swr
    slope <- log(1.25) / r$rsabe_sigma_w0
    lower[scaled] <- 100 * exp(-slope * s_wr[scaled])
    upper[scaled] <- 100 * exp(slope * s_wr[scaled])
    criterion[scaled] <- rsabe_bound(est[scaled, ], slope^2, settings$conf_level)
  }
  list(lower = lower, upper = upper, scaled = scaled, criterion = criterion)
}

# Howe's upper confidence bound of the linearised criterion
# (mean T - mean R)^2 - theta * s_wR^2.
rsabe_bound <- function(est, theta, conf_level) {
  alpha <- (1 - conf_level) / 2
  e_m <- est$estimate^2
  c_m <- (abs(est$estimate) + stats::qt(1 - alpha, est$df) * est$se)^2
  e_s <- -theta * est$s2_wr
  c_s <- e_s * est$df_wr / stats::qchisq(1 - alpha, est$df_wr)
  e_m + e_s + sqrt((c_m - e_m)^2 + (c_s - e_s)^2)
}

be_decision <- function(out, limits, settings) {
  within <- round(out$lower, 2) >= round(out$limit_lower, 2) &
    round(out$upper, 2) <= round(out$limit_upper, 2)
  pe_ok <- round(out$point_estimate, 2) >= be_regulatory$conventional_limits[1] &
    round(out$point_estimate, 2) <= be_regulatory$conventional_limits[2]
  decision <- if (settings$method == "RSABE") {
    ifelse(limits$scaled, limits$criterion <= 0 & pe_ok, within)
  } else if (settings$method == "ABEL") {
    within & pe_ok
  } else {
    within
  }
  decision
}

# What was left out: observations without a usable value or excluded by
# the caller; in a crossover, subjects without both treatments for a
# parameter, and for RSABE those missing a period of their sequence.
be_incomplete <- function(study, designs, settings) {
  d <- study$data
  crossover <- d$group %in% designs$group[designs$kind != "parallel"]
  incomplete <- lapply(study$parameters, function(p) {
    has <- d[!is.na(d[[p]]) & crossover, ]
    both <- intersect(has$unit[has$test], has$unit[!has$test])
    lone <- has[!has$unit %in% both, ]
    parts <- list(left_out_rows(lone, study$groups, p,
                                ifelse(lone$test, "no reference value", "no test value")))
    if (settings$method == "RSABE") {
      paired <- has[has$unit %in% both, ]
      complete <- unlist(lapply(split(paired, paired$group), complete_subjects))
      short <- paired[!paired$unit %in% complete, ]
      parts$short <- left_out_rows(short, study$groups, p,
                                   rep("a period of its sequence missing: not in the FDA's contrasts",
                                       nrow(short)))
    }
    bind_frames(parts)
  })
  out <- bind_frames(c(list(study$left_out), incomplete))
  if (is.null(out)) {
    out <- left_out_rows(d[0, ], study$groups, character(), character())
  }
  out$.group <- NULL
  out
}

#' What a bioequivalence analysis left out
#'
#' @param x A result of [bioequivalence()].
#' @return A data frame: the `by` keys, `subject`, `period`, `parameter`
#'   (`"all"` for a subject excluded by the caller) and `reason`.
#' @export
be_left_out <- function(x) {
  check_class(x, "quenfold_be", "x", "bioequivalence()")
  attr(x, "be")$left_out
}

#' @export
print.quenfold_be <- function(x, ...) {
  be <- attr(x, "be")
  settings <- be$settings
  cat(sprintf("Bioequivalence (%s): %s vs %s, %g %% confidence interval\n",
              settings$method, be$levels$test, be$levels$reference,
              100 * settings$conf_level))
  for (design in unique(paste0(x$design, "; ", x$model))) {
    cat("Design and model: ", design, "\n", sep = "")
  }
  shown <- be_display(x)
  # One count by sequence for every row goes above the table, to keep it
  # narrow.
  if (length(unique(x$n_by_sequence)) == 1) {
    cat(if (all(grepl("^parallel", x$design))) "Subjects by treatment: " else
      "Subjects with both treatments, by sequence: ", x$n_by_sequence[1], "\n",
        sep = "")
    shown$`n by sequence` <- NULL
  }
  print(shown, row.names = FALSE, right = FALSE)
  by <- setdiff(names(x), be_columns)
  for (note in unique(stats::na.omit(x$note))) {
    rows <- which(x$note %in% note)
    where <- if (length(by) == 0) x$parameter[rows] else
      paste(do.call(paste, unname(as.list(plain_be(x)[rows, by, drop = FALSE]))),
            x$parameter[rows])
    cat(strwrap(sprintf("No decision (%s): %s.", paste(utils::head(where, 6),
                collapse = ", "), note)), sep = "\n")
  }
  if (!is.null(be$absent)) {
    cat(strwrap(sprintf("No value at all, no row: %s.", paste(apply(
      be$absent, 1, paste, collapse = " "), collapse = "; "))), sep = "\n")
  }
  left <- nrow(be$left_out)
  if (left > 0) {
    cat(sprintf("%d observations left out: see be_left_out().\n", left))
  }
  invisible(x)
}

# The printed table: figures in % to two decimals, intervals as ranges.
be_display <- function(x) {
  by <- setdiff(names(x), be_columns)
  level <- 100 * attr(x, "be")$settings$conf_level
  pct <- function(v) format_decimals(v, 2)
  range <- function(a, b) ifelse(is.na(a), NA_character_, paste0(pct(a), "-", pct(b)))
  shown <- cbind(plain_be(x)[by], data.frame(
    parameter = x$parameter, n = x$n, `n by sequence` = x$n_by_sequence,
    `PE (%)` = pct(x$point_estimate),
    CI = range(x$lower, x$upper), `CVw (%)` = pct(x$cv_within),
    `CVwR (%)` = pct(x$cv_wr), `limits (%)` = range(x$limit_lower, x$limit_upper),
    criterion = format_significant(x$criterion, 4),
    BE = ifelse(x$decision, "yes", "no"),
    check.names = FALSE, stringsAsFactors = FALSE
  ))
  names(shown)[names(shown) == "CI"] <- sprintf("%g %% CI (%%)", level)
  if (all(is.na(x$cv_within))) shown$`CVw (%)` <- NULL
  if (all(is.na(x$cv_wr))) shown$`CVwR (%)` <- NULL
  if (all(is.na(x$criterion))) shown$criterion <- NULL
  shown
}

report_table.quenfold_be <- function(x) {
  levels <- attr(x, "be")$levels
  cbind(be_display(x), note = x$note, method = x$method,
        comparison = sprintf("%s vs %s", levels$test, levels$reference),
        design = x$design, model = x$model, stringsAsFactors = FALSE)
}

# Rows or columns of a result, a result changed or results bound together
# are a plain table: the analysis they came from (its data, what it left
# out) no longer describes them.
#' @export
`[.quenfold_be` <- function(x, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  plain_be(out)
}

#' @export
`[<-.quenfold_be` <- function(x, ..., value) {
  x <- plain_be(x)
  x[...] <- value
  x
}

#' @export
`$<-.quenfold_be` <- function(x, name, value) {
  x <- plain_be(x)
  x[[name]] <- value
  x
}

#' @export
rbind.quenfold_be <- function(..., deparse.level = 1) {
  parts <- lapply(list(...), function(part) {
    if (inherits(part, "quenfold_be")) plain_be(part) else part
  })
  do.call(rbind, parts)
}

plain_be <- function(x) {
  attr(x, "be") <- NULL
  class(x) <- "data.frame"
  x
}

#' Analysis of variance of a bioequivalence crossover
#'
#' The fixed-effects model of [bioequivalence()] (sequence, subject within
#' sequence, period, treatment, on log values) for each `by` group and
#' parameter, with Type III sums of squares. Sequence is tested against
#' subjects within sequence, the other effects against the residual.
#'
#' @param x A result of [bioequivalence()] on a crossover.
#' @return A data frame: the `by` keys, `parameter`, `source`, `df`, `ss`,
#'   `ms`, `f` and `p`.
#' @export
be_anova <- function(x) {
  check_class(x, "quenfold_be", "x", "bioequivalence()")
  be <- attr(x, "be")
  parallel <- grepl("^parallel", x$design)
  if (all(parallel)) abort_arg("`x`: a parallel design has no crossover analysis of variance.")
  groups <- unique(be$data$group)
  tables <- list()
  for (g in groups) {
    d <- be$data[be$data$group == g, ]
    for (p in unique(x$parameter)) {
      if (all(is.na(d[[p]]))) next
      table <- crossover_anova(d, p)
      keys <- be$groups$keys[rep(g, nrow(table)), , drop = FALSE]
      tables[[length(tables) + 1L]] <- cbind(keys, parameter = p, table,
                                             stringsAsFactors = FALSE)
    }
  }
  out <- bind_frames(tables)
  row.names(out) <- NULL
  out
}
