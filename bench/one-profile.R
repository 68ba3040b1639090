# The fixed cost of nca(): one call on one 16-sample profile, timed as the
# mean of a loop of calls, in a process of its own per round and
# installation, the installations alternating (bench/versions.R).
#
# Usage: Rscript bench/one-profile.R [LIBRARY ...]
# (ONE_PROFILE_CALLS, default 1000; ONE_PROFILE_ROUNDS, default 9.)
# Prints, per library, the median [min, max] microseconds of one call.
source("bench/versions.R")
calls <- as.integer(Sys.getenv("ONE_PROFILE_CALLS", "1000"))
rounds <- as.integer(Sys.getenv("ONE_PROFILE_ROUNDS", "9"))
libraries <- bench_libraries()

results <- alternate_versions(libraries, rounds, function(library) {
  measure_version(library, "one-profile", calls)$seconds * 1e6
})
cat(sprintf("one-profile nca(), %d calls per round, %d rounds: microseconds per call, median [min, max]\n",
            calls, rounds))
for (k in seq_along(libraries)) {
  cat(sprintf("%-28s %s\n", library_label(libraries[[k]]),
              spread_text(unlist(results[[k]]))))
}
