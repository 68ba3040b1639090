# Simulated bioequivalence trials: 2x2x2 crossovers of 24 subjects, test
# and reference differing by their bioavailability. quenfold analyses every
# trial at once, nca() then bioequivalence(); PKNCA with one lm() per trial
# and parameter analyses a sample of them, its time extrapolated to all.
# Runs in a session of its own (the peer's package loaded only after
# quenfold is timed); writes its figures and its section of results.md to
# OUTPUT.rds, and prints the section.
#
# Usage: Rscript bench/bioequivalence.R [OUTPUT.rds]
# BENCH_BE_TRIALS (10000), BENCH_BE_PEER_TRIALS (20) and BENCH_BE_RUNS (3)
# set the number of trials, of trials the peer analyses and of timed runs.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")

be_trials <- as.integer(Sys.getenv("BENCH_BE_TRIALS", "10000"))
be_peer_trials <- min(be_trials, as.integer(Sys.getenv("BENCH_BE_PEER_TRIALS", "20")))
be_runs <- as.integer(Sys.getenv("BENCH_BE_RUNS", "3"))
be_subjects <- 24L
be_ratio <- 0.95
be_cv_within <- 0.20
be_parameters <- c("CMAX", "AUCLST", "AUCIFO")

# The subjects' rates and volume are drawn as in simulate_study(); each
# period's bioavailability varies within the subject (log-normal, CV
# `cv_within`) and the test's is `ratio` times the reference's, so that
# AUC and Cmax carry the ratio exactly. Half the subjects of a trial take
# the sequence TR, half RT.
simulate_crossovers <- function(n_trials, n_subjects, ratio, cv_within,
                                seed = 20261222) {
  set.seed(seed)
  times <- c(0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 16, 24)
  dose <- 100
  n <- n_trials * n_subjects
  p <- subject_parameters(n, times)
  samples <- matrix(seq_along(p$time), nrow = length(times))
  row <- as.vector(rbind(samples, samples))
  period <- rep(rep(1:2, each = length(times)), n)
  subject <- p$subject[row]
  within <- subject %% n_subjects
  sequence <- ifelse(within > 0 & within <= n_subjects / 2, "TR", "RT")
  test <- period == ifelse(sequence == "TR", 1L, 2L)
  occasion <- rep(seq_len(2 * n), each = length(times))
  bioavailability <- exp(rnorm(2 * n, 0, sqrt(log(1 + cv_within^2))))[occasion] *
    ifelse(test, ratio, 1)
  ka <- p$ka[row]
  ke <- p$ke[row]
  time <- p$time[row]
  conc <- bioavailability * dose * ka / (p$v[row] * (ka - ke)) *
    (exp(-ke * time) - exp(-ka * time))
  conc <- conc * exp(rnorm(length(conc), 0, 0.1))
  data.frame(trial = (subject - 1L) %/% n_subjects + 1L,
             subject = (subject - 1L) %% n_subjects + 1L, period = period,
             sequence = sequence, treatment = ifelse(test, "T", "R"),
             time = time, conc = round(conc, 6), stringsAsFactors = FALSE)
}

run_quenfold_nca <- function(d) {
  nca(d, by = c("trial", "subject", "period"), dose = 100,
      carry = c("sequence", "treatment"))
}
run_quenfold_be <- function(fit) {
  bioequivalence(fit, parameters = be_parameters, subject = "subject",
                 sequence = "sequence", period = "period",
                 treatment = "treatment", by = "trial")
}

trials <- simulate_crossovers(be_trials, be_subjects, be_ratio, be_cv_within)
message(sprintf("bioequivalence: %d trials, %d profiles, %d samples",
                be_trials, be_trials * be_subjects * 2L, nrow(trials)))

# The first run grows R's heap; it is not counted.
be_times <- matrix(NA_real_, be_runs + 1L, 2,
                   dimnames = list(NULL, c("nca", "bioequivalence")))
