# Builds the example study shipped in data/: a two-period crossover of a
# test and a reference formulation, five daily oral doses per period, a
# parent drug and its metabolite, with what real studies bring: samples
# below the LLOQ, a missed dose, a missing sample, actual times that differ
# from the nominal ones.
#
# Usage (from the package directory): Rscript data-raw/crossover.R

set.seed(20261221)
n_subjects <- 24
tau <- 24
dose_times <- tau * 0:4
# Rich sampling after the first and the last dose, troughs between.
within_rich <- c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12)
nominal <- c(within_rich, 24, 48, 72, within_rich + 96, 120, 144)
lloq <- c(PARENT = 5, METABOLITE = 2)

# Each subject's own absorption, elimination and volume; the test
# formulation is absorbed a little faster and the metabolite is formed
# from the parent and eliminated more slowly.
subjects <- data.frame(
  USUBJID = sprintf("QF-01-%03d", seq_len(n_subjects)),
  SEQUENCE = rep(c("TR", "RT"), length.out = n_subjects),
  ka = 1.1 * exp(stats::rnorm(n_subjects, 0, 0.25)),
  ke = 0.15 * exp(stats::rnorm(n_subjects, 0, 0.2)),
  v = 30 * exp(stats::rnorm(n_subjects, 0, 0.2)),
  stringsAsFactors = FALSE
)

oral <- function(t, dosed, amount, ka, ke, v) {
  conc <- numeric(length(t))
  for (d in dosed) {
    after <- pmax(t - d, 0)
    conc <- conc + amount * ka / (v * (ka - ke)) * (exp(-ke * after) - exp(-ka * after))
  }
  conc
}

period_samples <- function(s, period) {
  treatment <- substr(s$SEQUENCE, period, period)
  ka <- s$ka * if (treatment == "T") 1.15 else 1
  dosed <- dose_times
  # Subject 7 missed the third dose of period 2.
  if (s$USUBJID == "QF-01-007" && period == 2) dosed <- dosed[-3]
  actual <- nominal + c(0, stats::runif(length(nominal) - 1, -0.05, 0.05) * pmin(nominal[-1], 2))
  actual[nominal %in% dose_times] <- nominal[nominal %in% dose_times]
  # mg/L to ng/mL.
  parent <- 1000 * oral(actual, dosed, 100, ka, s$ke, s$v)
  metabolite <- 300 * oral(actual, dosed, 100, ka, s$ke * 0.6, s$v * 1.5)
  noise <- function(n) exp(stats::rnorm(n, 0, 0.12))
  rbind(
    data.frame(ANALYTE = "PARENT", conc = parent * noise(length(actual))),
    data.frame(ANALYTE = "METABOLITE", conc = metabolite * noise(length(actual)))
  ) |> transform(USUBJID = s$USUBJID, SEQUENCE = s$SEQUENCE, PERIOD = period,
                 TREATMENT = treatment, NOMTIME = rep(nominal, 2),
                 TIME = rep(round(actual, 2), 2))
}

samples <- do.call(rbind, unlist(lapply(seq_len(n_subjects), function(i) {
  lapply(1:2, function(period) period_samples(subjects[i, ], period))
}), recursive = FALSE))
samples$conc[samples$TIME == 0] <- 0
below <- samples$conc < lloq[samples$ANALYTE]
samples$BLQFL <- ifelse(below, "Y", "N")
samples$CONC <- ifelse(below, NA, signif(samples$conc, 3))
# The 2 h sample of subject 3's first period was not drawn.
lost <- samples$USUBJID == "QF-01-003" & samples$PERIOD == 1 & samples$NOMTIME == 2
samples$CONC[lost] <- NA
samples$BLQFL[lost] <- ""
samples$LLOQ <- unname(lloq[samples$ANALYTE])
crossover_samples <- samples[order(samples$USUBJID, samples$PERIOD,
                                   samples$ANALYTE, samples$TIME),
                             c("USUBJID", "SEQUENCE", "PERIOD", "TREATMENT",
                               "ANALYTE", "NOMTIME", "TIME", "CONC", "BLQFL",
                               "LLOQ")]
rownames(crossover_samples) <- NULL

crossover_doses <- do.call(rbind, lapply(seq_len(n_subjects), function(i) {
  s <- subjects[i, ]
  do.call(rbind, lapply(1:2, function(period) {
    dosed <- dose_times
    if (s$USUBJID == "QF-01-007" && period == 2) dosed <- dosed[-3]
    data.frame(USUBJID = s$USUBJID, PERIOD = period,
               TREATMENT = substr(s$SEQUENCE, period, period), TIME = dosed,
               DOSE = 100)
  }))
}))
rownames(crossover_doses) <- NULL

save(crossover_samples, file = "data/crossover_samples.rda", compress = "xz")
save(crossover_doses, file = "data/crossover_doses.rda", compress = "xz")
