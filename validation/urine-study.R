# The urine study that validation/urine.R cross-checks against PKNCA and
# validation/fixtures.R stores for tests/testthat/test-urine-peers.R: six
# subjects after one oral dose (100 mg, 200 mg for subjects 5 and 6), a
# one-compartment model with first-order absorption, plasma sampled from 0
# to 24 h and urine collected over 0-2, 2-4, 4-8, 8-12 and 12-24 h. The
# amount excreted over a collection is the renal clearance times the exact
# plasma area over it. Every subject's rates and volumes follow from its
# number by a formula, with no random draw: the test rebuilds the study
# with the same formula, and the fixture keeps the figures PKNCA gave on it.
#
# Units: time in h, dose in mg, plasma in ng/mL, urine in ug/mL (mg/L) with
# the volumes in mL.

urine_plasma_times <- c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 24)
urine_starts <- c(0, 2, 4, 8, 12)
urine_ends <- c(2, 4, 8, 12, 24)

urine_subjects <- function() {
  i <- 1:6
  ka <- 0.7 + 0.2 * i
  ke <- 0.08 + 0.025 * i
  v <- 28 + 5 * i
  data.frame(subject = sprintf("u%02d", i), dose = ifelse(i >= 5, 200, 100),
             ka = ka, ke = ke, v = v,
             # The fraction of the dose excreted unchanged in urine.
             fe = 0.25 + 0.08 * i, stringsAsFactors = FALSE)
}

# Plasma concentration (mg/L) and its integral from 0 (mg*h/L).
urine_model_conc <- function(t, s) {
  s$dose * s$ka / (s$v * (s$ka - s$ke)) * (exp(-s$ke * t) - exp(-s$ka * t))
}
urine_model_area <- function(t, s) {
  s$dose * s$ka / (s$v * (s$ka - s$ke)) *
    ((1 - exp(-s$ke * t)) / s$ke - (1 - exp(-s$ka * t)) / s$ka)
}

# Both specimens, one row per plasma sample or urine collection, values to
# 4 significant digits as an assay reports them: `time` is the sample's
# time (plasma) or the collection's start (urine), `end` the collection's
# end, `volume` its volume in mL.
urine_study <- function() {
  subjects <- urine_subjects()
  rows <- lapply(seq_len(nrow(subjects)), function(k) {
    s <- subjects[k, ]
    plasma <- data.frame(
      specimen = "PLASMA", subject = s$subject, dose = s$dose,
      time = urine_plasma_times, end = NA_real_,
      conc = signif(1000 * urine_model_conc(urine_plasma_times, s), 4),
      volume = NA_real_, stringsAsFactors = FALSE)
    renal_clearance <- s$fe * s$ke * s$v
    amount <- renal_clearance * (urine_model_area(urine_ends, s) -
                                   urine_model_area(urine_starts, s))
    # Voided volumes that vary with the collection and the subject.
    volume <- round(c(210, 180, 390, 340, 860) * (0.85 + 0.06 * k) +
                      10 * ((k * 1:5) %% 3))
    urine <- data.frame(
      specimen = "URINE", subject = s$subject, dose = s$dose,
      time = urine_starts, end = urine_ends,
      conc = signif(amount / (volume / 1000), 4), volume = volume,
      stringsAsFactors = FALSE)
    rbind(plasma, urine)
  })
  do.call(rbind, rows)
}
