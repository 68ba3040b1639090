# One R session per installation of quenfold, each with the package loaded
# from its library, so that installations can be timed side by side in
# alternating rounds: a drift of the machine then weighs on all alike.
# Sourced by bench/scale.R and bench/one-profile.R.

# The libraries named on the command line, or "" for the one R finds.
bench_libraries <- function() {
  libraries <- commandArgs(trailingOnly = TRUE)
  if (length(libraries) == 0) "" else libraries
}

# A session per library, with `setup` (a function, called with `args`) run
# in it after loading the package and the simulation.
start_sessions <- function(libraries, setup, args = list()) {
  lapply(libraries, function(library) {
    session <- callr::r_session$new()
    session$run(function(library, wd) {
      setwd(wd)
      for (p in c("stats", "utils", "methods")) library(p, character.only = TRUE)
      lib <- if (nzchar(library)) library else NULL
      suppressPackageStartupMessages(library(quenfold, lib.loc = lib))
      source("bench/simulate.R")
      invisible()
    }, list(library, getwd()))
    session$run(setup, args)
    session
  })
}

# `rounds` rounds of `measure` (run in every session in turn, returning a
# named numeric vector); one row per round and session.
alternate <- function(sessions, libraries, rounds, measure, args = list()) {
  rows <- list()
  for (round in seq_len(rounds)) {
    for (k in seq_along(sessions)) {
      m <- sessions[[k]]$run(measure, args)
      rows[[length(rows) + 1L]] <- data.frame(library = libraries[[k]],
                                              round = round, t(m))
    }
  }
  do.call(rbind, rows)
}

# Median with the lowest and highest of the rounds beside it.
spread <- function(x, digits = 3) {
  sprintf("%s [%s, %s]", signif(stats::median(x), digits),
          signif(min(x), digits), signif(max(x), digits))
}
