# The methods read after nca(), against the nca() call that made the
# result: print(), as_pp(), as_adpp(), lambda_z_points() and summary() on
# 16-sample oral profiles (bench/simulate.R). Each round times nca() and
# then every method once, side by side, so that a slow moment of the machine
# weighs on both; the garbage of one call is collected before the next is
# timed. Prints the medians over the rounds, each method's median ratio to
# nca() with the spread of the rounds' ratios, and the target it is held to;
# print() is also timed on a result of 10 times as many profiles.
#
# Usage: R_LIBS=<library with quenfold> Rscript bench/methods.R [profiles] [rounds]
#        (bench/run.R runs it in a session of its own and keeps what it prints)
# With BENCH_METHODS_RDS set, the rounds' times are also saved there, for the
# before/after comparison (bench/compare.R runs it with either version).
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")
local({
  args <- commandArgs(trailingOnly = TRUE)
  n <- if (length(args) > 0) as.numeric(args[[1]]) else 1e5
  rounds <- if (length(args) > 1) as.integer(args[[2]]) else 5L
  units <- nca_units(time = "h", conc = "ng/mL", dose = "mg",
                     preferred = c(AUCIFO = "h*ug/mL", clearance = "mL/min"))
  make_data <- function(profiles) {
    d <- simulate_study(profiles)
    d$USUBJID <- sprintf("S-%07d", d$subject)
    d$subject <- NULL
    d
  }
  study <- make_data(n)
  run_nca <- function(data) nca(data, by = "USUBJID", dose = 100, units = units)
  quiet_print <- function(fit) utils::capture.output(print(fit))
  fit <- run_nca(study)
  methods <- list(
    `print()` = function() quiet_print(fit),
    `as_pp()` = function() as_pp(fit, studyid = "BENCH"),
    `as_adpp()` = function() as_adpp(fit, studyid = "BENCH"),
    `lambda_z_points()` = function() lambda_z_points(fit),
    `summary()` = function() summary(fit)
  )
  # A first call of each, untimed, loads what the later ones find ready.
  for (method in methods) invisible(method())
  timed <- t(vapply(seq_len(rounds), function(i) {
    c(`nca()` = elapsed(run_nca(study)),
      vapply(methods, function(method) elapsed(method()), 0))
  }, numeric(length(methods) + 1L)))
  colnames(timed) <- c("nca()", names(methods))
  big <- run_nca(make_data(10 * n))
  big_print <- vapply(seq_len(rounds), function(i) elapsed(quiet_print(big)), 0)

  # Targets as ratios to nca(); print() has a time of its own.
  targets <- c(`as_pp()` = 2, `as_adpp()` = 2, `lambda_z_points()` = 1,
               `summary()` = 0.5)
  print_target <- 0.020
  line <- function(name) {
    ratio <- timed[, name] / timed[, "nca()"]
    target <- if (name == "print()") sprintf("target at most %.0f ms", print_target * 1e3)
      else sprintf("target at most %g", targets[[name]])
    met <- if (name == "print()") stats::median(timed[, name]) <= print_target
      else stats::median(ratio) <= targets[[name]]
    sprintf("| %s | %.3f s | %.3f (%.3f to %.3f) | %s | %s |", name,
            stats::median(timed[, name]), stats::median(ratio), min(ratio),
            max(ratio), target, if (met) "met" else "NOT met")
  }
  lines <- c(
    sprintf(paste("%s profiles of 16 samples; nca() takes %.2f s (median of",
                  "%d rounds, %.2f to %.2f s). Each method's median time and",
                  "its ratio to nca() in the same round (median, and the",
                  "rounds' spread):"),
            format(n, big.mark = ",", scientific = FALSE),
            stats::median(timed[, "nca()"]), rounds, min(timed[, "nca()"]),
            max(timed[, "nca()"])),
    "",
    "| method | time | ratio to nca() | target | |",
    "| --- | --- | --- | --- | --- |",
    vapply(names(methods), line, ""),
    "",
    sprintf(paste("print() of a result of %s profiles: %.1f ms (median of %d,",
                  "%.1f to %.1f ms; target at most %.0f ms)."),
            format(10 * n, big.mark = ",", scientific = FALSE),
            1e3 * stats::median(big_print), rounds, 1e3 * min(big_print),
            1e3 * max(big_print), print_target * 1e3)
  )
  cat(lines, sep = "\n")
  saved <- Sys.getenv("BENCH_METHODS_RDS")
  if (nzchar(saved)) saveRDS(list(n = n, timed = timed, big_print = big_print), saved)
})
