# Cross-checks the steady-state parameters of nca() against PKNCA on a
# simulated multiple-dose study (extravascular and a 1-h infusion, dosed
# every 12 h, the fifth interval sampled), with samples at dose time and at
# tau, and without them. Writes its section of the results (see `make
# validate`) and fails when a
# parameter that both tools define the same way differs by more than 1e-6
# relative on the study with both end samples.
library(quenfold)
suppressPackageStartupMessages(library(PKNCA))

tau <- 12
dose <- 100
dose_time <- 48
all_doses <- seq(0, dose_time, by = tau)

# Concentrations by superposition of every dose so far.
simulate_ss <- function(route, n = 20, seed = 20261221) {
  set.seed(seed)
  times <- dose_time + c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 10, 12)
  rows <- lapply(seq_len(n), function(id) {
    ke <- exp(stats::rnorm(1, log(0.15), 0.2))
    ka <- exp(stats::rnorm(1, log(1.2), 0.2))
    v <- exp(stats::rnorm(1, log(30), 0.2))
    single <- function(t) {
      if (route == "extravascular") {
        ifelse(t > 0, dose * ka / (v * (ka - ke)) * (exp(-ke * t) - exp(-ka * t)), 0)
      } else {
        rate <- dose / 1
        ifelse(t <= 0, 0, ifelse(t <= 1, rate / (v * ke) * (1 - exp(-ke * t)),
                                 rate / (v * ke) * (1 - exp(-ke)) * exp(-ke * (t - 1))))
      }
    }
    conc <- vapply(times, function(t) sum(single(t - all_doses)), 0)
    data.frame(subject = id, time = times,
               conc = round(conc * exp(stats::rnorm(length(times), 0, 0.05)), 5))
  })
  do.call(rbind, rows)
}

run_pknca <- function(d, route) {
  conc <- PKNCAconc(d, conc ~ time | subject)
  doses <- expand.grid(time = all_doses, subject = unique(d$subject))
  doses$dose <- dose
  doses$duration <- if (route == "infusion") 1 else 0
  dosing <- PKNCAdose(doses, dose ~ time | subject,
                      route = if (route == "infusion") "intravascular" else "extravascular",
                      duration = "duration")
  intervals <- data.frame(start = dose_time, end = dose_time + tau,
                          auclast = TRUE, cmax = TRUE, cmin = TRUE,
                          clast.obs = TRUE, cav = TRUE, deg.fluc = TRUE,
                          swing = TRUE, cl.last = TRUE)
  data <- PKNCAdata(conc, dosing, intervals = intervals,
                    options = list(auc.method = "lin up/log down"))
  long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  pick <- function(code) {
    rows <- long[long$PPTESTCD == code, ]
    rows$PPORRES[match(unique(d$subject), rows$subject)]
  }
  data.frame(AUCTAU = pick("auclast"), CMAX = pick("cmax"), CMIN = pick("cmin"),
             CTROUGH = pick("clast.obs"), CAVG = pick("cav"), FLUCP = pick("deg.fluc"),
             SWING = pick("swing") / 100, CLTAU = pick("cl.last"))
}

run_quenfold <- function(d, route) {
  fit <- nca(d, by = "subject", dose = dose, dose_time = dose_time, tau = tau,
             route = route, duration = if (route == "infusion") 1 else 0)
  data.frame(AUCTAU = fit$AUCTAU, CMAX = fit$CMAX, CMIN = fit$CMIN,
             CTROUGH = fit$CTROUGH, CAVG = fit$CAVG, FLUCP = fit$FLUCP,
             SWING = fit$SWING,
             CLTAU = if (route == "infusion") fit$CLTAU else fit$CLFTAU)
}

max_relative_difference <- function(a, b) {
  if (any(is.na(a) != is.na(b))) return(NA_real_)
  scale <- pmax(abs(a), abs(b))
  max(c(0, ifelse(scale == 0, 0, abs(a - b) / scale)), na.rm = TRUE)
}

variants <- list(
  "samples at dose time and tau" = function(d) d,
  "no sample at dose time or tau" = function(d) {
    d[!d$time %in% c(dose_time, dose_time + tau), ]
  }
)
results <- list()
for (route in c("extravascular", "infusion")) {
  full <- simulate_ss(route)
  for (variant in names(variants)) {
    d <- variants[[variant]](full)
    ours <- run_quenfold(d, route)
    peer <- run_pknca(d, route)
    diffs <- vapply(names(ours), function(p) {
      max_relative_difference(ours[[p]], peer[[p]])
    }, numeric(1))
    results[[length(results) + 1]] <- data.frame(
      route = route, variant = variant, parameter = names(ours),
      max_rel_diff = unname(diffs))
  }
}
results <- do.call(rbind, results)

format_diff <- function(x) ifelse(is.na(x), "differs (NA in one tool)", sprintf("%.2g", x))
table_rows <- sprintf("| %s | %s | %s |", results$route, results$variant,
                      vapply(split(results, interaction(results$route, results$variant,
                                                        drop = TRUE, lex.order = TRUE)),
                             function(r) paste(sprintf("%s %s", r$parameter,
                                                       format_diff(r$max_rel_diff)),
                                               collapse = ", "), "")[
                        paste(results$route, results$variant, sep = ".")])
lines <- c(
  "",
  sprintf("## Steady state against PKNCA %s", utils::packageVersion("PKNCA")),
  "",
  paste("Simulated study, 20 subjects per route, dosed", dose, "every", tau,
        "h, the interval from", dose_time, "h sampled; PKNCA with one interval",
        "[dose time, dose time + tau] and lin up/log down. Largest relative",
        "difference per parameter. SWING is compared with PKNCA's swing / 100",
        "(PKNCA gives it in percent), and CTROUGH with PKNCA's clast.obs (the",
        "last concentration of the interval: its ctrough is NA on this study",
        "even with a sample at tau):"),
  "",
  "| route | variant | largest relative difference |",
  "|---|---|---|",
  unique(table_rows),
  "",
  paste("With samples at dose time and at tau the tools agree. Without them",
        "the conventions differ: quenfold starts the interval at its smallest",
        "observed concentration (the pre-dose level at steady state) and",
        "extrapolates the concentration at tau with the terminal phase",
        "(PKNCA's clast.obs is then the last sample, 2 h earlier); PKNCA",
        "integrates only between the samples inside the interval and gives NA",
        "for the area, CAVG, fluctuation and clearance. quenfold follows the",
        "steady-state convention of Phoenix WinNonlin, stated in ?nca.")
)
output <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
writeLines(lines, file.path(output, "steady-state.md"))
writeLines(lines)
checked <- results[results$variant == "samples at dose time and tau", ]
failed <- checked[is.na(checked$max_rel_diff) | checked$max_rel_diff > 1e-6, ]
if (nrow(failed) > 0) {
  print(failed)
  stop("steady-state parameters differ from PKNCA beyond 1e-6")
}
cat(sprintf("\nsteady-state validation: %d passed, 0 failed\n", nrow(checked)))
