# Writes results.md and population.png into BENCH_OUT from the measurements.

format_time <- function(s) {
  ifelse(is.na(s), "-", ifelse(s < 1e-3, sprintf("%.1f µs", s * 1e6),
                               ifelse(s < 1, sprintf("%.1f ms", s * 1e3),
                                      sprintf("%.2f s", s))))
}
format_bytes <- function(b) {
  ifelse(is.na(b), "-", ifelse(b < 2^20, sprintf("%.1f KB", b / 2^10),
                               sprintf("%.1f MB", b / 2^20)))
}

format_ratio <- function(r) {
  ifelse(is.na(r), "-", ifelse(r < 10, sprintf("%.1f×", r),
                               paste0(formatC(r, format = "d", big.mark = ","), "×")))
}
# Median (min–max) over the rounds.
format_spread <- function(mid, lo, hi, f) {
  ifelse(is.na(mid), "-", ifelse(lo == hi, f(mid), sprintf("%s (%s–%s)", f(mid), f(lo), f(hi))))
}
ours <- population[population$tool == "quenfold", ]
population$per_subject <- population$median / population$n
median_at <- function(n) ours$median[ours$n == n]
ratio_at <- function(tool, n) {
  row <- population[population$tool == tool & population$n == n, ]
  if (nrow(row) == 0 || is.na(row$ratio)) return("-")
  format_spread(row$ratio, row$ratio_min, row$ratio_max, format_ratio)
}
sizes_with_peers <- sort(unique(population$n[population$tool != "quenfold" & !is.na(population$median)]))

versions <- vapply(c("quenfold", "NonCompart", "PKNCA"), function(p) {
  as.character(utils::packageVersion(p))
}, "")
peer_rounds <- unique(population$rounds[population$tool != "quenfold" & population$rounds > 0])
md <- c(
  "# Benchmarks",
  "",
  sprintf("Machine: %s. Tools: %s.", machine,
          paste(names(versions), versions, collapse = ", ")),
  "Reproduce with `make bench`.",
  "",
  "## Before and after the speed work",
  "",
  compare_section,
  "",
  "## Population NCA",
  "",
  paste("Simulated study, 16 samples per subject over 24 h, extravascular,",
        "linear up / log down, best-fit lambda_z, one thread. The three",
        "tools side by side in one session: each round runs each tool once",
        "(quenfold: the median of the calls that fill 0.2 s), the order",
        "rotating, a peer's run stopped after", Sys.getenv("BENCH_PEER_LIMIT"),
        "s. Time / quenfold is each round's ratio. Sizes the peers do not",
        "run are quenfold alone, in sessions of their own (10 runs, 3 at",
        "1,000,000). Median (min–max)."),
  "",
  "| tool | N | rounds | time | per subject | memory allocated | time / quenfold | note |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |", population$tool,
          comma(population$n), ifelse(population$rounds == 0, "-", population$rounds),
          format_spread(population$median, population$min, population$max, format_time),
          format_time(population$per_subject),
          format_bytes(population$mem),
          ifelse(population$tool == "quenfold", "1×",
                 format_spread(population$ratio, population$ratio_min,
                               population$ratio_max, format_ratio)),
          population$note),
  "",
  if (length(ours$n) > 1 && all(c(1e5, 1e6) %in% ours$n))
    sprintf("N = 1,000,000 costs %.1f× N = 100,000.", median_at(1e6) / median_at(1e5)),
  if (1000 %in% sizes_with_peers)
    sprintf("At N = 1,000, NonCompart takes %s quenfold's time and PKNCA %s (median, and the rounds' spread).",
            ratio_at("NonCompart", 1000), ratio_at("PKNCA", 1000)),
  "",
  "Agreement with quenfold before timing (largest relative difference over all subjects):",
  "",
  "| tool | N | AUCLST | AUCIFO | LAMZ |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s | %.1e | %.1e | %.1e |", agreement$tool,
          format(agreement$n, big.mark = ","), agreement$AUCLST,
          agreement$AUCIFO, agreement$LAMZ),
  "",
  sprintf(paste("One profile of 10^5 samples: %s. Peak memory, the",
                "one-profile call and steady state against single dose are",
                "in the before/after table above."),
          format_time(dense_cost)),
  "",
  "## Multiple-dose timeline",
  "",
  paste("Simulated study, 7 daily doses (tau = 24 h) per subject, the same",
        "one-compartment model with every dose summed: each interval sampled",
        "at its dose time (the trough of the dose before), 0.25 to 16 h after",
        "and at the next dose time, 16 samples per interval, 106 per subject.",
        "(a) `nca(samples, by = \"subject\", doses = doses, dose = \"AMT\",",
        "tau = 24)`; (b) `nca()` on the same samples split by hand into one",
        "profile per dose, the sample at a dose time copied into the interval",
        "it ends (`by = c(\"subject\", \"dose_number\")`, `dose_time` and",
        "`steady_state` columns), built once outside the timing. Median of 5",
        "runs (3 at N = 100,000), each size in a session of its own."),
  "",
  "| N | samples | profiles | (a) doses = | (b) split by hand | (a) / (b) | memory (a) | memory (b) | largest relative difference |",
  "|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %.2f× | %s | %s | %.1e |",
          format(timeline$n, big.mark = ",", scientific = FALSE),
          format(timeline$samples, big.mark = ",", scientific = FALSE),
          format(timeline$profiles, big.mark = ",", scientific = FALSE),
          format_time(timeline$doses), format_time(timeline$by_hand),
          timeline$ratio, format_bytes(timeline$mem_doses),
          format_bytes(timeline$mem_by_hand), timeline$max_difference),
  "",
  paste("The largest relative difference is over every parameter of every",
        "profile; the extrapolations to infinity of a dose that another dose",
        "follows, NA with `doses =`, are compared as NA."),
  "",
  sprintf(paste("Where the time goes at N = %s (sampling profile, seconds per",
                "run of each step with what it calls):"),
          format(timeline_split_n, big.mark = ",", scientific = FALSE)),
  "",
  "| step | function | (a) doses = | share of (a) | (b) split by hand |",
  "|---|---|---|---|---|",
  sprintf("| %s | `%s` | %s | %.0f%% | %s |", timeline_split$step,
          timeline_split$routine, format_time(timeline_split$doses),
          100 * timeline_split$share,
          ifelse(timeline_split$by_hand == 0, "-",
                 format_time(timeline_split$by_hand))),
  "",
  "## Compiled routines, 16-sample profile",
  "",
  "| routine | median per call | ratio to qf_seg_auc |",
  "|---|---|---|",
  sprintf("| `%s` | %.2f µs | %.2f |", kernels$routine, kernels$median_us,
          kernels$ratio),
  "",
  "## exposure() on large unsorted profiles",
  "",
  "| samples | tool | median time | per sample | memory allocated |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %.1f ns | %s |",
          format(exposure_scaling$n, big.mark = ",", scientific = FALSE),
          exposure_scaling$tool, format_time(exposure_scaling$median_s),
          exposure_scaling$ns_per_sample, format_bytes(exposure_scaling$mem)),
  "",
  "## All cores against one, N = 100,000",
  "",
  "| cores | median time | speed-up |",
  "|---|---|---|",
  sprintf("| %d | %s | %.1f× |", as.integer(scaling$cores),
          format_time(scaling$median_s), scaling$speed_up)
)
writeLines(md, file.path(output, "results.md"))
writeLines(md)

