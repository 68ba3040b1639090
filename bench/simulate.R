# Each subject's absorption and elimination rates and volume, drawn in this
# order, spread over its sampling `times`.
subject_parameters <- function(n_subjects, times) {
  ka <- exp(rnorm(n_subjects, log(1.2), 0.3))
  ke <- exp(rnorm(n_subjects, log(0.12), 0.25))
  v <- exp(rnorm(n_subjects, log(30), 0.2))
  subject <- rep(seq_len(n_subjects), each = length(times))
  list(subject = subject, time = rep(times, n_subjects), ka = ka[subject],
       ke = ke[subject], v = v[subject])
}

# Fixed-seed simulated study: one-compartment oral absorption with
# proportional noise, 16 samples per subject over 24 h, dose 100.
simulate_study <- function(n_subjects, seed = 20261220) {
  set.seed(seed)
  times <- c(0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 16, 24)
  dose <- 100
  p <- subject_parameters(n_subjects, times)
  subject <- p$subject
  time <- p$time
  ka_s <- p$ka
  ke_s <- p$ke
  conc <- dose * ka_s / (p$v * (ka_s - ke_s)) *
    (exp(-ke_s * time) - exp(-ka_s * time))
  conc <- conc * exp(rnorm(length(conc), 0, 0.1))
  data.frame(subject = subject, time = time, conc = round(conc, 6))
}

# Fixed-seed multiple-dose study: the same one-compartment model, dose 100
# every 24 h for 7 doses, every dose summed into the concentrations. Each
# interval is sampled at its dose time (the pre-dose trough of the later
# doses), 0.25 to 16 h after it and at the next dose time: 16 samples per
# interval, 106 per subject, the last at 168 h. Returns the samples and the
# table of doses.
simulate_timeline <- function(n_subjects, n_doses = 7, tau = 24,
                              seed = 20261221) {
  set.seed(seed)
  within <- c(0, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6, 8, 10, 12, 16)
  dose_times <- tau * (seq_len(n_doses) - 1)
  times <- c(rep(dose_times, each = length(within)) + within,
             tau * n_doses)
  dose <- 100
  p <- subject_parameters(n_subjects, times)
  subject <- p$subject
  time <- p$time
  ka_s <- p$ka
  ke_s <- p$ke
  scale <- dose * ka_s / (p$v * (ka_s - ke_s))
  conc <- numeric(length(time))
  for (dosed in dose_times) {
    after <- pmax(time - dosed, 0)
    conc <- conc + scale * (exp(-ke_s * after) - exp(-ka_s * after))
  }
  conc <- conc * exp(rnorm(length(conc), 0, 0.1))
  samples <- data.frame(subject = subject, time = time, conc = round(conc, 6))
  doses <- data.frame(subject = rep(seq_len(n_subjects), each = n_doses),
                      time = rep(dose_times, n_subjects), AMT = dose)
  list(samples = samples, doses = doses)
}

# The samples of simulate_timeline() cut by hand into one profile per dose:
# a sample belongs to the last dose at or before it, and one at a later
# dose time is copied into the interval it ends. Columns dose_number, dosed
# (the dose time), AMT and steady (dose_number > 1); sorted by subject, dose
# and time.
hand_split_timeline <- function(samples, doses) {
  o <- order(doses$subject, doses$time)
  doses <- doses[o, ]
  first <- match(unique(doses$subject), doses$subject)
  count <- tabulate(match(doses$subject, unique(doses$subject)))
  code <- match(samples$subject, unique(doses$subject))
  # The dose each sample follows: the number of the subject's doses at or
  # before its time.
  number <- integer(nrow(samples))
  for (k in seq_len(max(count))) {
    has <- count[code] >= k
    at <- first[code] + k - 1L
    number <- number + (has & doses$time[at] <= samples$time)
  }
  number <- pmax(number, 1L)
  own <- first[code] + number - 1L
  ends_previous <- number >= 2L & samples$time == doses$time[own]
  rows <- c(seq_len(nrow(samples)), which(ends_previous))
  number <- c(number, number[ends_previous] - 1L)
  event <- first[code[rows]] + number - 1L
  out <- data.frame(samples[rows, , drop = FALSE], dose_number = number,
                    dosed = doses$time[event], AMT = doses$AMT[event],
                    steady = number > 1L)
  out <- out[order(out$subject, out$dose_number, out$time), ]
  rownames(out) <- NULL
  out
}
