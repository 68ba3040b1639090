# nca() on the simulated study (16 samples per profile) at 10^5 and 10^6
# profiles, split into the compiled pass and the R side around it (the whole
# call less the pass). With several libraries, their installations run side
# by side in alternating rounds.
#
# Usage: Rscript bench/scale.R [LIBRARY ...]
# (SCALE_SIZES, default "100000,1000000"; SCALE_ROUNDS, default 5.)
# Prints, per library and size, the median [min, max] seconds of the whole
# call, the pass and the R side, and the growth of the whole call from the
# smallest size to the largest.
source("bench/sessions.R")
sizes <- as.numeric(strsplit(Sys.getenv("SCALE_SIZES", "100000,1000000"), ",")[[1]])
rounds <- as.integer(Sys.getenv("SCALE_ROUNDS", "5"))
libraries <- bench_libraries()

# In each session: the study of `n` profiles, and timers of the whole call
# and of the pass alone, as nca() hands it the study.
setup_size <- function(n) {
  d <<- simulate_study(n)
  ns <- asNamespace("quenfold")
  settings <- attr(nca(d[d$subject == 1, ], by = "subject", dose = 100), "nca")
  study <- ns$prepare_study(d, settings)
  inputs <<- ns$record_pass_inputs(study$record)
  pass_settings <<- ns$study_pass_settings(settings, study$record, inputs)
  # R's heap grows over the first runs: warm up.
  for (i in 1:2) invisible(nca(d, by = "subject", dose = 100))
  invisible()
}

measure <- function() {
  elapsed <- function(expr) {
    gc(FALSE)
    started <- proc.time()[["elapsed"]]
    force(expr)
    proc.time()[["elapsed"]] - started
  }
  ns <- asNamespace("quenfold")
  total <- elapsed(nca(d, by = "subject", dose = 100))
  pass <- elapsed(ns$nca_study(inputs$time, inputs$conc, inputs$offsets,
                               pass_settings))
  c(total = total, pass = pass, r_side = total - pass)
}

results <- do.call(rbind, lapply(sizes, function(n) {
  sessions <- start_sessions(libraries, setup_size, list(n = n))
  on.exit(lapply(sessions, function(s) s$close()))
  cbind(n = n, alternate(sessions, libraries, rounds, measure))
}))

cat(sprintf("nca() on %s rounds, seconds: median [min, max]\n", rounds))
for (library in libraries) {
  for (n in sizes) {
    r <- results[results$library == library & results$n == n, ]
    cat(sprintf("%-28s n = %-8s total %-24s pass %-24s R side %s\n",
                if (nzchar(library)) library else "(default library)",
                format(n, scientific = FALSE), spread(r$total), spread(r$pass),
                spread(r$r_side)))
  }
  if (length(sizes) > 1) {
    low <- results[results$library == library & results$n == min(sizes), ]
    high <- results[results$library == library & results$n == max(sizes), ]
    cat(sprintf("%-28s growth of the whole call from %s to %s: %.1fx\n", "",
                format(min(sizes), scientific = FALSE),
                format(max(sizes), scientific = FALSE),
                stats::median(high$total) / stats::median(low$total)))
  }
}