# The README's table, from the same figures: `make bench RECORD=1` puts it
# between the README's bench markers (tools/record-bench.R).
readme_cell <- function(tool, n) {
  row <- population[population$tool == tool & population$n == n, ]
  if (nrow(row) == 0 || is.na(row$median)) {
    note <- if (nrow(row) == 0) "" else row$note
    return(if (grepl("^skipped", note)) sub("^skipped: one run would take ", "skipped (", paste0(note, ")"))
           else "not run")
  }
  time <- format_time(row$median)
  if (tool == "quenfold") return(time)
  bare <- function(r) sub("×$", "", format_ratio(r))
  sprintf("%s (%s; %s–%s×)", time, format_ratio(row$ratio), bare(row$ratio_min),
          bare(row$ratio_max))
}
readme <- c(
  sprintf("| subjects | quenfold %s | NonCompart %s | PKNCA %s |",
          versions[["quenfold"]], versions[["NonCompart"]], versions[["PKNCA"]]),
  "|---|---|---|---|",
  vapply(sort(unique(population$n)), function(n) {
    sprintf("| %s | %s | %s | %s |", comma(n), readme_cell("quenfold", n),
            readme_cell("NonCompart", n), readme_cell("PKNCA", n))
  }, ""),
  "",
  sprintf(paste("Medians of %s rounds side by side in one session, a peer's",
                "time with its ratio to quenfold's in the same round (median,",
                "min–max of the rounds' ratios). Against the version before the speed",
                "work (bench/results.md says how):"),
          paste(unique(range(peer_rounds)), collapse = " to ")),
  "",
  compare_markdown
)
writeLines(readme, file.path(output, "readme.md"))

grDevices::png(file.path(output, "population.png"), width = 900, height = 650, res = 110)
timed <- population[!is.na(population$median), ]
colours <- c(quenfold = "firebrick", NonCompart = "steelblue",
             PKNCA = "darkgreen")
graphics::plot(timed$n, timed$median, log = "xy", type = "n",
               xlab = "subjects (N)", ylab = "median time (s)",
               main = "Population NCA, 16 samples per subject")
for (tool in names(colours)) {
  rows <- timed[timed$tool == tool, ]
  graphics::lines(rows$n, rows$median, type = "b", pch = 19,
                  col = colours[[tool]], lwd = 2)
}
graphics::legend("topleft", legend = names(colours), col = colours, lwd = 2,
                 pch = 19, bty = "n")
invisible(grDevices::dev.off())
