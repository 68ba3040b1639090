# The compiled pass of two installations must agree to the bit: this builds
# varied studies (every BLQ rule at every position, routes, steady state,
# carried troughs, partial windows, chosen terminal phases, weightings,
# methods, odd profiles), runs the pass and the sample fates of the installed
# package on them and saves everything; a second call compares two such
# files with identical().
#
# Usage:
#   R_LIBS=<library> Rscript bench/pass-identity.R save <file.rds>
#   Rscript bench/pass-identity.R compare <old.rds> <new.rds>
args <- commandArgs(trailingOnly = TRUE)

# Settings of the pass by the names it reads, codes read from its contract.
base_settings <- function(codes) {
  rule <- function(action) as.double(c(codes$blq_actions[[action]], 0))
  list(
    method = codes$auc_methods[["lin_up_log_down"]],
    route = codes$routes[["extravascular"]], duration = 0, dose_time = 0,
    tau = NA_real_, steady_state = 0, after_earlier_dose = 0,
    exclude_cmax = NA, points_chosen = 0, start_after = -Inf,
    min_points = 3L, range_start = NA_real_, range_end = NA_real_,
    max_points = NA_integer_, tolerance = 1e-4,
    weighting = codes$weightings[["none"]], partial_start = numeric(0),
    partial_end = numeric(0), end_tolerance = 0, blq_leading = rule("zero"),
    blq_inner = rule("drop"), blq_trailing = rule("zero"), blq = logical(0),
    lloq = numeric(0), lz_exclude = logical(0), lz_include = logical(0),
    threads = 1L, unread_figures = character(0)
  )
}

# n_profiles random profiles: sizes 0 to 20 (a few of 1), times rising from
# before the dose, concentrations with zeros, ties and a falling tail.
random_samples <- function(n_profiles) {
  sizes <- sample(c(0:20, 1L, 1L, 16L, 16L), n_profiles, replace = TRUE)
  dose_time <- sample(c(0, 0, 0, 2, 1e-13), n_profiles, replace = TRUE)
  time <- conc <- vector("list", n_profiles)
  for (p in seq_len(n_profiles)) {
    n <- sizes[[p]]
    start <- sample(c(0, 0, -1, 0.5), 1)
    steps <- sample(c(0.25, 0.5, 1, 2, 4), n, replace = TRUE)
    time[[p]] <- dose_time[[p]] + start + cumsum(c(0, steps))[seq_len(n)]
    peak <- runif(1, 1, 100)
    shape <- exp(-runif(1, 0.05, 0.6) * pmax(time[[p]] - 1, 0)) *
      pmin(1, pmax(time[[p]], 0))
    c <- round(peak * shape * exp(rnorm(n, 0, 0.2)), sample(c(1, 3, 6), 1))
    zeros <- runif(n) < sample(c(0, 0.1, 0.3, 1), 1)
    c[zeros] <- 0
    conc[[p]] <- c
  }
  list(time = unlist(time), conc = unlist(conc), sizes = sizes,
       dose_time = dose_time, offsets = c(0L, cumsum(sizes)))
}

# Per-profile dosing and terminal choices, drawn for each profile.
random_profiles <- function(s, codes) {
  n <- length(s$sizes)
  last <- vapply(seq_len(n), function(p) {
    if (s$sizes[[p]] == 0) return(0)
    s$time[[s$offsets[[p + 1]]]] - s$dose_time[[p]]
  }, 0)
  tau <- ifelse(runif(n) < 0.5, NA_real_,
                sample(c(4, 8, 12, 24, 100), n, replace = TRUE))
  carried <- runif(n) < 0.2
  tau[carried] <- last[carried] + sample(c(0, 0.1, 0.5, 1, 3), sum(carried),
                                         replace = TRUE)
  tau[!(tau > 0)] <- NA_real_
  range <- runif(n) < 0.15
  range_start <- ifelse(range, sample(c(0, 2, 4, 6), n, replace = TRUE), NA_real_)
  range_end <- ifelse(range, range_start + sample(c(2, 6, 20), n, replace = TRUE),
                      NA_real_)
  list(
    route = sample(unname(codes$routes), n, replace = TRUE),
    duration = sample(c(0, 0.5, 1, 3), n, replace = TRUE),
    dose_time = s$dose_time, tau = tau,
    steady_state = as.double(runif(n) < 0.5 & !is.na(tau)),
    after_earlier_dose = as.double(runif(n) < 0.3),
    points_chosen = as.double(runif(n) < 0.15 & !range),
    min_points = sample(c(2L, 3L, 3L, 4L), n, replace = TRUE),
    start_after = sample(c(-Inf, -Inf, 1, 3), n, replace = TRUE),
    range_start = range_start, range_end = range_end
  )
}

# Flags per sample: BLQ (its concentration sometimes missing), LLOQ and the
# terminal-phase exclusions and inclusions.
random_flags <- function(s, with) {
  m <- length(s$time)
  out <- list()
  if ("blq" %in% with) {
    blq <- runif(m) < sample(c(0.1, 0.3), 1) | s$conc == 0
    out$blq <- blq
    out$lloq <- sample(c(0.05, 0.5, 2), m, replace = TRUE)
    s$conc[blq & runif(m) < 0.5] <- NA_real_
  }
  if ("lz" %in% with) {
    out$lz_exclude <- runif(m) < 0.1
    out$lz_include <- runif(m) < 0.4
  }
  list(conc = s$conc, flags = out)
}

