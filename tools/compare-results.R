# Outputs of one installation of quenfold, saved so that another's can be
# compared with them: a change that should only make the package faster
# must leave them as they were, to the bit, with every attribute, message,
# warning and error. A saved file holds some of three parts:
#   results    nca()'s tables, attributes and sample fates;
#   summaries  summary()'s figures, attributes, printed and formatted layouts;
#   cdisc      the PP and ADPP datasets of as_pp() and as_adpp().
#
# Usage (from the package's root):
#   Rscript tools/compare-results.R save LIBRARY OUTPUT.rds [PARTS]
#   Rscript tools/compare-results.R compare BEFORE.rds AFTER.rds
# PARTS is a comma list of the parts (default: all). compare exits with
# status 1 when the files hold different parts or any output differs.

source("tools/comparison-cases.R")

# What each part holds one of, for its count.
part_items <- c(results = "studies", summaries = "summaries", cdisc = "datasets")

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

# The outcome of nca() on each of the comparison cases.
case_runs <- function(cases) {
  lapply(cases, function(case) outcome(do.call(nca, c(list(case$data), case$args))))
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
       points = outcome(lambda_z_points(fit)))
}

# The outcome of each comparison case, its result reduced to fit_parts().
saved_results <- function(runs) {
  lapply(runs, function(run) {
    run$value <- fit_parts(run$value)
    run
  })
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

# Every summary of every result, named "result.call".
saved_summaries <- function() {
  per_fit <- lapply(summary_fits(), function(fit) {
    lapply(summary_calls(fit), summary_outcome)
  })
  unlist(per_fit, recursive = FALSE)
}

# The PP and ADPP datasets of every result, by defaults and by named
# columns, with exclusions and long reasons.
saved_cdisc <- function(cases, runs) {
  # the results of the comparison cases that did not fail
  made <- lapply(runs, `[[`, "value")
  fits <- made[!vapply(made, inherits, logical(1), "failed")]
  fits <- c(fits, cdisc_fits(cases, fits))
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

# The parts a comma list names, in their order; all of them if none given.
chosen_parts <- function(text) {
  if (is.na(text)) return(names(part_items))
  parts <- strsplit(text, ",", fixed = TRUE)[[1]]
  unknown <- setdiff(parts, names(part_items))
  if (length(unknown) > 0 || length(parts) == 0) {
    stop("PARTS must be a comma list of ", paste(names(part_items), collapse = ", "),
         call. = FALSE)
  }
  names(part_items)[names(part_items) %in% parts]
}

save_outputs <- function(library, output, parts) {
  suppressPackageStartupMessages(library(quenfold, lib.loc = library))
  cases <- comparison_cases()
  runs <- if (any(c("results", "cdisc") %in% parts)) case_runs(cases)
  make <- list(results = function() saved_results(runs),
               summaries = saved_summaries,
               cdisc = function() saved_cdisc(cases, runs))
  outputs <- lapply(stats::setNames(nm = parts), function(part) make[[part]]())
  version <- as.character(utils::packageVersion("quenfold", lib.loc = library))
  saveRDS(list(parts = parts, version = version, outputs = outputs), output)
  for (part in parts) {
    cat(sprintf("%s: %d %s saved by quenfold %s\n", part, length(outputs[[part]]),
                part_items[[part]], version))
  }
}

# What differs between two outputs of the same name, in a few lines.
difference <- function(a, b) {
  said <- all.equal(a, b, tolerance = 0)
  if (isTRUE(said)) said <- "differs in a way all.equal() does not show"
  shown <- 10
  if (length(said) > shown) {
    said <- c(said[seq_len(shown)], sprintf("... and %d more", length(said) - shown))
  }
  paste0("  ", said)
}

# Whether two outputs are the same to the bit: identical() takes an NA for
# an NA and -0 for 0, whatever their bits, which a saved result keeps.
same_bits <- function(x, y) {
  identical(x, y) && identical(serialize(x, NULL), serialize(y, NULL))
}

# Reports one part of two saved files; TRUE if all its outputs are identical.
compare_part <- function(part, a, b) {
  names_all <- union(names(a), names(b))
  same <- vapply(names_all, function(name) {
    name %in% names(a) && name %in% names(b) && same_bits(a[[name]], b[[name]])
  }, logical(1))
  for (name in names_all[!same]) {
    cat(sprintf("%s differs: %s\n", part, name))
    if (!name %in% names(b)) cat("  only before\n")
    else if (!name %in% names(a)) cat("  only after\n")
    else if (identical(a[[name]], b[[name]])) {
      cat("  the same values in other bits (the sign of a zero, an NA's payload)\n")
    }
    else cat(difference(a[[name]], b[[name]]), sep = "\n")
  }
  ordered <- identical(names(a), names(b))
  if (all(same) && !ordered) cat(sprintf("%s: the same outputs in another order\n", part))
  cat(sprintf("%s: %d of %d %s identical\n", part, sum(same), length(same),
              part_items[[part]]))
  all(same) && ordered
}

compare_outputs <- function(before, after) {
  a <- readRDS(before)
  b <- readRDS(after)
  if (!identical(a$parts, b$parts)) {
    cat(sprintf("the files hold different parts: %s (before) and %s (after)\n",
                paste(a$parts, collapse = ","), paste(b$parts, collapse = ",")))
    quit(status = 1)
  }
  cat(sprintf("quenfold %s (before) and %s (after)\n", a$version, b$version))
  same <- vapply(a$parts, function(part) {
    compare_part(part, a$outputs[[part]], b$outputs[[part]])
  }, logical(1))
  if (!all(same)) quit(status = 1)
}

args <- commandArgs(trailingOnly = TRUE)
switch(args[[1]],
       save = save_outputs(args[[2]], args[[3]], chosen_parts(args[4])),
       compare = compare_outputs(args[[2]], args[[3]]),
       stop("the first argument must be save or compare", call. = FALSE))