for (i in seq_len(be_runs + 1L)) {
  fit <- NULL
  be <- NULL
  invisible(gc())
  be_times[i, "nca"] <- elapsed(fit <- run_quenfold_nca(trials))
  be_times[i, "bioequivalence"] <- elapsed(be <- run_quenfold_be(fit))
  message(sprintf("quenfold, run %d: nca() %.2f s, bioequivalence() %.2f s",
                  i, be_times[i, "nca"], be_times[i, "bioequivalence"]))
}
be_times <- be_times[-1, , drop = FALSE]
be_total <- be_times[, "nca"] + be_times[, "bioequivalence"]
be_run <- which.min(abs(be_total - stats::median(be_total)))
quenfold_time <- c(be_times[be_run, ], total = be_total[[be_run]])

# The share of trials concluding BE, against the power of the TOST at the
# within-subject CV simulated and at the one the trials estimate (the
# variances pooled over all trials).
be_decided <- do.call(rbind, lapply(be_parameters, function(p) {
  rows <- be[be$parameter == p, ]
  pooled_cv <- sqrt(exp(mean(log(1 + (rows$cv_within / 100)^2))) - 1)
  data.frame(parameter = p, trials = nrow(rows),
             be = mean(rows$decision, na.rm = TRUE),
             point_estimate = exp(mean(log(rows$point_estimate / 100))),
             cv = pooled_cv, stringsAsFactors = FALSE)
}))
# Exact power of the two one-sided tests in a 2x2x2 crossover of n
# subjects: the estimate is normal, its variance an independent chi-square,
# and the probability of an interval within the limits is integrated over
# the chi-square.
tost_power <- function(cv, ratio = be_ratio, n = be_subjects, alpha = 0.05,
                       limits = c(0.8, 1.25)) {
  df <- n - 2
  se <- sqrt(log(1 + cv^2) * 2 / n)
  t <- stats::qt(1 - alpha, df)
  margin <- (log(limits) - log(ratio)) / se
  inside <- function(x) {
    width <- t * sqrt(x / df)
    pmax(0, stats::pnorm(margin[2] - width) - stats::pnorm(margin[1] + width)) *
      stats::dchisq(x, df)
  }
  stats::integrate(inside, 0, Inf, rel.tol = 1e-10)$value
}
be_decided$power_at_cv <- vapply(be_decided$cv, tost_power, 0)
be_power_simulated <- tost_power(be_cv_within)
# PowerTOST, where installed, checks the power.
be_power_check <- if (requireNamespace("PowerTOST", quietly = TRUE)) {
  max(abs(vapply(c(be_decided$cv, be_cv_within), function(cv) {
    PowerTOST::power.TOST(CV = cv, theta0 = be_ratio, n = be_subjects)
  }, 0) - c(be_decided$power_at_cv, be_power_simulated)))
} else {
  NA_real_
}

# The peer on the first trials: PKNCA for the NCA, then one lm() per trial
# and parameter. Its interval is compared with quenfold's.
run_pknca_trials <- function(d) {
  keys <- unique(d[c("trial", "subject", "period")])
  conc <- PKNCA::PKNCAconc(d, conc ~ time | trial + subject + period)
  doses <- PKNCA::PKNCAdose(cbind(keys, time = 0, dose = 100),
                            dose ~ time | trial + subject + period)
  intervals <- data.frame(start = 0, end = Inf, cmax = TRUE, auclast = TRUE,
                          aucinf.obs = TRUE)
  data <- PKNCA::PKNCAdata(conc, doses, intervals = intervals,
                           options = list(auc.method = "lin up/log down"))
  long <- as.data.frame(suppressMessages(PKNCA::pk.nca(data)))
  at <- match(do.call(paste, keys), do.call(paste, long[names(keys)]))
  out <- keys
  codes <- c(CMAX = "cmax", AUCLST = "auclast", AUCIFO = "aucinf.obs")
  for (p in names(codes)) {
    rows <- long[long$PPTESTCD == codes[[p]], ]
    out[[p]] <- rows$PPORRES[match(do.call(paste, keys),
                                   do.call(paste, rows[names(keys)]))]
  }
  info <- d[!duplicated(d[names(keys)]), c(names(keys), "sequence", "treatment")]
  merge(out, info, by = names(keys), sort = FALSE)
}
run_lm_trials <- function(values) {
  do.call(rbind, lapply(split(values, values$trial), function(t) {
    t$subject <- factor(t$subject)
    t$period <- factor(t$period)
    do.call(rbind, lapply(be_parameters, function(p) {
      t$y <- t[[p]]
      fit <- stats::lm(log(y) ~ sequence + subject + period + treatment, data = t)
      ci <- stats::confint(fit, "treatmentT", level = 0.90)
      data.frame(trial = t$trial[1], parameter = p,
                 point_estimate = 100 * exp(stats::coef(fit)[["treatmentT"]]),
                 lower = 100 * exp(ci[1]), upper = 100 * exp(ci[2]),
                 stringsAsFactors = FALSE)
    }))
  }))
}