blq_rules <- function(codes) {
  actions <- names(codes$blq_actions)
  lapply(actions, function(a) {
    as.double(c(codes$blq_actions[[a]], if (a == "value") 0.3 else 0))
  })
}

# One scenario: shared settings drawn from every choice, a fresh study.
scenario <- function(k, codes) {
  set.seed(20270104 + k)
  s <- random_samples(sample(c(50, 300), 1))
  rules <- blq_rules(codes)
  with <- c(if (runif(1) < 0.7) "blq", if (runif(1) < 0.5) "lz")
  f <- random_flags(s, with)
  settings <- utils::modifyList(base_settings(codes), c(list(
    method = sample(unname(codes$auc_methods), 1),
    exclude_cmax = sample(list(NA, TRUE, FALSE), 1)[[1]],
    max_points = sample(c(NA_integer_, 3L, 5L), 1),
    tolerance = sample(c(1e-4, 0, 0.01), 1),
    weighting = sample(unname(codes$weightings), 1),
    end_tolerance = sample(c(0, 0.5, 2), 1),
    blq_leading = sample(rules, 1)[[1]], blq_inner = sample(rules, 1)[[1]],
    blq_trailing = sample(rules, 1)[[1]]
  ), random_profiles(s, codes), f$flags))
  if (runif(1) < 0.5) {
    settings$partial_start <- c(0, 1, 2, 10)
    settings$partial_end <- c(4, 1e3, 6, 30)
  }
  list(time = s$time, conc = f$conc, offsets = s$offsets, settings = settings)
}

# A profile far longer than the cancel stride, and the simulated studies.
special_studies <- function(codes) {
  source("bench/simulate.R")
  n <- 300000
  long_t <- seq(0, by = 0.01, length.out = n)
  long_c <- 50 * exp(-0.001 * long_t) * pmin(1, long_t + 0.01)
  base <- base_settings(codes)
  d <- simulate_study(2000)
  sim <- list(time = d$time, conc = d$conc,
              offsets = c(0L, cumsum(as.integer(table(d$subject)))))
  with <- function(study, ...) c(study, list(settings = utils::modifyList(base, list(...))))
  list(
    long = with(list(time = long_t, conc = long_c, offsets = c(0L, n))),
    long_tau = with(list(time = long_t, conc = long_c, offsets = c(0L, n)),
                    tau = 2000, steady_state = 1, partial_start = 10,
                    partial_end = 4000),
    single = with(sim),
    steady = with(sim, tau = 24, steady_state = 1),
    steady_12 = with(sim, tau = 12, steady_state = 1,
                     partial_start = c(0, 2), partial_end = c(6, 48)),
    bolus = with(sim, route = codes$routes[["bolus"]],
                 method = codes$auc_methods[["log_after_tmax"]]),
    threads = with(sim, tau = 24, steady_state = 1, threads = 4L)
  )
}

# The pass's figures as a list of columns by name, the shape it hands back
# now; an installation from before that handed back a matrix. A column of a
# single row would be named by its column's name: the pass names none.
as_columns <- function(x) {
  # Counts and codes, integers since the pass hands them back so, compare
  # as the numbers they hold with those of a pass that gave doubles.
  if (is.list(x)) return(lapply(x, as.double))
  if (!is.matrix(x)) return(x)
  columns <- lapply(seq_len(ncol(x)), function(j) unname(x[, j]))
  names(columns) <- colnames(x)
  columns
}

run_pass <- function(study) {
  ns <- asNamespace("quenfold")
  run <- function(f) {
    tryCatch(f(study$time, study$conc, study$offsets, study$settings),
             error = function(e) conditionMessage(e))
  }
  list(values = as_columns(run(ns$nca_study)),
       fates = as_columns(run(ns$nca_sample_fates)))
}

save_outputs <- function(file) {
  suppressPackageStartupMessages(library(quenfold))
  codes <- asNamespace("quenfold")$contract()
  studies <- c(lapply(1:400, scenario, codes = codes), special_studies(codes))
  outputs <- lapply(studies, run_pass)
  source("bench/simulate.R")
  tl <- simulate_timeline(300)
  d <- simulate_study(500)
  outputs$nca_single <- as.data.frame(nca(d, by = "subject", dose = 100))
  outputs$nca_steady <- as.data.frame(nca(d, by = "subject", dose = 100, tau = 24))
  outputs$nca_timeline <- as.data.frame(
    nca(tl$samples, by = "subject", doses = tl$doses, tau = 24))
  saveRDS(outputs, file)
  cat(sprintf("saved %d outputs to %s\n", length(outputs), file))
}

# The pass's figures of `new` that `old` has too: a later pass may hand back
# figures of its own, and those it shares must be as they were.
shared_figures <- function(old, new) {
  if (is.list(old$values) && is.list(new$values)) {
    new$values <- new$values[names(old$values)]
  }
  new
}

compare_outputs <- function(old_file, new_file) {
  old <- readRDS(old_file)
  new <- readRDS(new_file)
  stopifnot(identical(names(old), names(new)))
  same <- mapply(function(o, n) identical(o, shared_figures(o, n)), old, new)
  cat(sprintf("%d of %d outputs identical\n", sum(same), length(same)))
  if (!all(same)) {
    cat("differ:", paste(which(!same), collapse = ", "), "\n")
    quit(status = 1)
  }
}

switch(args[[1]],
  save = save_outputs(args[[2]]),
  compare = compare_outputs(args[[2]], args[[3]]),
  stop("usage: pass-identity.R save <file> | compare <old> <new>")
)
