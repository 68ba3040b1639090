# Fixed-seed simulated study: one-compartment oral absorption with
# proportional noise, 16 samples per subject over 24 h, dose 100.
simulate_study <- function(n_subjects, seed = 20261220) {
  set.seed(seed)
  times <- c(0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 16, 24)
  dose <- 100
  ka <- exp(rnorm(n_subjects, log(1.2), 0.3))
  ke <- exp(rnorm(n_subjects, log(0.12), 0.25))
  v <- exp(rnorm(n_subjects, log(30), 0.2))
  subject <- rep(seq_len(n_subjects), each = length(times))
  time <- rep(times, n_subjects)
  ka_s <- ka[subject]
  ke_s <- ke[subject]
  conc <- dose * ka_s / (v[subject] * (ka_s - ke_s)) *
    (exp(-ke_s * time) - exp(-ka_s * time))
  conc <- conc * exp(rnorm(length(conc), 0, 0.1))
  data.frame(subject = subject, time = time, conc = round(conc, 6))
}
