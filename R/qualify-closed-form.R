# Closed-form references for the OQ: one-compartment bolus profiles, whose
# every parameter is known exactly. On a single exponential the log-down
# areas, the log-linear fit and the back-extrapolated C0 are exact, so nca()
# must give the model's figures up to rounding.

closed_form_tolerance <- 1e-9

# A bolus of `dose` into volume `v` eliminated at rate `k` (clearance
# v * k), sampled without error at `times`.
one_compartment_bolus <- function(dose, v, k, times) {
  data.frame(time = times, conc = dose / v * exp(-k * times))
}

closed_form_bolus_figures <- function(dose, v, k, tlast) {
  cl <- v * k
  c(C0 = dose / v, CMAX = dose / v * exp(-k * min(closed_form_times)),
    CLST = dose / v * exp(-k * tlast), TLST = tlast,
    AUCLST = dose / cl * (1 - exp(-k * tlast)),
    LAMZ = k, LAMZHL = log(2) / k, CLSTP = dose / v * exp(-k * tlast),
    AUCIFO = dose / cl, AUCIFP = dose / cl, AUMCIFO = dose / (cl * k),
    MRTIBIFO = 1 / k, CLO = cl, VZO = v, VSSO = v, R2 = 1)
}

closed_form_times <- c(0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24)

# Clearances from 0.5 to 8 L/h and half-lives from 1.4 to 35 h.
closed_form_profiles <- data.frame(profile = c("fast", "typical", "slow"),
                                   dose = c(10, 100, 500), v = c(5, 20, 120),
                                   k = c(0.5, 0.2, 0.02))

oq_closed_form <- function() {
  cases <- lapply(seq_len(nrow(closed_form_profiles)), function(i) {
    p <- closed_form_profiles[i, ]
    samples <- one_compartment_bolus(p$dose, p$v, p$k, closed_form_times)
    fit <- nca(samples, dose = p$dose, route = "bolus",
               auc_method = "lin_up_log_down")
    expected <- closed_form_bolus_figures(p$dose, p$v, p$k,
                                          max(closed_form_times))
    rows <- lapply(names(expected), function(code) {
      value_cases(paste0("OQ/closed-form/bolus/", code), p$profile,
                  sprintf("one-compartment bolus, closed form (dose %g, V %g, k %g)",
                          p$dose, p$v, p$k),
                  computation_section(code), expected[[code]], fit[[code]],
                  closed_form_tolerance)
    })
    do.call(rbind, rows)
  })
  do.call(rbind, cases)
}
