# The package's main job on a study as it arrives: NCA of the example
# crossover (two periods, five daily doses, two analytes, BLQ samples, a
# missed dose and a missing sample), its summary for a report, PP, and
# every output file.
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

# The first dose and steady state, by treatment over both periods.
parent <- fit[fit$ANALYTE == "PARENT" & fit$dose_number %in% c(1, 5), ]
cat("\n")
print(format(summary(parent, by = c("TREATMENT", "dose_number"),
                     pool = "PERIOD",
                     parameters = c("CMAX", "TMAX", "AUCTAU", "AUCIFO", "LAMZHL",
                                    "CLFTAU")),
             layout = "csr"))
cat("\n")
pp <- as_pp(fit, studyid = "QF-01", category = "ANALYTE")
print(utils::head(pp[, c("USUBJID", "PPGRPID", "PPTESTCD", "PPORRES",
                         "PPORRESU", "PPSTAT")], 6), row.names = FALSE)

# The report covers the first dose and steady state; the intervals between
# hold only troughs.
unlink(outputs, recursive = TRUE)
rich <- fit[fit$n_obs > 3, ]
files <- write_outputs(rich, outputs, by = c("TREATMENT", "ANALYTE"),
                       pool = "PERIOD",
                       cdisc = list(studyid = "QF-01", category = "ANALYTE",
                                    treatment = "TREATMENT", period = "PERIOD"))
cat("\nOutputs, kept after the demo ends:\n")
cat(paste0("  ", normalizePath(files)), sep = "\n")

# `make figures` redraws the README's pictures from the same study.
if (!is.null(figures)) {
  save_plots(plot(parent, which = parent$dose_number == 5, per_page = 6)[[1]],
             file.path(figures, "crossover-profiles.png"), width = 10,
             height = 6.5, res = 110)
  save_plots(plot(parent, type = "mean", group = "TREATMENT"),
             file.path(figures, "crossover-mean.png"), width = 8.2,
             height = 5.5, res = 110)
}
