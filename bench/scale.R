# nca() on the simulated study (16 samples per profile) at 10^5 and 10^6
# profiles, split into the compiled pass and the R side around it (the whole
# call less the pass), in a process of its own per round and installation,
# the installations alternating (bench/versions.R).
#
# Usage: Rscript bench/scale.R [LIBRARY ...]
# (SCALE_SIZES, default "100000,1000000"; SCALE_ROUNDS, default 5.)
# Prints, per library and size, the median [min, max] seconds of the whole
# call, the pass and the R side, and the growth of the whole call from the
# smallest size to the largest.
source("bench/versions.R")
sizes <- as.numeric(strsplit(Sys.getenv("SCALE_SIZES", "100000,1000000"), ",")[[1]])
rounds <- as.integer(Sys.getenv("SCALE_ROUNDS", "5"))
libraries <- bench_libraries()

figures <- lapply(sizes, function(n) {
  alternate_versions(libraries, rounds, function(library) {
    measure_version(library, "scale", format(n, scientific = FALSE))
  })
})
field <- function(size, k, name) vapply(figures[[size]][[k]], `[[`, 0, name)

cat(sprintf("nca() on %s rounds, seconds: median [min, max]\n", rounds))
for (k in seq_along(libraries)) {
  for (size in seq_along(sizes)) {
    cat(sprintf("%-28s n = %-8s total %-24s pass %-24s R side %s\n",
                library_label(libraries[[k]]),
                format(sizes[[size]], scientific = FALSE),
                spread_text(field(size, k, "total")),
                spread_text(field(size, k, "pass")),
                spread_text(field(size, k, "r_side"))))
  }
  if (length(sizes) > 1) {
    cat(sprintf("%-28s growth of the whole call from %s to %s: %.1fx\n", "",
                format(min(sizes), scientific = FALSE),
                format(max(sizes), scientific = FALSE),
                stats::median(field(which.max(sizes), k, "total")) /
                  stats::median(field(which.min(sizes), k, "total"))))
  }
}
