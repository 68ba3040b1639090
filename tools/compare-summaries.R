# Summaries of varied results, saved so that two installations can be
# compared: a change that should only make summary() faster must leave every
# summary (values to the bit, attributes), its printed and formatted layouts,
# and every message, warning and error as they were.
#
# Usage: Rscript tools/compare-summaries.R save LIBRARY OUTPUT.rds
#        Rscript tools/compare-summaries.R compare BEFORE.rds AFTER.rds

source("bench/simulate.R")

# A run's outcome with its conditions, in the order they came.
outcome <- function(expr) {
  conditions <- list()
  keep <- function(kind, restart) {
    function(condition) {
      conditions[[length(conditions) + 1L]] <<- c(kind, conditionMessage(condition))
      invokeRestart(restart)
    }
  }
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) structure(conditionMessage(e),
                                                 class = "failed")),
    message = keep("message", "muffleMessage"),
    warning = keep("warning", "muffleWarning")
  )
  list(value = value, conditions = conditions)
}

# Studies of every shape a summary meets, from fixed seeds.
comparison_fits <- function() {
  base <- simulate_study(300)
  set.seed(11)
  flagged <- base
  flagged$lloq <- ifelse(flagged$subject %% 2 == 0, 0.05, 0.2)
  flagged$excl <- flagged$time == 3 & flagged$subject %% 7 == 0
  missing <- base
  missing$conc[sample(nrow(missing), 1500)] <- NA
  keyed <- base
  keyed$arm <- factor(ifelse(keyed$subject %% 3 == 0, "B", "A"),
                      levels = c("B", "A", "C"))
  keyed$site <- sprintf("site-%02d", keyed$subject %% 4)
  keyed$subject <- keyed$subject %% 50
  keyed <- keyed[!duplicated(keyed[c("arm", "site", "subject", "time")]), ]
  routes <- base
  routes$route <- c("extravascular", "bolus", "infusion")[routes$subject %% 3 + 1]
  routes$dur <- ifelse(routes$route == "infusion", 0.5, 0)
  routes$amt <- ifelse(routes$time == 0, 50 + routes$subject %% 4, NA)
  steady <- base
  steady$tau <- ifelse(steady$subject %% 2 == 0, 12, NA)
  steady$ss <- !is.na(steady$tau)
  timeline <- simulate_timeline(40)
  units <- nca_units(time = "h", conc = "ng/mL", dose = "mg",
                     preferred = c(AUCIFO = "h*ug/mL", clearance = "mL/min"))
  plain <- nca(base, by = "subject", dose = 100, units = units)
  list(
    plain = plain,
    no_units = nca(base, by = "subject", dose = 100),
    one = nca(base[base$subject == 1, ], dose = 100),
    lloq = nca(flagged, by = "subject", lloq = "lloq", exclude = "excl",
               flags = nca_flags(min_r2adj = 0.95)),
    missing = nca(missing, by = "subject", dose = 100),
    keys = nca(keyed, by = c("arm", "site", "subject"), dose = 100, carry = NULL),
    routes = nca(routes, by = "subject", dose = "amt", route = "route",
                 duration = "dur"),
    steady = nca(steady, by = "subject", dose = 100, tau = "tau",
                 steady_state = "ss"),
    doses = nca(timeline$samples, by = "subject", doses = timeline$doses,
                dose = "AMT", tau = 24),
    no_samples = nca(base, by = "subject", dose = 100, units = units,
                     keep_samples = FALSE),
    combined = rbind(plain[1:100, ], plain[101:300, ]),
    sparse = nca_sparse(sparse_samples(), by = "dose", dose = "dose"),
    hard = hard_values(plain)
  )
}

# Destructive sampling: three animals at each of four times, two doses.
sparse_samples <- function() {
  data <- expand.grid(animal = 1:3, time = c(0.5, 1, 2, 4), dose = c(10, 30))
  data$conc <- round(data$dose / 10 * exp(-0.3 * data$time) *
                       exp(stats::rnorm(nrow(data), 0, 0.2)), 2)
  data
}

