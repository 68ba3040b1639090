# The compiled study pass of the installed package alone, on the simulated
# study (16 samples per profile), after a single dose and at steady state
# (tau 24 h) on the same samples: microseconds per profile, one line per run.
# The two kinds run side by side in each round, so that a drift of the
# machine weighs on both alike. bench/pass-compare.R runs it in alternating
# processes against two installations.
#
# Usage: Rscript bench/pass.R
# (PASS_SIZES, default "100000,1000000"; PASS_ROUNDS, default 5;
#  PASS_THREADS, default "1,4"; PASS_LABEL, a name for the installation.)
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")

env_numbers <- function(name, default) {
  as.numeric(strsplit(Sys.getenv(name, default), ",")[[1]])
}
pass_sizes <- env_numbers("PASS_SIZES", "100000,1000000")
pass_rounds <- env_numbers("PASS_ROUNDS", "5")
pass_threads <- env_numbers("PASS_THREADS", "1,4")
pass_label <- Sys.getenv("PASS_LABEL", "installed")

# Microseconds per profile of each kind of pass on `n` profiles, a small
# study timed over repeated passes.
time_pass <- function(n) {
  pass <- pass_runner(simulate_study(n))
  kinds <- c("single", "steady")
  repeats <- max(1, round(1e6 / n))
  # Warm-up: the first run maps the result's memory.
  for (kind in kinds) pass(1, kind)
  rows <- list()
  for (round in seq_len(pass_rounds)) {
    for (threads in pass_threads) {
      for (kind in kinds) {
        s <- elapsed(for (r in seq_len(repeats)) pass(threads, kind)) / repeats
        rows[[length(rows) + 1]] <- data.frame(
          label = pass_label, n = n, kind = kind, threads = threads,
          round = round, us_per_profile = s / n * 1e6)
      }
    }
  }
  do.call(rbind, rows)
}

runs <- do.call(rbind, lapply(pass_sizes, time_pass))
write.csv(runs, stdout(), row.names = FALSE)
