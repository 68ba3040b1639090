# The package's main job on a study as it arrives: NCA of the example
# crossover (two periods, five daily doses, two analytes, BLQ samples, a
# missed dose and a missing sample), the review of its terminal phases, its
# summary for a report, PP, the bioequivalence of test and reference,
# every output file, and the installation's qualification.
#
# Usage: Rscript tools/demo.R [directory for the outputs] [directory for the
# README's figures]
library(quenfold)

args <- commandArgs(trailingOnly = TRUE)
# The outputs stay after the demo ends, in a directory git ignores.
outputs <- if (length(args) > 0) args[[1]] else file.path("out", "demo")
figures <- if (length(args) > 1) args[[2]]

fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
           by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
           dose = "DOSE", tau = 24, lloq = "LLOQ",
           blq = blq_rules(flag = "BLQFL"), nominal_time = "NOMTIME",
           carry = c("SEQUENCE", "TREATMENT"),
           units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
print(fit, n = 10)

# The review of the terminal phases, as the app records it: a haemolysed
# sample left out, a window chosen past a distribution phase.
decisions <- data.frame(
  USUBJID = c("QF-01-001", "QF-01-003"), PERIOD = c(1L, 2L),
  ANALYTE = c("PARENT", "METABOLITE"), dose_number = c(1L, 5L),
  action = c("exclude", "range"), time = c(11.95, NA), start = c(NA, 8.09),
  end = c(NA, 48.06),
  reason = c("haemolysed sample", "distribution phase ends at 8 h"))
fit <- suppressMessages(apply_review(fit, decisions))

# The report covers the first dose and the last, at steady state (a missed
# dose makes a subject's last dose its fourth).
last <- ave(fit$dose_number, fit$USUBJID, fit$PERIOD, fit$ANALYTE, FUN = max)
fit$DAY <- ifelse(fit$dose_number == 1, "Day 1",
                  ifelse(fit$dose_number == last, "Day 5", NA))
rich <- fit[!is.na(fit$DAY), ]
parent <- rich[rich$ANALYTE == "PARENT", ]
cat("\n")
print(format(summary(parent, by = c("TREATMENT", "DAY"),
                     pool = c("PERIOD", "dose_number"),
                     parameters = c("CMAX", "TMAX", "AUCTAU", "AUCIFO", "LAMZHL",
                                    "CLFTAU")),
             layout = "csr"))
cat("\n")
pp <- as_pp(fit, studyid = "QF-01", category = "ANALYTE")
print(utils::head(pp[, c("USUBJID", "PPGRPID", "PPTESTCD", "PPORRES",
                         "PPORRESU", "PPSTAT")], 6), row.names = FALSE)

# The test against the reference after the first dose, with the EMA's
# checks, and the accumulation to the last dose.
first <- fit[fit$dose_number == 1, ]
checks <- be_checks(first, subject = "USUBJID", period = "PERIOD",
                    treatment = "TREATMENT", by = "ANALYTE")
be <- bioequivalence(first, by = "ANALYTE", exclude = checks)
cat("\n")
print(be)
accumulation <- summary(compare_profiles(fit, compare = "dose_number",
                                         test = "last", reference = "first"),
                        by = "TREATMENT", pool = "PERIOD")

unlink(outputs, recursive = TRUE)
files <- write_outputs(rich, outputs, by = c("TREATMENT", "ANALYTE", "DAY"),
                       pool = c("PERIOD", "dose_number"),
                       cdisc = list(studyid = "QF-01", category = "ANALYTE",
                                    treatment = "TREATMENT", period = "PERIOD"),
                       comparisons = list(Bioequivalence = be,
                                          Accumulation = accumulation))
files <- c(files, write_decisions(fit, file.path(outputs, "review-decisions.csv")),
           file.path(outputs, "review.R"))
writeLines(review_code(fit), file.path(outputs, "review.R"))
# The installation's qualification, with this study's result as its PQ.
saveRDS(fit, file.path(outputs, "result.rds"))
qualification <- qualify(file.path(outputs, "qualification"),
                         results = file.path(outputs, "result.rds"))
files <- c(files, file.path(outputs, "result.rds"),
           attr(qualification, "files"))
cat("\nOutputs, kept after the demo ends:\n")
cat(paste0("  ", normalizePath(files)), sep = "\n")

# `make figures` redraws the README's pictures from the same study.
if (!is.null(figures)) {
  save_plots(plot(parent, which = parent$DAY == "Day 5", per_page = 6)[[1]],
             file.path(figures, "crossover-profiles.png"), width = 10,
             height = 6.5, res = 110)
  save_plots(plot(parent, type = "mean", group = "TREATMENT"),
             file.path(figures, "crossover-mean.png"), width = 8.2,
             height = 5.5, res = 110)
}
