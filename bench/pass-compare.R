# bench/pass.R against two installations, in alternating processes (one
# round each, ROUNDS rounds; bench/versions.R), so that both see the same
# drift of a shared machine; prints the median and the range of
# microseconds per profile.
#
# Usage: Rscript bench/pass-compare.R <old library> <new library> [rounds]
source("bench/versions.R")
args <- commandArgs(trailingOnly = TRUE)
libraries <- c(old = args[[1]], new = args[[2]])
rounds <- if (length(args) >= 3) as.integer(args[[3]]) else 5L

one_round <- function(library) {
  out <- system2("Rscript", "bench/pass.R", stdout = TRUE,
                 env = c(version_env(library), paste0("PASS_LABEL=", names(library)),
                         "PASS_ROUNDS=1"))
  read.csv(text = out)
}

runs <- do.call(rbind, unlist(alternate_versions(libraries, rounds, one_round),
                              recursive = FALSE))

cells <- split(runs$us_per_profile,
               runs[c("label", "kind", "threads", "n")], drop = TRUE)
spread <- function(x) sprintf("%.3f (%.3f-%.3f)", median(x), min(x), max(x))
keys <- unique(runs[c("n", "threads", "kind")])
keys <- keys[order(keys$n, keys$threads, keys$kind), ]
cell <- function(label, k) {
  cells[[paste(label, keys$kind[[k]], keys$threads[[k]], keys$n[[k]], sep = ".")]]
}
table <- do.call(rbind, lapply(seq_len(nrow(keys)), function(k) {
  old <- cell("old", k)
  new <- cell("new", k)
  data.frame(profiles = format(keys$n[[k]], big.mark = ",", scientific = FALSE),
             threads = keys$threads[[k]], kind = keys$kind[[k]],
             old_us = spread(old), new_us = spread(new),
             speedup = sprintf("%.2fx", median(old) / median(new)))
}))
cat(sprintf("%d alternating rounds; microseconds per profile, median (min-max)\n",
            rounds))
print(table, row.names = FALSE)
steady_ratio <- function(label) {
  single <- cells[[paste(label, "single", 1, max(runs$n), sep = ".")]]
  steady <- cells[[paste(label, "steady", 1, max(runs$n), sep = ".")]]
  median(steady) / median(single)
}
cat(sprintf("steady / single at %s profiles, 1 thread: old %.2f, new %.2f\n",
            format(max(runs$n), big.mark = ",", scientific = FALSE),
            steady_ratio("old"), steady_ratio("new")))
