# The version before this round of speed work against this one, side by
# side: each round measures both versions in processes of their own
# (bench/versions.R), then bench/methods.R runs once with each. Sourced by
# bench/run.R, which writes `compare_section` into results.md and
# `compare_markdown` (its table) into the README.
#
# BENCH_BASELINE_LIB: a library holding the earlier version (see
# tools/install-baseline.sh; a file MISSING there says why it could not be
# had). The version this session loads is the later one.
if (!exists("bench_rounds")) source("bench/config.R")
source("bench/versions.R")

baseline_lib <- Sys.getenv("BENCH_BASELINE_LIB")
baseline_missing <- if (!nzchar(baseline_lib)) {
  "BENCH_BASELINE_LIB is not set"
} else if (file.exists(file.path(baseline_lib, "MISSING"))) {
  readLines(file.path(baseline_lib, "MISSING"))[[1]]
} else if (!dir.exists(file.path(baseline_lib, "quenfold"))) {
  paste("no quenfold installed in", basename(baseline_lib))
} else NULL
baseline_commit <- if (is.null(baseline_missing) &&
                       file.exists(file.path(baseline_lib, "COMMIT"))) {
  substr(readLines(file.path(baseline_lib, "COMMIT"))[[1]], 1, 7)
} else Sys.getenv("BENCH_BASELINE", "the baseline")

# The versions compared: the earlier one's library, and "" for the one R
# finds (this version). Without the earlier one, this version alone is
# measured, so that its figures are still reported.
compared_libraries <- c(before = if (is.null(baseline_missing)) baseline_lib, after = "")

# bench/methods.R with one version: its rounds' times, and the section it
# prints (results.md shows this version's).
run_methods <- function(library) {
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  section <- system2("Rscript", c("bench/methods.R", Sys.getenv("BENCH_METHODS_N"),
                                  bench_rounds),
                     env = c(version_env(library), paste0("BENCH_METHODS_RDS=", out)),
                     stdout = TRUE)
  if (!is.null(attr(section, "status"))) {
    stop("bench/methods.R failed with ", library_label(library))
  }
  c(readRDS(out), list(section = section))
}

size_label <- function(n) {
  k <- log10(n)
  if (n >= 1e4 && abs(k - round(k)) < 1e-9) sprintf("10^%d", round(k))
  else format(n, big.mark = ",", scientific = FALSE)
}

compare_versions <- function() {
  rounds <- alternate_versions(compared_libraries, bench_rounds, function(library) {
    list(timing = measure_version(library, "timing"),
         memory = lapply(c(sorted = "sorted", shuffled = "shuffled"), function(order) {
           measure_version(library, "memory", c(order, Sys.getenv("BENCH_MEMORY_N")))
         }))
  })
  message("before/after: ", bench_rounds, " rounds done")
  runs <- lapply(c(timing = "timing", memory = "memory"), function(part) {
    lapply(rounds, function(version) lapply(version, `[[`, part))
  })
  runs$methods <- lapply(compared_libraries, run_methods)
  runs
}