peer_input <- trials[trials$trial <= be_peer_trials, ]
rm(trials, fit)
invisible(gc())
peer_nca_time <- elapsed(peer_values <- run_pknca_trials(peer_input))
peer_lm_time <- elapsed(peer_be <- run_lm_trials(peer_values))
message(sprintf("PKNCA and lm(), %d trials: %.2f s and %.2f s", be_peer_trials,
                peer_nca_time, peer_lm_time))
peer_time <- c(nca = peer_nca_time, lm = peer_lm_time,
               total = peer_nca_time + peer_lm_time)
peer_projected <- peer_time * be_trials / be_peer_trials

ours <- be[be$trial <= be_peer_trials, ]
paired <- match(paste(peer_be$trial, peer_be$parameter),
                paste(ours$trial, ours$parameter))
relative <- function(a, b) max(abs(a - b) / abs(b))
be_agreement <- do.call(rbind, lapply(be_parameters, function(p) {
  peer <- peer_be[peer_be$parameter == p, ]
  q <- ours[paired[peer_be$parameter == p], ]
  data.frame(parameter = p, trials = nrow(peer),
             point_estimate = max(abs(peer$point_estimate - q$point_estimate)),
             lower = max(abs(peer$lower - q$lower)),
             upper = max(abs(peer$upper - q$upper)),
             stringsAsFactors = FALSE)
}))
be_example <- merge(peer_be[peer_be$trial <= 3, ],
                    ours[c("trial", "parameter", "lower", "upper")],
                    by = c("trial", "parameter"), suffixes = c("_lm", "_quenfold"))
be_example <- be_example[order(be_example$trial,
                               match(be_example$parameter, be_parameters)), ]
be_nca_agreement <- local({
  q <- run_quenfold_nca(peer_input)
  at <- match(paste(peer_values$trial, peer_values$subject, peer_values$period),
              paste(q$trial, q$subject, q$period))
  vapply(be_parameters, function(p) relative(peer_values[[p]], q[[p]][at]), 0)
})

