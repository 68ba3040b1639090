# Benchmarks of quenfold against NonCompart and PKNCA, and of its compiled
# routines. Writes results.md and population.png into BENCH_OUT (see `make
# bench`).
#
# Usage: Rscript bench/run.R
suppressPackageStartupMessages({
  library(quenfold)
  library(bench)
})
source("bench/simulate.R")
source("bench/peers.R")

peer_limit <- 300
sizes <- as.numeric(strsplit(Sys.getenv("BENCH_SIZES", "100,1000,10000,100000,1000000"), ",")[[1]])
tools <- list(NonCompart = run_noncompart, PKNCA = run_pknca)

machine <- sprintf("%s, %s, R %s, one core",
                   utils::sessionInfo()$running,
                   trimws(sub(".*: ", "", grep("model name",
                                               readLines("/proc/cpuinfo"),
                                               value = TRUE)[1])),
                   getRversion())

# Median time of several runs, and the memory allocated by one.
time_tool <- function(fun, d, iterations) {
  timing <- bench::mark(fun(d), iterations = iterations, check = FALSE,
                        memory = FALSE, filter_gc = FALSE)
  memory <- bench::bench_memory(fun(d))
  list(median = as.numeric(timing$median), mem = as.numeric(memory$mem_alloc))
}

time_in_own_session <- function(n, iterations) {
  out <- tempfile(fileext = ".rds")
  status <- system2("Rscript", c("bench/time-quenfold.R", format(n, scientific = FALSE),
                                 iterations, out))
  if (status != 0) stop("timing quenfold at N = ", n, " failed")
  readRDS(out)
}

# One timed run of a peer, its result kept for the agreement check; NULL when
# it takes longer than the limit.
run_peer <- function(fun, d) {
  result <- NULL
  setTimeLimit(elapsed = peer_limit, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  started <- Sys.time()
  tryCatch(result <- fun(d), error = function(e) NULL)
  setTimeLimit(elapsed = Inf)
  if (is.null(result)) return(NULL)
  elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  # Memory profiling slows a run several-fold: measured on a second run, and
  # only where that stays short.
  mem <- if (elapsed < 60) bench::bench_memory(fun(d))$mem_alloc else NA
  list(result = result, elapsed = elapsed, mem = as.numeric(mem))
}

# The measurements of quenfold alone come first, before the peers' packages
# are loaded into this session; peak memory first of all, before the large
# exposure() inputs grow R's heap.
source("bench/memory.R")
source("bench/single.R")
source("bench/steady-state.R")
source("bench/urine.R")
source("bench/timeline.R")
source("bench/kernels.R")
source("bench/parallel.R")
source("bench/threads.R")
# In a session of its own: it loads PKNCA after timing quenfold.
be_output <- tempfile(fileext = ".rds")
if (system2("Rscript", c("bench/bioequivalence.R", be_output)) != 0) {
  stop("the bioequivalence benchmark failed")
}
# Sparse sampling in a session of its own: its script times side by side.
sparse_lines <- system2("Rscript", "bench/sparse.R", stdout = TRUE)
if (!is.null(attr(sparse_lines, "status"))) stop("the sparse benchmark failed")
# The methods read after nca() in a session of its own: its script times
# side by side.
methods_lines <- system2("Rscript", "bench/methods.R", stdout = TRUE)
if (!is.null(attr(methods_lines, "status"))) stop("the methods benchmark failed")
# The review app runs in a browser of its own, its server in a process of
# its own.
review_output <- tempfile(fileext = ".rds")
if (system2("Rscript", c("bench/review.R", review_output)) != 0) {
  stop("the review app benchmark failed")
}

population <- list()
agreement <- list()
add_row <- function(tool, n, median, mem, note = "") {
  population[[length(population) + 1]] <<- data.frame(
    tool = tool, n = n, median = median, mem = mem, note = note)
}
last_median <- function(tool) {
  rows <- Filter(function(row) row$tool == tool, population)
  if (length(rows) == 0) NA else rows[[length(rows)]]$median
}
for (n in sizes) {
  d <- simulate_study(n)
  ours <- run_quenfold(d)
  timing <- time_in_own_session(n, if (n >= 1e6) 3 else 10)
  add_row("quenfold", n, timing$median, timing$mem)
  message(sprintf("quenfold, N = %d: %.3f s", n, timing$median))
  for (tool in c("NonCompart", "PKNCA")) {
    if (n > 10000) {
      add_row(tool, n, NA, NA, "not run (quenfold only)")
      next
    }
    projected <- last_median(tool) * 10
    if (!is.na(projected) && projected > peer_limit) {
      add_row(tool, n, NA, NA,
              sprintf("skipped: one run would take about %.0f s", projected))
      next
    }
    peer <- run_peer(tools[[tool]], d)
    if (is.null(peer)) {
      add_row(tool, n, NA, NA, sprintf("stopped after %.0f s", peer_limit))
      next
    }
    add_row(tool, n, peer$elapsed, peer$mem)
    diffs <- max_relative_difference(ours, peer$result)
    agreement[[length(agreement) + 1]] <- data.frame(
      tool = tool, n = n, AUCLST = diffs[["AUCLST"]],
      AUCIFO = diffs[["AUCIFO"]], LAMZ = diffs[["LAMZ"]])
    message(sprintf("%s, N = %d: %.3f s", tool, n, peer$elapsed))
  }
}
population <- do.call(rbind, population)
agreement <- do.call(rbind, agreement)
source("bench/report.R")
cat("", "## Urine collections, N = 100,000", "", urine_section, "",
    "## Sparse sampling, 10,000 groups", "", paste(sparse_lines, collapse = "  \n"), "",
    "## Methods outside nca(), N = 100,000", "", methods_lines, "",
    readRDS(be_output)$section, "",
    readRDS(review_output)$section, "",
    "## Threads, 16-sample profiles", "", threads_section,
    file = file.path(output, "results.md"), sep = "\n", append = TRUE)
