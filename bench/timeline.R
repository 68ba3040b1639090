# A multiple-dose study (N subjects, 7 daily doses, 16 samples per
# interval): nca() with `doses =` against nca() on the same samples split by
# hand, each size timed in a session of its own (see time-timeline.R).
timeline_sizes <- as.numeric(strsplit(
  Sys.getenv("BENCH_TIMELINE_SIZES", "10000,100000"), ",")[[1]])
timeline_runs <- lapply(timeline_sizes, function(n) {
  out <- tempfile(fileext = ".rds")
  status <- system2("Rscript", c("bench/time-timeline.R",
                                 format(n, scientific = FALSE),
                                 if (n >= 1e5) 3 else 5, out))
  if (status != 0) stop("timing the dose timeline at N = ", n, " failed")
  run <- readRDS(out)
  message(sprintf("dose timeline, N = %d: %.3f s with doses, %.3f s split by hand",
                  n, run$median[["doses"]], run$median[["by_hand"]]))
  run
})
timeline <- do.call(rbind, lapply(timeline_runs, function(run) {
  data.frame(n = run$n, samples = run$samples, profiles = run$profiles,
             doses = run$median[["doses"]], by_hand = run$median[["by_hand"]],
             mem_doses = run$mem[["doses"]], mem_by_hand = run$mem[["by_hand"]],
             max_difference = run$max_difference)
}))
timeline$ratio <- timeline$doses / timeline$by_hand
timeline_split <- timeline_runs[[length(timeline_runs)]]$split
timeline_split_n <- timeline_runs[[length(timeline_runs)]]$n