format_seconds <- function(s) {
  ifelse(s < 1, sprintf("%.0f ms", s * 1e3),
         ifelse(s < 3600, sprintf("%.2f s", s),
                sprintf("%.0f s (%.1f h)", s, s / 3600)))
}
format_count <- function(n) format(n, big.mark = ",", scientific = FALSE)
be_section <- c(
  "## Bioequivalence of simulated trials",
  "",
  paste(sprintf(paste("%s simulated 2x2x2 crossovers (sequences TR and RT) of",
                      "%d subjects: %s profiles of 16 samples, %s samples."),
                format_count(be_trials), be_subjects,
                format_count(be_trials * be_subjects * 2),
                format_count(be_trials * be_subjects * 32)),
        "The one-compartment model of the population study, its rates and",
        sprintf(paste("volume varying between subjects; each period's",
                      "bioavailability varies within the subject (CV %.0f %%),",
                      "the test's %.2f times the reference's."),
                100 * be_cv_within, be_ratio),
        "quenfold: one `nca(by = c(\"trial\", \"subject\", \"period\"),",
        "carry = c(\"sequence\", \"treatment\"))` call, then one",
        "`bioequivalence(parameters = c(\"CMAX\", \"AUCLST\", \"AUCIFO\"),",
        sprintf(paste("by = \"trial\")` call; one core, %s after one that",
                      "is not counted."),
                if (be_runs == 1) "one run" else
                  sprintf("the median of %d runs", be_runs)),
        sprintf(paste("Peer: PKNCA (`pk.nca()` on the %d first trials at",
                      "once), then `lm(log(y) ~ sequence + subject + period +",
                      "treatment)` and `confint()` per trial and parameter,",
                      "one run, its time scaled to %s trials."),
                be_peer_trials, format_count(be_trials))),
  "",
  "| tool | trials | NCA | bioequivalence | total | total / quenfold |",
  "|---|---|---|---|---|---|",
  sprintf("| quenfold | %s | %s | %s | %s | 1× |", format_count(be_trials),
          format_seconds(quenfold_time[["nca"]]),
          format_seconds(quenfold_time[["bioequivalence"]]),
          format_seconds(quenfold_time[["total"]])),
  sprintf("| PKNCA + lm() | %s (measured) | %s | %s | %s | - |",
          format_count(be_peer_trials), format_seconds(peer_time[["nca"]]),
          format_seconds(peer_time[["lm"]]), format_seconds(peer_time[["total"]])),
  sprintf("| PKNCA + lm() | %s (scaled) | %s | %s | %s | %.0f× |",
          format_count(be_trials), format_seconds(peer_projected[["nca"]]),
          format_seconds(peer_projected[["lm"]]),
          format_seconds(peer_projected[["total"]]),
          peer_projected[["total"]] / quenfold_time[["total"]]),
  "",
  paste("Trials concluding bioequivalence (90 % interval within 80-125 %),",
        "against the exact power of the two one-sided tests at the",
        "within-subject CV the trials estimate (their residual variances",
        sprintf(paste("pooled), for a ratio of %.2f and %d subjects; at the",
                      "%.0f %% simulated it is %.4f."), be_ratio, be_subjects,
                100 * be_cv_within, be_power_simulated),
        if (is.na(be_power_check)) "" else
          sprintf("PowerTOST's `power.TOST()` differs by at most %.1e.",
                  be_power_check)),
  "",
  "| parameter | trials | concluding BE | its standard error | power at the estimated CV | estimated CV | geometric mean ratio |",
  "|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %.4f | %.4f | %.4f | %.2f %% | %.2f %% |",
          be_decided$parameter, format_count(be_decided$trials), be_decided$be,
          sqrt(be_decided$be * (1 - be_decided$be) / be_decided$trials),
          be_decided$power_at_cv, 100 * be_decided$cv,
          100 * be_decided$point_estimate),
  "",
  sprintf(paste("Agreement over the %d trials of the peer (largest absolute",
                "difference, in %% of the reference; PKNCA's NCA differs from",
                "quenfold's by at most %.1e relative). Every bound within",
                "1e-8: %s."),
          be_peer_trials, max(be_nca_agreement),
          if (max(be_agreement[c("point_estimate", "lower", "upper")]) <= 1e-8)
            "yes" else "no"),
  "",
  "| parameter | trials | point estimate | lower bound | upper bound |",
  "|---|---|---|---|---|",
  sprintf("| %s | %d | %.1e | %.1e | %.1e |", be_agreement$parameter,
          be_agreement$trials, be_agreement$point_estimate,
          be_agreement$lower, be_agreement$upper),
  "",
  "The 90 % intervals of the first three trials (%):",
  "",
  "| trial | parameter | lm() | quenfold |",
  "|---|---|---|---|",
  sprintf("| %d | %s | %.10f-%.10f | %.10f-%.10f |", be_example$trial,
          be_example$parameter, be_example$lower_lm, be_example$upper_lm,
          be_example$lower_quenfold, be_example$upper_quenfold)
)

if (length(args) > 0) {
  saveRDS(list(section = be_section, quenfold = quenfold_time,
               runs = be_times, peer = peer_time, projected = peer_projected,
               decided = be_decided, agreement = be_agreement,
               nca_agreement = be_nca_agreement), args[[1]])
}
writeLines(be_section)
