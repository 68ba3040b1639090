# nca_sparse() on 10^4 groups (10 nominal times x 3 animals, one sample
# each) against nca() on a plasma study with the same number of samples
# (30 per subject over 10^4 subjects). Each round times one call of each,
# side by side, so that a slow moment of the machine weighs on both; prints
# the median times over the rounds, the median ratio and the spread of the
# rounds' ratios.
#
# Usage: R_LIBS=<library with quenfold> Rscript bench/sparse.R [groups] [rounds]
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")
args <- commandArgs(trailingOnly = TRUE)
groups <- if (length(args) > 0) as.integer(args[[1]]) else 10000L
rounds <- if (length(args) > 1) as.integer(args[[2]]) else 7L
times <- c(0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24)
animals <- 3L

set.seed(20261220)
n <- groups * length(times) * animals
time <- rep(rep(times, each = animals), groups)
curve <- 10 * (exp(-0.12 * time) - exp(-1.2 * time))
sparse <- data.frame(group = rep(seq_len(groups), each = length(times) * animals),
                     time = time, conc = curve * exp(rnorm(n, 0, 0.2)))
plasma <- data.frame(subject = sparse$group,
                     time = rep(rep(times, animals) + rep(c(0, 0.1, 0.2), each = length(times)),
                                groups),
                     conc = sparse$conc)

run_sparse <- function() nca_sparse(sparse, by = "group")
run_nca <- function() nca(plasma, by = "subject", auc_method = "linear")
# A first call of each, untimed, loads what the later ones find ready.
invisible(run_sparse())
invisible(run_nca())
timed <- t(vapply(seq_len(rounds), function(i) {
  c(sparse = elapsed(run_sparse()), nca = elapsed(run_nca()))
}, c(sparse = 0, nca = 0)))
ratio <- timed[, "sparse"] / timed[, "nca"]
cat(sprintf("nca_sparse(): %d groups, %d samples: %.3f s\n", groups, n,
            stats::median(timed[, "sparse"])))
cat(sprintf("nca(): %d profiles, %d samples: %.3f s\n", groups, n,
            stats::median(timed[, "nca"])))
cat(sprintf("ratio: %.2f (median of %d rounds; %.2f to %.2f)\n",
            stats::median(ratio), rounds, min(ratio), max(ratio)))
