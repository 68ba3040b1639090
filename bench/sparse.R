# nca_sparse() on 10^4 groups (10 nominal times x 3 animals, one sample
# each) against nca() on a plasma study with the same number of samples
# (30 per subject over 10^4 subjects). Prints the median times of a few
# runs and their ratio.
#
# Usage: R_LIBS=<library with quenfold> Rscript bench/sparse.R [groups]
suppressPackageStartupMessages(library(quenfold))
args <- commandArgs(trailingOnly = TRUE)
groups <- if (length(args) > 0) as.integer(args[[1]]) else 10000L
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

median_time <- function(expr, runs = 3) {
  stats::median(vapply(seq_len(runs), function(i) {
    system.time(force(expr()))[["elapsed"]]
  }, 0))
}
t_sparse <- median_time(function() nca_sparse(sparse, by = "group"))
t_nca <- median_time(function() nca(plasma, by = "subject", auc_method = "linear"))
cat(sprintf("nca_sparse(): %d groups, %d samples: %.2f s\n", groups, n, t_sparse))
cat(sprintf("nca(): %d profiles, %d samples: %.2f s\n", groups, n, t_nca))
cat(sprintf("ratio: %.2f\n", t_sparse / t_nca))