# One row per metric: each version's values over the rounds (paired by
# round), the after value judged against its target.
compare_rows <- function(runs) {
  sizes <- bench_env_numbers("BENCH_COMPARE_SIZES")
  small <- min(sizes)
  large <- max(sizes)
  cores <- parallel::detectCores()
  nca_time <- function(which, n, threads) {
    vapply(runs$timing[[which]], function(t) {
      s <- t$nca$seconds[t$nca$n == n & t$nca$threads == threads]
      if (length(s) == 0) NA_real_ else s
    }, 0)
  }
  rows <- list()
  add <- function(metric, before, after, unit, target = "-", met = NA,
                  ratio = before / after) {
    rows[[length(rows) + 1]] <<- list(metric = metric, before = before,
                                      after = after, unit = unit, ratio = ratio,
                                      target = target, met = met)
  }
  faster <- function(ratio, at_least) !anyNA(ratio) && stats::median(ratio) >= at_least
  for (n in sizes) {
    b <- nca_time("before", n, 1)
    a <- nca_time("after", n, 1)
    target <- if (n == large) "≥ 2.5× faster" else "-"
    add(sprintf("nca(), %s profiles, one thread", size_label(n)), b, a, "s",
        target, if (n == large) faster(b / a, 2.5) else NA)
  }
  if (length(sizes) > 1) {
    growth <- function(which) nca_time(which, large, 1) / nca_time(which, small, 1)
    g <- growth("after")
    add(sprintf("growth %s → %s profiles, one thread", size_label(small), size_label(large)),
        growth("before"), g, "x", "≤ 11×", !anyNA(g) && stats::median(g) <= 11)
  }
  for (threads in unique(c(4, cores))) {
    for (n in sizes) {
      b <- nca_time("before", n, 1)
      a <- nca_time("after", n, threads)
      label <- if (threads == cores) sprintf("all %d cores", cores) else sprintf("%d threads", threads)
      target <- if (n == large) "≥ 5× faster (4+ cores)" else "-"
      met <- if (n != large) NA else if (cores < 4) FALSE else faster(b / a, 5)
      add(sprintf("nca(), %s profiles, %s (before: one thread)", size_label(n), label),
          b, a, "s", target, met)
    }
  }
  for (order in c("sorted", "shuffled")) {
    ratio_of <- function(which) {
      vapply(runs$memory[[which]], function(m) m[[order]]$peak / m[[order]]$input, 0)
    }
    a <- ratio_of("after")
    limit <- if (order == "sorted") 1.5 else 2.5
    add(sprintf("peak memory / input, %s input, %s profiles", order,
                size_label(as.numeric(Sys.getenv("BENCH_MEMORY_N")))),
        ratio_of("before"), a, "x", sprintf("≤ %g×", limit),
        stats::median(a) <= limit)
  }
  one <- function(which) vapply(runs$timing[[which]], function(t) t$one_profile_s, 0)
  a <- one("after")
  add("nca(), one profile", one("before"), a, "us", "≤ 100 µs", stats::median(a) <= 100e-6)
  steady <- function(which) {
    vapply(runs$timing[[which]], function(t) t$steady_s / t$single_s, 0)
  }
  a <- steady("after")
  add(sprintf("steady state / single dose, %s profiles",
              size_label(as.numeric(Sys.getenv("BENCH_STEADY_N")))),
      steady("before"), a, "x", "≤ 1.2×", stats::median(a) <= 1.2)
  m_n <- size_label(runs$methods$after$n)
  # Without the earlier version, its figures are empty.
  method_time <- function(which, name) {
    timed <- runs$methods[[which]]$timed
    if (is.null(timed)) numeric() else timed[, name]
  }
  a <- method_time("after", "print()")
  add(sprintf("print(), %s profiles", m_n), method_time("before", "print()"), a,
      "s", "≤ 20 ms", stats::median(a) <= 0.020)
  targets <- c(`as_pp()` = 2, `as_adpp()` = 2, `lambda_z_points()` = 1, `summary()` = 0.5)
  for (name in names(targets)) {
    relative <- function(which) method_time(which, name) / method_time(which, "nca()")
    a <- relative("after")
    add(sprintf("%s / the nca() that made it, %s profiles", name, m_n),
        relative("before"), a, "x", sprintf("≤ %g×", targets[[name]]),
        stats::median(a) <= targets[[name]])
  }
  rows
}

format_value <- function(x, unit) {
  if (is.na(x)) return("-")
  switch(unit,
         s = if (x < 1) sprintf("%.1f ms", x * 1e3) else sprintf("%.2f s", x),
         us = sprintf("%.0f µs", x * 1e6),
         x = sprintf("%.2f×", x))
}
spread <- function(x, unit) {
  if (all(is.na(x))) return("-")
  sprintf("%s (%s–%s)", format_value(stats::median(x, na.rm = TRUE), unit),
          format_value(min(x, na.rm = TRUE), unit), format_value(max(x, na.rm = TRUE), unit))
}

compare_runs <- compare_versions()
compare_table <- do.call(rbind, lapply(compare_rows(compare_runs), function(r) {
  data.frame(metric = r$metric, before = spread(r$before, r$unit),
             after = spread(r$after, r$unit),
             ratio = if (all(is.na(r$ratio))) "-" else
               sprintf("%.2f (%.2f–%.2f)", stats::median(r$ratio, na.rm = TRUE),
                       min(r$ratio, na.rm = TRUE), max(r$ratio, na.rm = TRUE)),
             target = r$target,
             met = if (is.na(r$met)) "" else if (r$met) "met" else "NOT met")
}))
compare_markdown <- c(
  "| metric | before | after | before / after | target | |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s |", compare_table$metric,
          compare_table$before, compare_table$after, compare_table$ratio,
          compare_table$target, compare_table$met))
compare_section <- c(
  if (is.null(baseline_missing)) {
    sprintf(paste("Before: commit %s, the last before this round of speed work;",
                  "after: this version. %d rounds, each running both versions",
                  "in sessions of their own, one after the other, the order",
                  "alternating; the methods in one session per version, %d",
                  "rounds each, their times relative to the nca() of the same",
                  "round. Median (min–max) over the rounds; before / after is",
                  "the ratio of each round's pair (above 1: the later version",
                  "is faster or smaller). %d cores; the threaded rows compare",
                  "the later version on that many threads with the earlier one,",
                  "which has one thread only. Peak memory is the larger of R's",
                  "heap and the process's resident peak above what was in use",
                  "before the call, against the input data frame."),
            baseline_commit, bench_rounds, bench_rounds, parallel::detectCores())
  } else {
    sprintf(paste("This version alone, %d rounds (median, min–max): the",
                  "version before this round of speed work (commit %s) could",
                  "not be installed, since %s."),
            bench_rounds, Sys.getenv("BENCH_BASELINE", "042dc25"), baseline_missing)
  },
  "",
  compare_markdown)
message(paste(compare_section, collapse = "\n"))
