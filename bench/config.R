# The benchmarks' sizes and rounds, read from the environment. BENCH_QUICK=1
# gives a smoke run of a few minutes: every size and round count below that
# is not set already takes its quick default. They are set with Sys.setenv()
# so that the scripts run in sessions of their own read the same values.
#
# Sourced by bench/run.R before anything else.
bench_quick <- identical(Sys.getenv("BENCH_QUICK"), "1")
local({
  defaults <- rbind(
    # variable                  full run                        quick run
    c("BENCH_ROUNDS",           "5",                            "2"),
    c("BENCH_SIZES",            "100,1000,10000,100000,1000000", "100,1000,100000"),
    c("BENCH_PEER_SIZES",       "100,1000,10000",               "100,1000"),
    c("BENCH_PEER_ROUNDS",      "",                             ""),
    c("BENCH_PEER_ROUNDS_LARGE", "3",                           "1"),
    c("BENCH_PEER_LIMIT",       "300",                          "60"),
    c("BENCH_COMPARE_SIZES",    "100000,1000000",               "10000,100000"),
    c("BENCH_MEMORY_N",         "100000",                       "100000"),
    c("BENCH_STEADY_N",         "100000",                       "10000"),
    c("BENCH_METHODS_N",        "100000",                       "10000"),
    c("BENCH_TIMELINE_SIZES",   "10000,100000",                 "1000,10000"),
    c("BENCH_EXPOSURE_SIZES",   "100000,1000000,10000000",      "100000,1000000"),
    c("BENCH_URINE_N",          "100000",                       "10000"),
    c("BENCH_SPARSE_GROUPS",    "10000",                        "1000"),
    c("THREADS_SIZES",          "100000,1000000",               "100000"),
    c("THREADS_ROUNDS",         "5",                            "2"),
    c("BENCH_BE_TRIALS",        "10000",                        "500"),
    c("BENCH_BE_PEER_TRIALS",   "20",                           "2"),
    c("BENCH_BE_RUNS",          "3",                            "1"),
    c("BENCH_REVIEW_CLICKS",    "20",                           "3"),
    c("BENCH_REVIEW_ROUNDS",    "3",                            "1"),
    c("PARTITIONS_PROFILES",    "1000000",                      "20000"),
    c("PARTITIONS_ROUNDS",      "3",                            "1"),
    c("PARTITIONS_WORKERS",     "2,4,8",                        "2")
  )
  for (i in seq_len(nrow(defaults))) {
    name <- defaults[i, 1]
    if (!nzchar(Sys.getenv(name))) {
      value <- defaults[i, if (bench_quick) 3 else 2]
      # Rounds of the peers default to the rounds of everything else.
      if (name == "BENCH_PEER_ROUNDS") value <- Sys.getenv("BENCH_ROUNDS")
      do.call(Sys.setenv, stats::setNames(list(value), name))
    }
  }
})
bench_env_numbers <- function(name) {
  as.numeric(strsplit(Sys.getenv(name), ",")[[1]])
}
bench_rounds <- as.integer(Sys.getenv("BENCH_ROUNDS"))
