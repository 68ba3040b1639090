# Peak memory of nca() against the size of its input, for sorted input and
# for the same rows shuffled (which the record must hold sorted), in a
# process of its own per measurement, the installations alternating
# (bench/versions.R; the peak is bench/measures.R's).
#
# Usage: Rscript bench/memory.R [LIBRARY ...]
# (MEMORY_SIZES, default "100000,1000000"; MEMORY_ROUNDS, default 2.)
# Prints, per library, size and order, the peak / input, median [min, max].
source("bench/versions.R")
sizes <- as.numeric(strsplit(Sys.getenv("MEMORY_SIZES", "100000,1000000"), ",")[[1]])
rounds <- as.integer(Sys.getenv("MEMORY_ROUNDS", "2"))
libraries <- bench_libraries()

cat(sprintf("peak memory of nca(), %d rounds: peak / input, median [min, max]\n",
            rounds))
for (n in sizes) for (order in c("sorted", "shuffled")) {
  results <- alternate_versions(libraries, rounds, function(library) {
    measure_version(library, "memory", c(order, format(n, scientific = FALSE)))
  })
  for (k in seq_along(libraries)) {
    ratio <- vapply(results[[k]], function(m) m$peak / m$input, 0)
    cat(sprintf("%-28s n = %-8s %-9s input %6.0f MB  peak %s\n",
                library_label(libraries[[k]]), format(n, scientific = FALSE),
                order, results[[k]][[1]]$input / 2^20, spread_text(ratio)))
  }
}
