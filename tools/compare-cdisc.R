# PP and ADPP datasets of varied results, saved so that two installations
# can be compared: a change that should only make as_pp() and as_adpp()
# faster must leave every record, attribute, message and warning as it was.
# The studies are those of tools/compare-results.R, with preferred units,
# results without their samples, combined and empty results, a crossover
# with periods, analytes, visits and dose records, urine and sparse
# results, and exclusions, flags and long reasons.
#
# Usage: Rscript tools/compare-cdisc.R save LIBRARY OUTPUT.rds
#        Rscript tools/compare-cdisc.R compare BEFORE.rds AFTER.rds

source("bench/simulate.R")
source("tests/testthat/fixtures/crossover.R")
# The studies and the outcome recorder of compare-results.R, without its
# command line.
for (expression in parse("tools/compare-results.R")) {
  if (is.call(expression) && identical(expression[[1]], as.name("<-")) &&
      as.character(expression[[2]]) %in% c("comparison_cases", "outcome")) {
    eval(expression)
  }
}

cdisc_fits <- function() {
  cases <- comparison_cases()
  fits <- lapply(cases, function(case) {
    tryCatch(suppressWarnings(suppressMessages(do.call(nca, c(list(case$data), case$args)))),
             error = function(e) NULL)
  })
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
  more <- list(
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
  fits <- c(fits, more)
  fits[!vapply(fits, is.null, logical(1))]
}

cdisc_outputs <- function(fits) {
  out <- list()
  for (name in names(fits)) {
    fit <- fits[[name]]
    subject <- intersect(c("USUBJID", "subject"), names(fit))[1]
    if (is.na(subject)) subject <- "USUBJID"
    out[[paste(name, "pp")]] <- outcome(as_pp(fit, studyid = "S1", usubjid = subject))
    out[[paste(name, "adpp")]] <- outcome(as_adpp(fit, studyid = "S1", usubjid = subject))
    out[[paste(name, "pp defaults")]] <- outcome(as_pp(fit))
  }
  crossover <- fits$crossover
  out$crossover_named <- outcome(as_pp(crossover, studyid = "XO", category = "PCTESTCD",
                                       specimen = "PCSPEC", visit = "VISIT",
                                       visitnum = "VISITNUM"))
  out$crossover_adpp_named <- outcome(as_adpp(crossover, studyid = "XO", treatment = "TRT",
                                              period = "PERIOD", category = "PCTESTCD",
                                              visit = "VISIT", visitnum = "VISITNUM"))
  excluded <- fits$exclusions
  excluded$EXCL <- excluded$subject %% 4 == 0
  excluded$REASON <- ifelse(excluded$subject %% 3 == 0, "vomited", NA)
  out$exclude_logical <- outcome(as_adpp(excluded, usubjid = "subject", exclude = "EXCL"))
  out$exclude_text <- outcome(as_adpp(excluded, usubjid = "subject", exclude = "REASON"))
  long <- fits$lean_flags
  long$R <- ifelse(long$subject %% 2 == 0, strrep("a very long reason ", 20), "")
  out$long_reason <- outcome(as_adpp(long, usubjid = "subject", exclude = "R"))
  out
}

save_outputs <- function(library, output) {
  library(quenfold, lib.loc = library)
  out <- cdisc_outputs(cdisc_fits())
  saveRDS(out, output)
  cat(sprintf("%d datasets saved by quenfold %s\n", length(out),
              utils::packageVersion("quenfold", lib.loc = library)))
}

compare_outputs <- function(before, after) {
  a <- readRDS(before)
  b <- readRDS(after)
  same <- vapply(names(a), function(name) identical(a[[name]], b[[name]]), logical(1))
  for (name in names(a)[!same]) {
    cat("differs:", name, "\n")
    print(all.equal(a[[name]], b[[name]]))
  }
  cat(sprintf("%d of %d datasets identical\n", sum(same), length(same)))
  if (!all(same) || !identical(names(a), names(b))) quit(status = 1)
}

args <- commandArgs(trailingOnly = TRUE)
switch(args[[1]],
       save = save_outputs(args[[2]], args[[3]]),
       compare = compare_outputs(args[[2]], args[[3]]))
