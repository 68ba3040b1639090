# nca() on 1, 2, 4 and all of the machine's threads, on the simulated
# study (16 samples per profile): the thread counts run side by side in
# rounds, so that a drift of the machine weighs on all of them alike. Both
# the whole call and the compiled pass alone (the part that threads share)
# are timed. Sourced by bench/run.R, which writes `threads_section` into
# results.md; or run alone.
#
# Usage: Rscript bench/threads.R
# (THREADS_SIZES, default "100000,1000000"; THREADS_ROUNDS, default 5.)
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")

threads_sizes <- as.numeric(strsplit(Sys.getenv("THREADS_SIZES", "100000,1000000"), ",")[[1]])
threads_rounds <- as.integer(Sys.getenv("THREADS_ROUNDS", "5"))
threads_counts <- sort(unique(c(1, 2, 4, parallel::detectCores())))

time_threads <- function(n) {
  d <- simulate_study(n)
  pass <- pass_runner(d)
  whole <- function(threads) run_nca(d, threads)
  # Warm-up: R's heap grows over the first runs.
  invisible(whole(1))
  rows <- list()
  for (round in seq_len(threads_rounds)) {
    for (threads in threads_counts) {
      rows[[length(rows) + 1]] <- data.frame(
        n = n, round = round, threads = threads,
        nca_s = elapsed(whole(threads)), pass_s = elapsed(pass(threads)))
    }
  }
  do.call(rbind, rows)
}

summarise_threads <- function(runs) {
  keys <- unique(runs[c("n", "threads")])
  out <- do.call(rbind, lapply(seq_len(nrow(keys)), function(i) {
    r <- runs[runs$n == keys$n[[i]] & runs$threads == keys$threads[[i]], ]
    data.frame(n = keys$n[[i]], threads = keys$threads[[i]],
               nca_median = stats::median(r$nca_s), nca_min = min(r$nca_s),
               nca_max = max(r$nca_s), pass_median = stats::median(r$pass_s),
               pass_min = min(r$pass_s), pass_max = max(r$pass_s))
  }))
  one <- out[out$threads == 1, ]
  base <- one[match(out$n, one$n), ]
  out$nca_speedup <- base$nca_median / out$nca_median
  out$pass_speedup <- base$pass_median / out$pass_median
  out
}

threads_runs <- do.call(rbind, lapply(threads_sizes, time_threads))
threads_table <- summarise_threads(threads_runs)
threads_section <- c(
  sprintf(paste("%d rounds, the thread counts side by side in each; %d cores;",
                "median (min to max) seconds, speed-up of the medians against",
                "one thread. The pass is the compiled analysis alone, the rest",
                "of nca() (sorting, checks, the result table) runs on R's thread."),
          threads_rounds, parallel::detectCores()),
  "",
  "| profiles | threads | nca() | speed-up | pass | speed-up |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %d | %.3f (%.3f to %.3f) | %.2f× | %.3f (%.3f to %.3f) | %.2f× |",
          format(threads_table$n, big.mark = ",", scientific = FALSE),
          as.integer(threads_table$threads), threads_table$nca_median,
          threads_table$nca_min, threads_table$nca_max, threads_table$nca_speedup,
          threads_table$pass_median, threads_table$pass_min, threads_table$pass_max,
          threads_table$pass_speedup)
)
writeLines(threads_section)
