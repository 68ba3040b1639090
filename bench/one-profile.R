# The fixed cost of nca(): one call on one 16-sample profile, timed as the
# mean of a loop of calls, over several rounds. With several libraries,
# their installations run side by side in alternating rounds.
#
# Usage: Rscript bench/one-profile.R [LIBRARY ...]
# (ONE_PROFILE_CALLS, default 1000; ONE_PROFILE_ROUNDS, default 9.)
# Prints, per library, the median [min, max] microseconds of one call.
source("bench/sessions.R")
calls <- as.integer(Sys.getenv("ONE_PROFILE_CALLS", "1000"))
rounds <- as.integer(Sys.getenv("ONE_PROFILE_ROUNDS", "9"))
libraries <- bench_libraries()

setup <- function() {
  one <<- simulate_study(1)
  for (i in 1:200) invisible(nca(one, by = "subject", dose = 100))
  invisible()
}

measure <- function(calls) {
  gc(FALSE)
  started <- proc.time()[["elapsed"]]
  for (i in seq_len(calls)) nca(one, by = "subject", dose = 100)
  c(microseconds = 1e6 * (proc.time()[["elapsed"]] - started) / calls)
}

sessions <- start_sessions(libraries, setup)
results <- alternate(sessions, libraries, rounds, measure,
                     list(calls = calls))
invisible(lapply(sessions, function(s) s$close()))
cat(sprintf("one-profile nca(), %d calls per round, %d rounds: microseconds per call, median [min, max]\n",
            calls, rounds))
for (library in libraries) {
  cat(sprintf("%-28s %s\n", if (nzchar(library)) library else "(default library)",
              spread(results$microseconds[results$library == library])))
}
