# quenfold, NonCompart and PKNCA on the same simulated study, side by side
# in this session: at each size every round times each tool once, the
# order rotating from round to round, so that a slow spell of the machine
# weighs on all three alike. quenfold's own time in a round is the median
# of enough calls to fill about 0.2 s. Sizes beyond the peers' are timed
# for quenfold alone, each in a session of its own (bench/time-quenfold.R).
# Sourced by bench/run.R; leaves `population` (one row per tool and size:
# median, min and max over the rounds, and the ratio to quenfold of the
# same round) and `agreement`.
#
# BENCH_SIZES, BENCH_PEER_SIZES, BENCH_PEER_ROUNDS (rounds at up to 1,000
# subjects), BENCH_PEER_ROUNDS_LARGE (beyond), BENCH_PEER_LIMIT (seconds a
# peer's run may take; a size whose projected run is longer is skipped).
if (!exists("bench_rounds")) source("bench/config.R")
if (!exists("run_quenfold")) source("bench/peers.R")

peer_limit <- as.numeric(Sys.getenv("BENCH_PEER_LIMIT"))
peer_sizes <- bench_env_numbers("BENCH_PEER_SIZES")
population_sizes <- sort(unique(c(bench_env_numbers("BENCH_SIZES"), peer_sizes)))
tools <- list(quenfold = run_quenfold, NonCompart = run_noncompart, PKNCA = run_pknca)

# One call, NULL when it fails or runs past the limit.
timed_call <- function(fun, d, limit = Inf) {
  gc(FALSE)
  result <- NULL
  setTimeLimit(elapsed = limit, transient = TRUE)
  on.exit(setTimeLimit(elapsed = Inf))
  started <- bench::hires_time()
  tryCatch(result <- fun(d), error = function(e) NULL)
  seconds <- as.numeric(bench::hires_time() - started)
  setTimeLimit(elapsed = Inf)
  if (is.null(result)) NULL else list(result = result, seconds = seconds)
}

quenfold_round <- function(d, first) {
  reps <- max(1L, min(200L, ceiling(0.2 / max(first, 1e-4))))
  stats::median(vapply(seq_len(reps), function(i) timed_call(run_quenfold, d)$seconds, 0))
}

quenfold_own_session <- function(n, iterations) {
  out <- tempfile(fileext = ".rds")
  status <- system2("Rscript", c("bench/time-quenfold.R", format(n, scientific = FALSE),
                                 iterations, out))
  if (status != 0) stop("timing quenfold at N = ", n, " failed")
  readRDS(out)
}

population_rows <- list()
agreement_rows <- list()
add_population <- function(tool, n, times = NA, ratios = NA, mem = NA, note = "") {
  population_rows[[length(population_rows) + 1]] <<- data.frame(
    tool = tool, n = n, rounds = sum(!is.na(times)),
    median = stats::median(times), min = suppressWarnings(min(times)),
    max = suppressWarnings(max(times)), mem = mem,
    ratio = stats::median(ratios), ratio_min = suppressWarnings(min(ratios)),
    ratio_max = suppressWarnings(max(ratios)), note = note)
}
# The peers' packages are loaded, and every tool's first call made, on a
# study of two subjects: not inside the first timed round.
invisible(lapply(tools, function(fun) fun(simulate_study(2))))
last_median <- c(NonCompart = NA, PKNCA = NA)

for (n in population_sizes) {
  d <- simulate_study(n)
  ours <- run_quenfold(d)
  if (!n %in% peer_sizes) {
    timing <- quenfold_own_session(n, if (n >= 1e6) 3 else 10)
    add_population("quenfold", n, timing$times, 1, timing$mem)
    for (tool in c("NonCompart", "PKNCA")) add_population(tool, n, note = "not run (quenfold only)")
    message(sprintf("quenfold, N = %d: %.3f s", n, timing$median))
    next
  }
  # Which peers run at this size: PKNCA up to 1,000 subjects; a peer whose
  # run at this size would take past the limit (ten times its time at the
  # size before) is skipped.
  running <- c("quenfold")
  notes <- c(NonCompart = "", PKNCA = "")
  for (tool in c("NonCompart", "PKNCA")) {
    projected <- last_median[[tool]] * n / population_sizes[max(1, match(n, population_sizes) - 1)]
    if (tool == "PKNCA" && n > 1000) {
      notes[[tool]] <- "not run (NonCompart only beyond 1,000)"
    } else if (!is.na(projected) && projected > peer_limit) {
      notes[[tool]] <- sprintf("skipped: one run would take about %.0f s", projected)
    } else running <- c(running, tool)
  }
  rounds <- if (n > 1000) as.integer(Sys.getenv("BENCH_PEER_ROUNDS_LARGE"))
    else as.integer(Sys.getenv("BENCH_PEER_ROUNDS"))
  times <- matrix(NA_real_, rounds, 3, dimnames = list(NULL, names(tools)))
  first_quenfold <- timed_call(run_quenfold, d)$seconds
  for (round in seq_len(rounds)) {
    order <- running[(seq_along(running) + round - 2) %% length(running) + 1]
    for (tool in order) {
      if (tool == "quenfold") {
        times[round, tool] <- quenfold_round(d, first_quenfold)
        next
      }
      run <- timed_call(tools[[tool]], d, peer_limit)
      if (is.null(run)) {
        running <- setdiff(running, tool)
        notes[[tool]] <- sprintf("stopped after %.0f s", peer_limit)
        next
      }
      times[round, tool] <- run$seconds
      if (round == 1) {
        diffs <- max_relative_difference(ours, run$result)
        agreement_rows[[length(agreement_rows) + 1]] <- data.frame(
          tool = tool, n = n, AUCLST = diffs[["AUCLST"]],
          AUCIFO = diffs[["AUCIFO"]], LAMZ = diffs[["LAMZ"]])
      }
    }
    message(sprintf("N = %d, round %d of %d: %s", n, round, rounds,
                    paste(sprintf("%s %.3f s", names(tools), times[round, ]), collapse = ", ")))
  }
  # Memory allocated, measured on a run of its own: profiling slows a run
  # several-fold, so only where that stays short.
  for (tool in names(tools)) {
    t <- times[, tool]
    ok <- !all(is.na(t))
    mem <- if (ok && stats::median(t, na.rm = TRUE) < 60) {
      as.numeric(bench::bench_memory(tools[[tool]](d))$mem_alloc)
    } else NA
    if (tool != "quenfold") last_median[[tool]] <- if (ok) stats::median(t, na.rm = TRUE) else NA
    add_population(tool, n, if (ok) t[!is.na(t)] else NA,
                   if (ok) (t / times[, "quenfold"])[!is.na(t)] else NA,
                   mem, if (tool == "quenfold") "" else notes[[tool]])
  }
}
population <- do.call(rbind, population_rows)
agreement <- do.call(rbind, agreement_rows)
