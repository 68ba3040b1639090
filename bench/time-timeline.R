# Times nca() on a multiple-dose study in a session of its own: (a) the
# samples cut by `doses =`, (b) the same samples split by hand beforehand
# (built once, outside the timing). Checks that the two agree, and says
# where the time of (a) goes.
#
# Usage: Rscript bench/time-timeline.R N ITERATIONS OUTPUT.rds
args <- commandArgs(trailingOnly = TRUE)
n <- as.numeric(args[[1]])
iterations <- as.integer(args[[2]])
suppressPackageStartupMessages({
  library(quenfold)
  library(bench)
})
source("bench/simulate.R")
study <- simulate_timeline(n)
samples <- study$samples
doses <- study$doses
by_hand <- hand_split_timeline(samples, doses)

run_doses <- function() {
  nca(samples, by = "subject", doses = doses, dose = "AMT", tau = 24)
}
run_by_hand <- function() {
  nca(by_hand, by = c("subject", "dose_number"), dose = "AMT",
      dose_time = "dosed", tau = 24, steady_state = "steady")
}

# Agreement, before timing. The extrapolations to infinity of a dose that
# another dose follows are NA with `doses =` (the next dose interrupts the
# curve): they are compared as NA, as are the flags that judge them.
fit <- run_doses()
expected <- run_by_hand()
stopifnot(identical(fit$subject, expected$subject),
          identical(fit$dose_number, expected$dose_number),
          identical(fit$n_obs, expected$n_obs))
interrupted <- fit$dose_number < max(fit$dose_number)
needs <- function(code) quenfold:::parameter_needs(code)
codes <- intersect(setdiff(nca_parameters()$PPTESTCD, "LAMZMTD"), names(fit))
worst <- 0
worst_code <- NA_character_
for (code in codes) {
  ours <- fit[[code]]
  theirs <- expected[[code]]
  if (!is.numeric(ours)) next
  if ("uninterrupted" %in% needs(code)) theirs[interrupted] <- NA
  if (!identical(is.na(ours), is.na(theirs))) {
    stop("`", code, "` is missing in different profiles")
  }
  known <- !is.na(ours)
  scale <- pmax(abs(theirs[known]), .Machine$double.xmin)
  difference <- max(c(0, abs(ours[known] - theirs[known]) / scale))
  if (difference > worst) {
    worst <- difference
    worst_code <- code
  }
}
rm(fit, expected)

# R's heap grows over the first runs: one of each before timing.
invisible(run_doses())
invisible(run_by_hand())
timing <- bench::mark(doses = run_doses(), by_hand = run_by_hand(),
                      iterations = iterations, check = FALSE, memory = FALSE,
                      filter_gc = FALSE)
memory <- c(doses = as.numeric(bench::bench_memory(run_doses())$mem_alloc),
            by_hand = as.numeric(bench::bench_memory(run_by_hand())$mem_alloc))

# Where the time of (a) goes: a sampling profile of a few runs, each step's
# time with what it calls.
steps <- c(`cutting by the doses` = "apply_timeline",
           `of it: subjects and times` = "timeline_axes",
           `of it: dose events` = "dose_events",
           `of it: samples to doses` = "assign_samples",
           `of it: the profiles' data` = "timeline_data",
           `samples sorted, dosing read` = "prepare_study",
           `compiled pass` = "analyse_study",
           `table and reasons` = "nca_table")
profile_steps <- function(run) {
  file <- tempfile(fileext = ".out")
  utils::Rprof(file, interval = 0.005)
  for (i in seq_len(iterations)) run()
  utils::Rprof(NULL)
  total <- utils::summaryRprof(file)$by.total
  all <- total["\"run_nca\"", "total.time"]
  at <- paste0("\"", steps, "\"")
  seconds <- numeric(length(at))
  seen <- at %in% rownames(total)
  seconds[seen] <- total[at[seen], "total.time"]
  data.frame(step = names(steps), routine = unname(steps),
             seconds = seconds / iterations, share = seconds / all)
}
split_doses <- profile_steps(run_doses)
split_by_hand <- profile_steps(run_by_hand)

saveRDS(list(
  n = n, samples = nrow(samples), profiles = nrow(doses),
  by_hand_rows = nrow(by_hand),
  median = c(doses = as.numeric(timing$median[1]),
             by_hand = as.numeric(timing$median[2])),
  mem = memory, max_difference = worst, max_difference_code = worst_code,
  split = data.frame(step = split_doses$step,
                     routine = split_doses$routine, doses = split_doses$seconds,
                     share = split_doses$share, by_hand = split_by_hand$seconds)
), args[[3]])