# Zeros, negatives, Inf, an all-missing group, a group of one, values far
# from zero, a factor group with unused levels and a group of missing keys.
hard_values <- function(fit) {
  n <- nrow(fit)
  fit$arm <- factor(c("A", "B", "C")[seq_len(n) %% 3 + 1],
                    levels = c("D", "C", "B", "A", "none"))
  fit$arm[1] <- "D"
  fit$site <- ifelse(seq_len(n) %% 5 == 0, NA, sprintf("s%d", seq_len(n) %% 2))
  fit$CMAX[1:20] <- 0
  fit$AUCLST[2:30] <- -fit$AUCLST[2:30]
  fit$AUCIFO[fit$arm == "B"] <- NA
  fit$LAMZHL[3] <- Inf
  fit$TMAX[seq(1, n, 2)] <- NA
  fit$CLST <- 1e12 + stats::rnorm(n)
  fit$AUMCLST <- 1e15 + stats::runif(n)
  fit$MRTEVLST[fit$arm != "A"] <- 5.5
  fit
}

# The summaries of one result, by every kind of argument.
summary_calls <- function(fit) {
  codes <- quenfold:::parameter_columns(fit)
  every <- quenfold:::statistic_names
  few <- codes[seq_len(min(4, length(codes)))]
  chosen <- stats::setNames(list("cv", c("median", "geo_cv"), "sd", "n")[seq_along(few)], few)
  groups <- intersect(c("arm", "site"), names(fit))
  keys <- attr(fit, "nca")$by
  calls <- list(
    default = function() summary(fit),
    every_statistic = function() summary(fit, stats = every),
    every_parameter = function() summary(fit, parameters = codes, stats = every),
    per_parameter = function() summary(fit, parameters = few, stats = chosen),
    flagged = function() summary(fit, exclude_flagged = TRUE),
    few_rows = function() summary(fit[seq_len(min(3, nrow(fit))), ], stats = every),
    no_rows = function() summary(fit[0, ]),
    no_parameters = function() summary(fit, parameters = character(0)),
    one_row = function() summary(fit[1, ], stats = every)
  )
  if (length(groups) == 0) return(calls)
  c(calls, list(
    by = function() summary(fit, by = groups, stats = every),
    by_first = function() summary(fit, by = groups[[1]], parameters = codes),
    pool = function() summary(fit, by = groups[[1]],
                              pool = setdiff(keys, c(groups[[1]], keys[[1]])))
  ))
}

# A summary's outcome, with its layouts and the bits of its figures.
summary_outcome <- function(call) {
  run <- outcome(call())
  s <- run$value
  if (!inherits(s, "summary.quenfold_nca")) return(run)
  run$printed <- outcome(utils::capture.output(print(s)))
  run$layouts <- lapply(c("table", "report", "csr"),
                        function(layout) outcome(format(s, layout = layout)))
  run$rows <- outcome(s[seq_len(min(2, nrow(s))), ])
  figures <- unclass(s)[vapply(s, is.double, logical(1))]
  run$bits <- lapply(figures, function(x) sprintf("%a", x))
  run
}

save_summaries <- function(library, output) {
  suppressPackageStartupMessages(library(quenfold, lib.loc = library))
  set.seed(5)
  results <- lapply(comparison_fits(), function(fit) {
    lapply(summary_calls(fit), summary_outcome)
  })
  saveRDS(results, output)
  cat(sprintf("%d summaries of %d results saved by quenfold %s\n",
              sum(lengths(results)), length(results),
              utils::packageVersion("quenfold", lib.loc = library)))
}

compare_summaries <- function(before, after) {
  a <- unlist(readRDS(before), recursive = FALSE)
  b <- unlist(readRDS(after), recursive = FALSE)
  same <- vapply(names(a), function(name) identical(a[[name]], b[[name]]),
                 logical(1))
  for (name in names(a)[!same]) {
    cat("differs:", name, "\n")
    print(all.equal(a[[name]], b[[name]]))
  }
  cat(sprintf("%d of %d summaries identical\n", sum(same), length(same)))
  if (!all(same) || !identical(names(a), names(b))) quit(status = 1)
}

args <- commandArgs(trailingOnly = TRUE)
switch(args[[1]],
       save = save_summaries(args[[2]], args[[3]]),
       compare = compare_summaries(args[[2]], args[[3]]))
