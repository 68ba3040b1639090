# The studies on which tools/compare-results.R compares two installations:
# the calls of nca() whose results are compared, the results whose
# summaries are, and the further results whose PP and ADPP datasets are.
# Every study is built here, from fixed seeds, so both installations see
# the same.

source("bench/simulate.R")
source("tests/testthat/fixtures/crossover.R")

# Extravascular, bolus and infusion profiles, each with its own dose.
with_routes <- function(data) {
  data$route <- c("extravascular", "bolus", "infusion")[data$subject %% 3 + 1]
  data$dur <- ifelse(data$route == "infusion", 0.5, 0)
  data$amt <- ifelse(data$time == 0, 50 + data$subject %% 4, NA)
  data
}

# Every other subject at steady state over a 12-hour interval.
with_steady_state <- function(data) {
  data$tau <- ifelse(data$subject %% 2 == 0, 12, NA)
  data$ss <- !is.na(data$tau)
  data
}

# Each subject's LLOQ, and a sample excluded in every seventh subject.
with_lloq_exclusions <- function(data) {
  data$lloq <- ifelse(data$subject %% 2 == 0, 0.05, 0.2)
  data$excl <- data$time == 3 & data$subject %% 7 == 0
  data
}

# Profiles keyed by arm (a factor of the given levels), site and subject.
with_keys <- function(data, arm_levels) {
  data$arm <- factor(ifelse(data$subject %% 3 == 0, "B", "A"), levels = arm_levels)
  data$site <- sprintf("site-%02d", data$subject %% 4)
  data$subject <- data$subject %% 50
  data[!duplicated(data[c("arm", "site", "subject", "time")]), ]
}

# The calls of nca() whose results, conditions and sample fates are compared.
comparison_cases <- function() {
  base <- simulate_study(300)
  set.seed(11)
  shuffled <- base[sample(nrow(base)), ]
  flagged <- with_lloq_exclusions(base)
  flagged$blq_flag <- flagged$conc < flagged$lloq
  flagged$blq_text <- ifelse(flagged$blq_flag, "<BLQ", "12.1")
  flagged$excl_reason <- ifelse(flagged$excl, "haemolysed", "")
  flagged$lz_out <- flagged$time == 16 & flagged$subject %% 5 == 0
  missing <- base
  missing$conc[c(5, 40, 41, 300, 1000)] <- NA
  keyed <- with_keys(base, c("B", "A"))
  routes <- with_routes(base)
  steady <- with_steady_state(base)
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
  # Every fourth subject sampled only while rising: no terminal phase.
  rising <- base[base$subject %% 4 != 0 | base$time <= 1, ]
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
    no_terminal = list(data = rising, args = list(by = "subject", dose = 100)),
    unkeyed = list(data = base, args = list())
  )
}

# Results of every shape a summary meets.
summary_fits <- function() {
  base <- simulate_study(300)
  set.seed(11)
  flagged <- with_lloq_exclusions(base)
  missing <- base
  missing$conc[sample(nrow(missing), 1500)] <- NA
  keyed <- with_keys(base, c("B", "A", "C"))
  routes <- with_routes(base)
  steady <- with_steady_state(base)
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

# Results for PP and ADPP beyond those of comparison_cases() (`cases`, whose
# results are `fits`): preferred units, results without their samples,
# combined and empty results, a crossover with periods, analytes, visits and
# dose records, urine and sparse results.
cdisc_fits <- function(cases, fits) {
  units <- nca_units(time = "h", conc = "ng/mL", dose = "mg",
                     preferred = c(AUCIFO = "h*ug/mL", clearance = "mL/min", CMAX = "ug/mL"))
  base <- cases$plain$data
  first <- base$subject <= 150
  flagged <- cases$exclusions$data
  urine <- data.frame(subject = rep(c("b", "A"), each = 5),
                      start = c(0, 2, 4, 8, 12), end = c(2, 4, 8, 12, 24),
                      conc = c(800, 1500, 900, 400, 90, 700, 1400, 1000, 380, NA),
                      volume = c(0.2, 0.15, 0.3, 0.25, 0.6, 0.18, 0.2, 0.28, 0.3, 0.5))
  sparse <- simulate_study(30)
  sparse$dose <- ifelse(sparse$subject %% 2 == 0, "low", "high")
  list(
    preferred = nca(base, by = "subject", dose = 100, units = units),
    lean = nca(base, by = "subject", dose = 100, units = units, keep_samples = FALSE),
    lean_flags = nca(flagged, by = "subject", dose = 100, keep_samples = FALSE,
                     flags = nca_flags(min_r2adj = 0.95, max_aucpeo = 10),
                     exclude = "excl", units = units),
    combined = rbind(nca(base[first, ], by = "subject", dose = 100, units = units),
                     nca(base[!first, ], by = "subject", dose = 100, units = units)),
    empty = fits$plain[0, ],
    crossover = crossover_fit(partial = data.frame(start = c(0, 0), end = c(12, 24))),
    crossover_flags = crossover_fit(flags = nca_flags(min_r2adj = 0.99, max_aucpeo = 5)),
    crossover_lean = crossover_fit(keep_samples = FALSE),
    crossover_half = crossover_fit()[c(TRUE, FALSE), ],
    urine = nca_urine(urine, "start", "end", "conc", "volume", by = "subject", dose = 2,
                      units = nca_units(time = "h", conc = "ng/mL", dose = "mg", volume = "L")),
    sparse = suppressWarnings(nca_sparse(sparse, by = "dose")),
    sparse_one = suppressWarnings(nca_sparse(sparse[c("time", "conc")]))
  )
}
