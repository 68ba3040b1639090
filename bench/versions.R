# Installations of quenfold measured side by side: every measurement runs
# in an R process of its own per installation (all are the package
# quenfold, R_LIBS selects which one loads), the installations' order
# alternating from round to round so that a drift of a shared machine weighs
# on all alike. Sourced by bench/compare.R (before/after) and by the scripts
# that take installations on their command line.

# The libraries named on the command line, or "" for the one R finds.
bench_libraries <- function(args = commandArgs(trailingOnly = TRUE)) {
  if (length(args) == 0) "" else args
}

library_label <- function(library) {
  if (nzchar(library)) library else "(default library)"
}

# The environment of a process that loads quenfold from `library` first,
# the libraries of this one after it.
version_env <- function(library) {
  libs <- Sys.getenv("R_LIBS")
  paste0("R_LIBS=", shQuote(paste(c(if (nzchar(library)) library,
                                     if (nzchar(libs)) libs), collapse = ":")))
}

# bench/version-round.R `mode` with `args` in a process loading quenfold
# from `library`: the figures it saved.
measure_version <- function(library, mode, args = character()) {
  out <- tempfile(fileext = ".rds")
  on.exit(unlink(out))
  status <- system2("Rscript", c("bench/version-round.R", mode, args, out),
                    env = version_env(library))
  if (status != 0) {
    stop("bench/version-round.R ", paste(c(mode, args), collapse = " "),
         " failed with ", library_label(library))
  }
  readRDS(out)
}

# `rounds` rounds of `measure(library)` for every library (given with its
# name), the order reversed every other round: per library, the list of its
# rounds' figures.
alternate_versions <- function(libraries, rounds, measure) {
  results <- lapply(libraries, function(library) vector("list", rounds))
  for (round in seq_len(rounds)) {
    order <- seq_along(libraries)
    if (round %% 2 == 0) order <- rev(order)
    for (k in order) results[[k]][[round]] <- measure(libraries[k])
  }
  names(results) <- names(libraries)
  results
}

# Median with the lowest and highest of the rounds beside it.
spread_text <- function(x, digits = 3) {
  sprintf("%s [%s, %s]", signif(stats::median(x), digits),
          signif(min(x), digits), signif(max(x), digits))
}
