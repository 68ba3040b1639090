# Cross-checks the BLQ rules of nca() against PKNCA's conc.blq handling on a
# simulated study with BLQ samples before, between and after the
# quantifiable ones. PKNCA takes a concentration of 0 as BLQ; it is given
# the data with BLQ samples set to 0. Writes its section of the results (see
# `make validate`) and fails when a parameter differs by more than 1e-6 relative where the
# conventions agree.
library(quenfold)
suppressPackageStartupMessages(library(PKNCA))
`%||%` <- function(x, y) if (is.null(x)) y else x

lloq <- 0.5
simulate_blq <- function(n = 30, seed = 20261222) {
  set.seed(seed)
  times <- c(0, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 36)
  rows <- lapply(seq_len(n), function(id) {
    ka <- exp(stats::rnorm(1, log(1), 0.3))
    ke <- exp(stats::rnorm(1, log(0.2), 0.3))
    conc <- 20 * (exp(-ke * times) - exp(-(ka + ke) * times))
    conc <- conc * exp(stats::rnorm(length(times), 0, 0.15))
    # An inner value below the limit in every other subject.
    if (id %% 2 == 0) conc[6] <- lloq / 2
    data.frame(subject = id, time = times, conc = round(conc, 4))
  })
  do.call(rbind, rows)
}

run_pknca <- function(d, conc.blq) {
  zeroed <- transform(d, conc = ifelse(conc < lloq, 0, conc))
  conc <- PKNCAconc(zeroed, conc ~ time | subject)
  doses <- PKNCAdose(data.frame(subject = unique(d$subject), time = 0, dose = 100),
                     dose ~ time | subject)
  intervals <- data.frame(start = 0, end = Inf, cmax = TRUE, tlast = TRUE,
                          auclast = TRUE, aucall = TRUE, lambda.z = TRUE,
                          aucinf.obs = TRUE)
  data <- PKNCAdata(conc, doses, intervals = intervals,
                    options = list(auc.method = "lin up/log down",
                                   conc.blq = conc.blq))
  long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  pick <- function(code) {
    rows <- long[long$PPTESTCD == code, ]
    rows$PPORRES[match(unique(d$subject), rows$subject)]
  }
  data.frame(CMAX = pick("cmax"), TLST = pick("tlast"), AUCLST = pick("auclast"),
             AUCALL = pick("aucall"), LAMZ = pick("lambda.z"),
             AUCIFO = pick("aucinf.obs"))
}

run_quenfold <- function(d, rules) {
  fit <- nca(d, by = "subject", lloq = lloq, blq = rules)
  fit[c("CMAX", "TLST", "AUCLST", "AUCALL", "LAMZ", "AUCIFO")]
}

relative_difference <- function(a, b) {
  if (any(is.na(a) != is.na(b))) return(NA_real_)
  scale <- pmax(abs(a), abs(b))
  max(c(0, ifelse(scale == 0, 0, abs(a - b) / scale)), na.rm = TRUE)
}

cases <- list(
  list(name = "zero / drop / zero (the defaults)",
       rules = blq_rules(),
       pknca = list(first = "keep", middle = "drop", last = "keep")),
  list(name = "drop / drop / drop",
       rules = blq_rules(leading = "drop", inner = "drop", trailing = "drop"),
       pknca = list(first = "drop", middle = "drop", last = "drop"),
       agree = FALSE),
  list(name = "zero / zero / drop",
       rules = blq_rules(leading = "zero", inner = "zero", trailing = "drop"),
       pknca = list(first = "keep", middle = "keep", last = "drop"))
)
d <- simulate_blq()
results <- do.call(rbind, lapply(cases, function(case) {
  ours <- run_quenfold(d, case$rules)
  peer <- run_pknca(d, case$pknca)
  data.frame(rules = case$name, agree = case$agree %||% TRUE,
             parameter = names(ours),
             max_rel_diff = vapply(names(ours), function(p) {
               relative_difference(ours[[p]], peer[[p]])
             }, numeric(1)))
}))

lines <- c(
  "",
  sprintf("## BLQ rules against PKNCA %s", utils::packageVersion("PKNCA")),
  "",
  paste("Simulated study, 30 subjects, 12 samples over 36 h, lloq", lloq,
        "(values below it leading, inner in every other subject, and",
        "trailing); PKNCA given the BLQ samples as 0 with the matching",
        "conc.blq rule (leading / inner / trailing; PKNCA's \"keep\" is 0).",
        "Largest relative difference:"),
  "",
  "| rules | largest relative difference |",
  "|---|---|",
  vapply(split(results, factor(results$rules, unique(results$rules))), function(r) {
    sprintf("| %s | %s |", r$rules[1],
            paste(r$parameter, ifelse(is.na(r$max_rel_diff), "differs",
                                      sprintf("%.2g", r$max_rel_diff)),
                  collapse = ", "))
  }, "")
)
lines <- c(lines, "", paste(
  "Where the leading sample at dose time is dropped, the conventions differ:",
  "quenfold starts an extravascular curve at 0 at dose time as for any",
  "profile without a sample there; PKNCA has no concentration at the start",
  "of the interval and gives NA for the areas."))
output <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
writeLines(lines, file.path(output, "blq.md"))
writeLines(lines)
checked <- results[results$agree, ]
failed <- checked[is.na(checked$max_rel_diff) | checked$max_rel_diff > 1e-6, ]
if (nrow(failed) > 0) {
  print(failed)
  stop("BLQ rules differ from PKNCA beyond 1e-6")
}
cat(sprintf("\nBLQ validation: %d passed, 0 failed\n", nrow(checked)))
