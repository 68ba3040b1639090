# The benchmarks: this version of quenfold against the one before its round
# of speed work, against NonCompart and PKNCA, and its own parts. Writes
# results.md, readme.md (the README's table) and population.png into
# BENCH_OUT (see `make bench`). Sizes and rounds come from the environment
# (bench/config.R; BENCH_QUICK=1 for a smoke run of a few minutes).
#
# Usage: Rscript bench/run.R
# with R_LIBS naming the libraries of this version, of the bench-only
# packages and of the review app's; BENCH_BASELINE_LIB the earlier version's.
suppressPackageStartupMessages({
  library(quenfold)
  library(bench)
})
source("bench/config.R")
source("bench/measures.R")
source("bench/peers.R")
output <- Sys.getenv("BENCH_OUT", "out/bench")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
started <- proc.time()[["elapsed"]]

machine <- sprintf("%s, %s, R %s, %d cores%s",
                   utils::sessionInfo()$running,
                   trimws(sub(".*: ", "", grep("model name",
                                               readLines("/proc/cpuinfo"),
                                               value = TRUE)[1])),
                   getRversion(), parallel::detectCores(),
                   if (bench_quick) " (quick run: small sizes, few rounds)" else "")

time_tool <- function(fun, d, iterations) {
  timing <- bench::mark(fun(d), iterations = iterations, check = FALSE,
                        memory = FALSE, filter_gc = FALSE)
  memory <- bench::bench_memory(fun(d))
  list(median = as.numeric(timing$median), mem = as.numeric(memory$mem_alloc))
}

# Sections whose scripts run in sessions of their own and print their
# section: each is one line below, its output kept in order. `breaks`
# keeps a script's plain lines apart in Markdown.
own_sections <- list()
own_section <- function(title, script, args = character(), breaks = FALSE) {
  message("running ", script)
  lines <- system2("Rscript", c(script, args), stdout = TRUE)
  if (!is.null(attr(lines, "status"))) stop(script, " failed")
  if (breaks) lines <- paste(lines, collapse = "  \n")
  own_sections[[length(own_sections) + 1]] <<- c(paste("##", title), "", lines, "")
}
# Scripts that write their figures and section to an .rds file of their own.
rds_section <- function(script) {
  message("running ", script)
  out <- tempfile(fileext = ".rds")
  if (system2("Rscript", c(script, out)) != 0) stop(script, " failed")
  readRDS(out)
}
comma <- function(n) format(as.numeric(n), big.mark = ",", scientific = FALSE)

# Before/after first: its sessions are its own, and nothing else runs
# meanwhile.
source("bench/compare.R")
# quenfold alone in this session, before the peers' packages are loaded.
source("bench/dense.R")
source("bench/urine.R")
source("bench/timeline.R")
source("bench/kernels.R")
source("bench/parallel.R")
source("bench/threads.R")
# Each in a session of its own: bioequivalence loads PKNCA after timing
# quenfold; the review app runs in a browser, its server in a process of
# its own.
be_output <- rds_section("bench/bioequivalence.R")
review_output <- rds_section("bench/review.R")
own_section(sprintf("Sparse sampling, %s groups", comma(Sys.getenv("BENCH_SPARSE_GROUPS"))),
            "bench/sparse.R", c(Sys.getenv("BENCH_SPARSE_GROUPS"), bench_rounds + 2), breaks = TRUE)
# The methods as the before/after comparison timed this version.
own_sections[[length(own_sections) + 1]] <- c(
  sprintf("## Methods outside nca(), N = %s", comma(Sys.getenv("BENCH_METHODS_N"))),
  "", compare_runs$methods$after$section, "")
own_section("Partitioned studies", "bench/partitions.R")
# More scripts that print their own section go here, one line each, e.g.
# own_section("The compiled pass", "bench/pass.R")

# Last: the peers side by side with quenfold, their packages loaded here.
source("bench/population.R")
source("bench/report.R")
cat("", "## Urine collections", "", urine_section, "",
    unlist(own_sections),
    be_output$section, "",
    review_output$section, "",
    "## Threads, 16-sample profiles", "", threads_section, "",
    sprintf("The whole run took %.0f minutes.", (proc.time()[["elapsed"]] - started) / 60),
    file = file.path(output, "results.md"), sep = "\n", append = TRUE)
