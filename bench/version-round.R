# One measurement of the installation of quenfold this process loads (R_LIBS
# selects it, since all versions are the package quenfold), saved to the
# .rds file named last. bench/versions.R runs it for each installation in
# turn, round after round.
#
# Usage: Rscript bench/version-round.R timing OUTPUT.rds
#        Rscript bench/version-round.R memory sorted|shuffled N OUTPUT.rds
#        Rscript bench/version-round.R one-profile CALLS OUTPUT.rds
#        Rscript bench/version-round.R scale N OUTPUT.rds
# timing: nca() at BENCH_COMPARE_SIZES on one thread and, where the version
# has `threads =`, on 4 and on all cores; one profile; steady state against
# single dose at BENCH_STEADY_N. memory: the peak of one nca() call on N
# profiles against the size of its input. one-profile: seconds per call.
# scale: one nca() call on N profiles, and its compiled pass alone.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")
mode <- args[[1]]
output <- args[[length(args)]]
version <- list(path = find.package("quenfold"), threads = has_threads)
env_numbers <- function(name) as.numeric(strsplit(Sys.getenv(name), ",")[[1]])

timing <- function() {
  out <- list(version = version, nca = list(),
              one_profile_s = one_profile_seconds(1000))
  counts <- if (has_threads) unique(c(1, 4, parallel::detectCores())) else 1
  for (n in env_numbers("BENCH_COMPARE_SIZES")) {
    d <- simulate_study(n)
    # R's heap grows over the first run of a size: untimed.
    invisible(run_nca(d))
    for (threads in counts) {
      out$nca[[length(out$nca) + 1]] <- data.frame(
        n = n, threads = threads, seconds = elapsed(run_nca(d, threads)))
    }
    rm(d)
  }
  out$nca <- do.call(rbind, out$nca)
  d <- simulate_study(as.numeric(Sys.getenv("BENCH_STEADY_N")))
  invisible(run_nca(d))
  invisible(run_nca(d, tau = 24))
  # Three pairs, one after the other, summed: a small study's pair alone is
  # too short to read.
  pairs <- vapply(1:3, function(i) {
    c(elapsed(run_nca(d)), elapsed(run_nca(d, tau = 24)))
  }, c(0, 0))
  out$single_s <- sum(pairs[1, ])
  out$steady_s <- sum(pairs[2, ])
  out
}

scale <- function(n) {
  d <- simulate_study(n)
  pass <- pass_runner(d)
  # R's heap grows over the first runs: warm up.
  for (i in 1:2) invisible(run_nca(d))
  total <- elapsed(run_nca(d))
  pass_s <- elapsed(pass())
  list(version = version, total = total, pass = pass_s, r_side = total - pass_s)
}

result <- switch(mode,
  timing = timing(),
  memory = c(list(version = version),
             peak_of(memory_input(as.numeric(args[[3]]), args[[2]] == "shuffled"))),
  `one-profile` = list(version = version,
                       seconds = one_profile_seconds(as.integer(args[[2]]))),
  scale = scale(as.numeric(args[[2]])),
  stop("unknown mode ", mode))
saveRDS(result, output)
