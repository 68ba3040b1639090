# Results of nca() on varied studies, saved so that two installations can be
# compared: a change that should only make nca() faster must leave every
# table, attribute, sample fate, message and warning as it was.
#
# Usage: Rscript tools/compare-results.R save LIBRARY OUTPUT.rds
#        Rscript tools/compare-results.R compare BEFORE.rds AFTER.rds

source("bench/simulate.R")

# Every study is built here, from fixed seeds, so both runs see the same.
comparison_cases <- function() {
  base <- simulate_study(300)
  set.seed(11)
  shuffled <- base[sample(nrow(base)), ]
  flagged <- base
  flagged$lloq <- ifelse(flagged$subject %% 2 == 0, 0.05, 0.2)
  flagged$blq_flag <- flagged$conc < flagged$lloq
  flagged$blq_text <- ifelse(flagged$blq_flag, "<BLQ", "12.1")
  flagged$excl <- flagged$time == 3 & flagged$subject %% 7 == 0
  flagged$excl_reason <- ifelse(flagged$excl, "haemolysed", "")
  flagged$lz_out <- flagged$time == 16 & flagged$subject %% 5 == 0
  missing <- base
  missing$conc[c(5, 40, 41, 300, 1000)] <- NA
  keyed <- base
  keyed$arm <- factor(ifelse(keyed$subject %% 3 == 0, "B", "A"),
                      levels = c("B", "A"))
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
  steady$dosed <- 0.5 * (steady$subject %% 3)
  timeline <- simulate_timeline(40)
  ranges <- data.frame(subject = c(2, 5, 9), start = c(6, 8, 4),
                       end = c(24, 24, 16))
  windows <- data.frame(start = c(0, 2, 12), end = c(4, 30, 24))
  asked <- data.frame(subject = c(1, 3), start = c(0, 1), end = c(8, 6))
  negative <- base
  negative$conc[77] <- -1
  repeated <- base
  repeated$time[18] <- repeated$time[17]
  list(
    plain = list(data = base, args = list(by = "subject", dose = 100)),
    one = list(data = base[base$subject == 1, ], args = list(dose = 100)),
    shuffled = list(data = shuffled, args = list(by = "subject", dose = 100)),
    lloq = list(data = flagged, args = list(by = "subject", lloq = 0.1)),
    lloq_column = list(data = flagged, args = list(by = "subject", lloq = "lloq",
                       blq = blq_rules(inner = "zero", flag = "blq_flag"))),
    blq_text = list(data = flagged, args = list(by = "subject",
                    blq = blq_rules(trailing = "drop", flag = "blq_text"))),
    exclusions = list(data = flagged, args = list(by = "subject", dose = 100,
                      exclude = "excl", lambda_z = lambda_z_control(exclude = "lz_out"))),
    exclusion_text = list(data = flagged[sample(nrow(flagged)), ],
                          args = list(by = "subject", exclude = "excl_reason")),
    missing = list(data = missing, args = list(by = "subject", dose = 100)),
    missing_lloq = list(data = missing, args = list(by = "subject", lloq = 0.1)),
    keys = list(data = keyed, args = list(by = c("arm", "site", "subject"),
                                          dose = 100, carry = NULL)),
    routes = list(data = routes, args = list(by = "subject", dose = "amt",
                  route = "route", duration = "dur")),
    steady = list(data = steady, args = list(by = "subject", dose = 100,
                  tau = "tau", steady_state = "ss", dose_time = "dosed")),
    doses = list(data = timeline$samples, args = list(by = "subject",
                 doses = timeline$doses, dose = "AMT", tau = 24)),
    partial = list(data = base, args = list(by = "subject", partial = windows,
                   intervals = asked)),
    ranges = list(data = base, args = list(by = "subject", lambda_z =
                  lambda_z_control(ranges = ranges, min_points = 4))),
    flags_units = list(data = base, args = list(by = "subject", dose = 100,
                       flags = nca_flags(min_r2adj = 0.9),
                       units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))),
    negative = list(data = negative, args = list(by = "subject")),
    repeated = list(data = repeated, args = list(by = "subject")),
    unkeyed = list(data = base, args = list())
  )
}

# A run's outcome with its conditions, in the order they came.
outcome <- function(expr) {
  conditions <- list()
  value <- withCallingHandlers(
    tryCatch(expr, error = function(e) structure(conditionMessage(e),
                                                 class = "failed")),
    message = function(m) {
      conditions[[length(conditions) + 1L]] <<- c("message", conditionMessage(m))
      invokeRestart("muffleMessage")
    },
    warning = function(w) {
      conditions[[length(conditions) + 1L]] <<- c("warning", conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  list(value = value, conditions = conditions)
}

# The parts of a fit that must not change; the call and version only say
# which installation made it.
fit_parts <- function(fit) {
  if (!inherits(fit, "quenfold_nca")) return(fit)
  settings <- attr(fit, "nca")
  settings$call <- settings$version <- NULL
  list(table = as.data.frame(fit), names = names(fit), class = class(fit),
       settings = settings, record = attr(fit, "record"),
       reasons = attr(fit, "reasons"),
       points = outcome(quenfold::lambda_z_points(fit)))
}

save_results <- function(library, output) {
  library(quenfold, lib.loc = library)
  cases <- comparison_cases()
  results <- lapply(cases, function(case) {
    run <- outcome(do.call(quenfold::nca, c(list(case$data), case$args)))
    run$value <- fit_parts(run$value)
    run
  })
  saveRDS(results, output)
  cat(sprintf("%d studies saved by quenfold %s\n", length(results),
              utils::packageVersion("quenfold", lib.loc = library)))
}

compare_results <- function(before, after) {
  a <- readRDS(before)
  b <- readRDS(after)
  same <- vapply(names(a), function(name) identical(a[[name]], b[[name]]),
                 logical(1))
  for (name in names(a)[!same]) {
    cat("differs:", name, "\n")
    print(all.equal(a[[name]], b[[name]]))
  }
  cat(sprintf("%d of %d studies identical\n", sum(same), length(same)))
  if (!all(same) || !identical(names(a), names(b))) quit(status = 1)
}

args <- commandArgs(trailingOnly = TRUE)
switch(args[[1]],
       save = save_results(args[[2]], args[[3]]),
       compare = compare_results(args[[2]], args[[3]]))
