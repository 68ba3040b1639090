# How soon nca() stops after Ctrl-C within one dense profile: a child R
# process analyses a single profile of SAMPLES samples, is sent SIGINT
# DELAY seconds after the analysis starts, and tells when its interrupt
# arrived. The time from the signal to the interrupt is the latency; the
# analysis run to its end, without a signal, is timed too.
#
# Usage: Rscript bench/interrupt.R [SAMPLES] [DELAY] [ROUNDS] [THREADS]
# (defaults 5e7, 1, 3, 1). Not a test: it takes about a minute.
args <- commandArgs(trailingOnly = TRUE)
arg <- function(i, default) if (length(args) >= i) as.numeric(args[[i]]) else default
samples <- arg(1, 5e7)
delay <- arg(2, 1)
rounds <- arg(3, 3)
threads <- arg(4, 1)

# The child: the profile is made before the clock starts, and the child
# says when the analysis begins (`started`) and when it ended or was
# interrupted (`stopped`), on the clock both processes share.
child_code <- function(samples, threads, files) {
  c("suppressPackageStartupMessages(library(quenfold))",
    sprintf("t <- seq(0, 1000, length.out = %.0f)", samples),
    "d <- data.frame(time = t, conc = 10 * exp(-0.01 * t) * (1 + 0.05 * sin(t)))",
    sprintf("writeLines(format(Sys.getpid()), '%s')", files$pid),
    sprintf("writeLines(format(unclass(Sys.time()), digits = 15), '%s')",
            files$started),
    # One thread is the default, so that a version without threads is
    # measured the same way.
    sprintf(paste("outcome <- tryCatch({nca(d%s); 'finished'},",
                  "interrupt = function(e) 'interrupted')"),
            if (threads == 1) "" else sprintf(", threads = %d", as.integer(threads))),
    sprintf("saveRDS(list(outcome = outcome, stopped = unclass(Sys.time())), '%s')",
            files$result))
}

wait_for <- function(path, limit = 600) {
  waited <- 0
  while (!file.exists(path) || file.size(path) == 0) {
    Sys.sleep(0.01)
    waited <- waited + 0.01
    if (waited > limit) stop("the child never wrote ", path)
  }
  # A file seen but not yet written in full is read again.
  Sys.sleep(0.05)
}

# One child run; with `signal`, SIGINT `delay` s after the analysis starts.
run_child <- function(signal) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  files <- list(pid = file.path(dir, "pid"), started = file.path(dir, "started"),
                result = file.path(dir, "result.rds"))
  script <- file.path(dir, "child.R")
  writeLines(child_code(samples, threads, files), script)
  system2(file.path(R.home("bin"), "Rscript"), script, wait = FALSE)
  wait_for(files$started)
  started <- as.numeric(readLines(files$started))
  sent <- NA_real_
  if (signal) {
    Sys.sleep(max(0, started + delay - unclass(Sys.time())))
    sent <- unclass(Sys.time())
    tools::pskill(as.integer(readLines(files$pid)), tools::SIGINT)
  }
  wait_for(files$result)
  result <- readRDS(files$result)
  unlink(dir, recursive = TRUE)
  data.frame(outcome = result$outcome, run_s = result$stopped - started,
             latency_s = result$stopped - sent)
}

runs <- do.call(rbind, lapply(seq_len(rounds), function(i) {
  rbind(cbind(round = i, run_child(signal = FALSE)),
        cbind(round = i, run_child(signal = TRUE)))
}))
cat(sprintf("One profile of %s samples, threads = %d, SIGINT %.1f s after the start:\n\n",
            format(samples, big.mark = ",", scientific = FALSE), as.integer(threads), delay))
print(runs, row.names = FALSE, digits = 3)
whole <- runs$run_s[runs$outcome == "finished"]
latency <- runs$latency_s[runs$outcome == "interrupted"]
cat(sprintf("\nrun to the end: median %.2f s (%.2f to %.2f)\n", stats::median(whole),
            min(whole), max(whole)))
if (length(latency) > 0) {
  cat(sprintf("signal to interrupt: median %.3f s (%.3f to %.3f), %d of %d runs interrupted\n",
              stats::median(latency), min(latency), max(latency), length(latency),
              sum(!is.na(runs$latency_s))))
}
