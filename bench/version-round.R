# One round of the before/after comparison, in a session of its own: R_LIBS
# selects which version of quenfold it loads, since both have one name.
# bench/compare.R runs it for each version in turn, round after round.
#
# Usage: Rscript bench/version-round.R timing OUTPUT.rds
#        Rscript bench/version-round.R memory sorted|shuffled OUTPUT.rds
# timing: nca() at BENCH_COMPARE_SIZES on one thread and, where the version
# has `threads =`, on 4 and on all cores; one profile (µs); steady state
# against single dose at BENCH_STEADY_N. memory: the peak of one nca() call
# at BENCH_MEMORY_N against the size of its input.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(quenfold))
source("bench/simulate.R")
has_threads <- "threads" %in% names(formals(nca))
version <- list(path = find.package("quenfold"), threads = has_threads)

# The garbage of the call before is collected first, not during the timing;
# the clock is bench's, finer than proc.time()'s milliseconds.
elapsed <- function(expr) {
  gc(FALSE)
  started <- bench::hires_time()
  force(expr)
  as.numeric(bench::hires_time() - started)
}
env_numbers <- function(name) as.numeric(strsplit(Sys.getenv(name), ",")[[1]])

run_nca <- function(d, threads = 1, ...) {
  if (has_threads) nca(d, by = "subject", dose = 100, threads = threads, ...)
  else nca(d, by = "subject", dose = 100, ...)
}

# Resident memory of this process, and its peak since the last reset
# (Linux: writing 5 to clear_refs resets the peak to what is resident).
status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
reset_peak <- function() {
  tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

if (args[[1]] == "timing") {
  out <- list(version = version, nca = list())
  one_profile <- simulate_study(1)
  out$one_profile_s <- as.numeric(bench::mark(
    run_nca(one_profile), min_iterations = 500, check = FALSE)$median)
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
  saveRDS(out, args[[2]])
} else if (args[[1]] == "memory") {
  d <- simulate_study(as.numeric(Sys.getenv("BENCH_MEMORY_N")))
  if (args[[2]] == "shuffled") {
    set.seed(1)
    d <- d[sample.int(nrow(d)), ]
    rownames(d) <- NULL
  }
  input <- as.numeric(utils::object.size(d))
  # A first call on a few profiles loads what the timed one finds ready.
  invisible(run_nca(d[d$subject <= 2, ]))
  invisible(gc(reset = TRUE))
  heap_before <- sum(gc()[, "max used"] * c(56, 8))
  rss_before <- status_kb("VmRSS")
  can_reset <- reset_peak()
  invisible(run_nca(d))
  heap <- sum(gc()[, "max used"] * c(56, 8)) - heap_before
  rss <- if (can_reset) status_kb("VmHWM") - rss_before else NA
  saveRDS(list(version = version, input = input, heap = heap, rss = rss,
               # R's heap misses what the compiled code allocates, the
               # process's peak misses freed heap R reuses: the larger.
               peak = max(heap, rss, na.rm = TRUE)), args[[3]])
}
