# What the benchmarks measure inside one R session that has quenfold loaded
# (any version of it: the before/after comparison loads an earlier one).
# Sourced by every script that times or weighs nca().
if (!exists("simulate_study")) source("bench/simulate.R")

# Seconds of wall clock; the garbage of the call before is collected first,
# not during the timing. Sys.time() reads microseconds, proc.time() only
# milliseconds.
elapsed <- function(expr) {
  gc(FALSE)
  started <- Sys.time()
  force(expr)
  as.numeric(Sys.time() - started, units = "secs")
}

# Versions before the threaded pass have no `threads` argument.
has_threads <- "threads" %in% names(formals(quenfold::nca))

run_nca <- function(d, threads = 1, ...) {
  if (has_threads) quenfold::nca(d, by = "subject", dose = 100, threads = threads, ...)
  else quenfold::nca(d, by = "subject", dose = 100, ...)
}

# The fixed cost of a call: the mean of `calls` calls on one 16-sample
# profile, after calls enough to load everything the timed ones use.
one_profile_seconds <- function(calls) {
  one <- simulate_study(1)
  for (i in seq_len(200)) invisible(run_nca(one))
  seconds <- elapsed(for (i in seq_len(calls)) run_nca(one))
  seconds / calls
}

# The simulated study of `n` profiles, its rows shuffled if asked.
memory_input <- function(n, shuffled) {
  d <- simulate_study(n)
  if (!shuffled) return(d)
  set.seed(1)
  d <- d[sample.int(nrow(d)), ]
  rownames(d) <- NULL
  d
}

# Resident memory of this process and its peak since the last reset, in
# bytes (Linux: writing 5 to clear_refs resets the peak to what is resident).
status_bytes <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
reset_resident_peak <- function() {
  tryCatch({
    writeLines("5", "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

# The peak of one nca() call on `input` above what was in use before, in
# bytes: R's heap misses what compiled code allocates, the process's
# resident peak misses freed heap that R reuses, so the larger of the two.
peak_of <- function(input) {
  # A first call on a few profiles loads what the measured one finds ready.
  invisible(run_nca(input[input$subject <= 2, ]))
  heap_used <- function() sum(gc()[, "max used"] * c(56, 8))
  invisible(gc(reset = TRUE))
  heap_before <- heap_used()
  resident_before <- status_bytes("VmRSS")
  can_reset <- reset_resident_peak()
  invisible(run_nca(input))
  heap <- heap_used() - heap_before
  resident <- if (can_reset) status_bytes("VmHWM") - resident_before else NA
  list(input = as.numeric(utils::object.size(input)), heap = heap,
       rss = resident, peak = max(heap, resident, na.rm = TRUE))
}

# The compiled pass of nca(d) on its own, as nca() hands it the study: a
# function of the thread count and the kind of analysis ("single", or
# "steady" for the same samples at steady state with tau 24 h).
pass_runner <- function(d) {
  ns <- asNamespace("quenfold")
  settings <- attr(quenfold::nca(d[d$subject == 1, ], by = "subject", dose = 100), "nca")
  study <- ns$prepare_study(d, settings)
  inputs <- ns$record_pass_inputs(study$record)
  single <- ns$study_pass_settings(settings, study$record, inputs)
  steady <- single
  steady$tau <- 24
  steady$steady_state <- 1
  kinds <- list(single = single, steady = steady)
  function(threads = 1, kind = "single") {
    pass_settings <- kinds[[kind]]
    pass_settings$threads <- as.integer(threads)
    ns$nca_study(inputs$time, inputs$conc, inputs$offsets, pass_settings)
  }
}
