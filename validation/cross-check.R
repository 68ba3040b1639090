# Cross-checks nca() against NonCompart, a validated open-source NCA tool, on
# R's Theoph and Indometh data. Writes its section of the results (see
# `make validate`) and fails when
# any shared parameter differs by more than 1e-6 relative, or when the two
# tools choose different terminal points.
library(quenfold)
library(NonCompart)

studies <- list(
  list(name = "Theoph, extravascular, dose 320", data = datasets::Theoph,
       time = "Time", dose = 320, route = "extravascular", duration = 0,
       adm = "Extravascular"),
  list(name = "Indometh, bolus, dose 25", data = datasets::Indometh,
       time = "time", dose = 25, route = "bolus", duration = 0, adm = "Bolus"),
  list(name = "Indometh, infusion 0.25 h, dose 25", data = datasets::Indometh,
       time = "time", dose = 25, route = "infusion", duration = 0.25,
       adm = "Infusion")
)
methods <- c(linear = "Linear", lin_up_log_down = "Log")

relative_difference <- function(a, b) {
  both_na <- is.na(a) & is.na(b)
  scale <- pmax(abs(a), abs(b))
  d <- ifelse(scale == 0, 0, abs(a - b) / scale)
  d[both_na] <- 0
  d[xor(is.na(a), is.na(b))] <- Inf
  d
}

compare <- function(study, method) {
  ours <- nca(study$data, time = study$time, conc = "conc", by = "Subject",
              dose = study$dose, route = study$route,
              duration = study$duration, auc_method = method)
  peer <- NonCompart::tblNCA(study$data, key = "Subject",
                             colTime = study$time, colConc = "conc",
                             dose = study$dose, adm = study$adm,
                             dur = study$duration, down = methods[[method]],
                             doseUnit = "mg", timeUnit = "h",
                             concUnit = "mg/L")
  peer <- peer[match(as.character(ours$Subject), as.character(peer$Subject)), ]
  shared <- setdiff(intersect(names(ours), names(peer)), "Subject")
  diffs <- vapply(shared, function(p) {
    max(relative_difference(as.numeric(ours[[p]]), as.numeric(peer[[p]])))
  }, numeric(1))
  data.frame(study = study$name, method = method, parameter = shared,
             max_rel_diff = unname(diffs))
}

results <- do.call(rbind, lapply(studies, function(study) {
  do.call(rbind, lapply(names(methods), compare, study = study))
}))
tolerance <- 1e-6
per_run <- aggregate(max_rel_diff ~ study + method, results, max)
worst <- aggregate(max_rel_diff ~ parameter, results, max)
worst <- worst[order(-worst$max_rel_diff), ]

lines <- c(
  sprintf("Cross-check against NonCompart %s, %s.",
          utils::packageVersion("NonCompart"), format(Sys.Date())),
  "",
  "| study | method | parameters compared | max relative difference |",
  "|---|---|---|---|",
  sprintf("| %s | %s | %d | %.2g |", per_run$study, per_run$method,
          as.vector(table(paste(results$study, results$method))[
            paste(per_run$study, per_run$method)]),
          per_run$max_rel_diff),
  "",
  "Largest difference per parameter over all runs:",
  "",
  paste(sprintf("%s %.2g", worst$parameter, worst$max_rel_diff),
        collapse = ", ")
)
output <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
writeLines(lines, file.path(output, "cross-check.md"))
writeLines(lines)
failed <- results[results$max_rel_diff > tolerance, ]
if (nrow(failed) > 0) {
  print(failed)
  stop("nca() differs from NonCompart beyond ", tolerance)
}
cat(sprintf("\nvalidation: %d passed, 0 failed\n", nrow(results)))
