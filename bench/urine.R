# nca_urine() on 10^5 subjects of 5 collections each against nca() on 10^5
# plasma profiles of 5 samples each, in this session: the urine analysis
# is an nca() of the excretion-rate curve plus the amounts, so it should
# cost at most about twice as much. Rounds side by side; their medians.
#
# Usage: Rscript bench/urine.R (or sourced by bench/run.R)
if (!exists("simulate_study")) {
  suppressPackageStartupMessages({
    library(quenfold)
    library(bench)
  })
}
source("bench/measures.R")
urine_n <- as.numeric(Sys.getenv("BENCH_URINE_N", "100000"))
local({
  starts <- c(0, 2, 4, 8, 12)
  ends <- c(2, 4, 8, 12, 24)
  set.seed(20270110)
  ke <- exp(stats::rnorm(urine_n, log(0.12), 0.25))
  subject <- rep(seq_len(urine_n), each = 5)
  # The fraction of the dose (100) excreted in each collection by the
  # one-compartment elimination rate, voided volumes around 150-900 mL.
  recovered <- 30 * (exp(-ke[subject] * starts) - exp(-ke[subject] * ends))
  volume <- round(rep(c(200, 180, 380, 340, 860), urine_n) *
                    exp(stats::rnorm(5 * urine_n, 0, 0.2)))
  urine_input <<- data.frame(subject = subject, start = starts, end = ends,
                             conc = signif(1000 * recovered / volume, 4),
                             volume = volume)
  # Plasma sampled so that its terminal phase is fitted too, as the rate
  # curve's is: the peak at 1 h, three samples after it.
  times <- c(0, 1, 4, 8, 24)
  plasma_ke <- ke[subject]
  plasma_input <<- data.frame(
    subject = subject, time = times,
    conc = round(2 * (exp(-plasma_ke * times) - exp(-2 * times)), 6))
})
urine_units <- nca_units(time = "h", conc = "ug/mL", dose = "mg", volume = "mL")
run_urine <- function() {
  nca_urine(urine_input, start = "start", end = "end", conc = "conc",
            volume = "volume", by = "subject", dose = 100, units = urine_units)
}
run_plasma <- function() {
  nca(plasma_input, by = "subject", dose = 100,
      units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
}
# Each round times one call of each, side by side: a slow moment of the
# machine weighs on both.
invisible(run_urine())
invisible(run_plasma())
urine_rounds <- 7
urine_timed <- t(vapply(seq_len(urine_rounds), function(i) {
  c(urine = elapsed(run_urine()), plasma = elapsed(run_plasma()))
}, c(urine = 0, plasma = 0)))
urine_ratios <- urine_timed[, "urine"] / urine_timed[, "plasma"]
urine_section <- sprintf(paste(
  "nca_urine() on %s subjects of 5 collections each takes %.2f s, nca() on",
  "as many plasma profiles of 5 samples %.2f s (medians of %d rounds side by",
  "side): %.2f times as long (rounds %.2f to %.2f; the target is at most 2)."),
  format(urine_n, big.mark = ",", scientific = FALSE),
  stats::median(urine_timed[, "urine"]), stats::median(urine_timed[, "plasma"]),
  urine_rounds, stats::median(urine_ratios), min(urine_ratios), max(urine_ratios))
message(urine_section)
