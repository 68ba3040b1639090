# Benchmarks of quenfold against NonCompart and PKNCA, and of its compiled
# routines. Writes bench/results.md and bench/population.png.
#
# Usage: Rscript bench/run.R
suppressPackageStartupMessages({
  library(quenfold)
  library(bench)
})
source("bench/simulate.R")
source("bench/peers.R")

peer_limit <- 300
sizes <- c(100, 1000, 10000, 100000)
tools <- list(quenfold = run_quenfold, NonCompart = run_noncompart,
              PKNCA = run_pknca)

machine <- sprintf("%s, %s, R %s, one core",
                   utils::sessionInfo()$running,
                   trimws(sub(".*: ", "", grep("model name",
                                               readLines("/proc/cpuinfo"),
                                               value = TRUE)[1])),
                   getRversion())

time_tool <- function(fun, d, iterations) {
  mark <- bench::mark(fun(d), iterations = iterations, check = FALSE,
                      memory = TRUE, filter_gc = FALSE)
  list(median = as.numeric(mark$median), mem = as.numeric(mark$mem_alloc))
}

population <- list()
agreement <- list()
last_time <- c(quenfold = 0, NonCompart = 0, PKNCA = 0)
for (n in sizes) {
  d <- simulate_study(n)
  ours <- NULL
  for (tool in names(tools)) {
    projected <- last_time[[tool]] * 10
    if (tool != "quenfold" && (n > 10000 || projected > peer_limit)) {
      population[[length(population) + 1]] <- data.frame(
        tool = tool, n = n, median = NA, mem = NA,
        note = if (n > 10000) "not run (quenfold only)" else
          sprintf("skipped: one run would take about %.0f s", projected))
      next
    }
    result <- tools[[tool]](d)
    if (tool == "quenfold") {
      ours <- result
    } else {
      diffs <- max_relative_difference(ours, result)
      agreement[[length(agreement) + 1]] <- data.frame(
        tool = tool, n = n, AUCLST = diffs[["AUCLST"]],
        AUCIFO = diffs[["AUCIFO"]], LAMZ = diffs[["LAMZ"]])
    }
    timing <- time_tool(tools[[tool]], d, if (tool == "quenfold") 5 else 1)
    last_time[[tool]] <- timing$median
    population[[length(population) + 1]] <- data.frame(
      tool = tool, n = n, median = timing$median, mem = timing$mem, note = "")
    message(sprintf("%s, N = %d: %.3f s", tool, n, timing$median))
  }
}
population <- do.call(rbind, population)
agreement <- do.call(rbind, agreement)
source("bench/kernels.R")
source("bench/parallel.R")
source("bench/report.R")
