# Times nca() on the simulated study in a session of its own, so that the
# peers' packages and garbage do not weigh on R's garbage collector.
#
# Usage: Rscript bench/time-quenfold.R N ITERATIONS OUTPUT.rds
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(args[[1]])
suppressPackageStartupMessages(library(quenfold))
source("bench/simulate.R")
d <- simulate_study(n)
run <- function() nca(d, by = "subject", dose = 100)
# R's heap grows over the first runs, and with it the interval between
# garbage collections: warm up for about 20,000 profiles.
for (i in seq_len(ceiling(20000 / n) + 1)) invisible(run())
timing <- bench::mark(run(), iterations = as.integer(args[[2]]),
                      memory = FALSE, filter_gc = FALSE)
memory <- bench::bench_memory(run())
saveRDS(list(median = as.numeric(timing$median),
             times = as.numeric(timing$time[[1]]),
             mem = as.numeric(memory$mem_alloc)), args[[3]])
