# nca_partitioned() against one in-memory nca() call: the simulated study
# (16 samples per profile) written as parquet partitions, analysed in this
# session (sequential plan) and on 2, 4 and 8 multisession workers, with
# their samples and, in this session and on the most workers, without. The
# routes run side by side in rounds, so that a drift of the machine weighs
# on all of them alike. The in-memory call starts from a data frame already
# read; the partitioned ones read their files, so their extra time is the
# price of the route: reading, one nca() call per partition, the combining.
# Prints the medians and spreads of the routes as a Markdown table, and the
# overhead per partition of the sequential route.
#
# Usage: Rscript bench/partitions.R
# (PARTITIONS_PROFILES, default 1000000; PARTITIONS_COUNT, default 8;
# PARTITIONS_ROUNDS, default 3; PARTITIONS_WORKERS, default "2,4,8".)
suppressPackageStartupMessages(library(quenfold))
source("bench/measures.R")

profiles <- as.numeric(Sys.getenv("PARTITIONS_PROFILES", "1000000"))
partitions <- as.integer(Sys.getenv("PARTITIONS_COUNT", "8"))
rounds <- as.integer(Sys.getenv("PARTITIONS_ROUNDS", "3"))
workers <- as.integer(strsplit(Sys.getenv("PARTITIONS_WORKERS", "2,4,8"), ",")[[1]])

study <- simulate_study(profiles)
folder <- tempfile("partitions")
dir.create(folder)
chunk <- ceiling(study$subject * partitions / profiles)
files <- file.path(folder, sprintf("part-%02d.parquet", seq_len(partitions)))
for (i in seq_len(partitions)) {
  nanoparquet::write_parquet(study[chunk == i, ], files[[i]])
}

# Each worker count keeps its own processes over the rounds: starting them
# is paid once, as a cluster's workers would be.
clusters <- lapply(stats::setNames(workers, paste0("multisession_", workers)),
                   parallelly::makeClusterPSOCK)
on_plan <- function(cluster, keep_samples = TRUE) {
  function() {
    future::plan(future::cluster, workers = cluster)
    on.exit(future::plan(future::sequential))
    nca_partitioned(files, by = "subject", dose = 100, keep_samples = keep_samples)
  }
}
# Without their samples, the workers send back only the tables.
lean <- lapply(clusters[length(clusters)], on_plan, keep_samples = FALSE)
names(lean) <- paste0(names(lean), "_without_samples")
routes <- c(
  list(in_memory = function() nca(study, by = "subject", dose = 100),
       sequential = function() nca_partitioned(files, by = "subject", dose = 100),
       sequential_without_samples = function() {
         nca_partitioned(files, by = "subject", dose = 100, keep_samples = FALSE)
       },
       read_only = function() lapply(files, nanoparquet::read_parquet)),
  lapply(clusters, on_plan), lean
)

# Warm-up: R's heap grows over the first runs, and the workers load the
# package once.
reference <- as.data.frame(routes$in_memory())
for (name in setdiff(names(routes), c("in_memory", "read_only"))) {
  same <- identical(as.data.frame(routes[[name]]()), reference)
  if (!same) stop("the ", name, " route differs from the in-memory result")
}

runs <- list()
for (round in seq_len(rounds)) {
  for (name in names(routes)) {
    runs[[length(runs) + 1]] <- data.frame(round = round, route = name,
                                           seconds = elapsed(routes[[name]]()))
  }
}
runs <- do.call(rbind, runs)
invisible(lapply(clusters, parallel::stopCluster))

summary <- do.call(rbind, lapply(names(routes), function(name) {
  s <- runs$seconds[runs$route == name]
  data.frame(route = name, median_s = stats::median(s), min_s = min(s),
             max_s = max(s))
}))
summary$vs_in_memory <- summary$median_s[summary$route == "in_memory"] /
  summary$median_s

cat(sprintf("%s profiles, %s samples, %d parquet partitions, %d rounds, %d cores\n\n",
            format(profiles, big.mark = ","), format(nrow(study), big.mark = ","),
            partitions, rounds, parallel::detectCores()))
cat("| route | median | min–max | speed against one in-memory call |",
    "|---|---|---|---|",
    sprintf("| %s | %.3f s | %.3f–%.3f s | %.2f× |", gsub("_", " ", summary$route),
            summary$median_s, summary$min_s, summary$max_s, summary$vs_in_memory),
    sep = "\n")
median_of <- function(name) summary$median_s[summary$route == name]
cat(sprintf(paste0("\nOverhead of the sequential route per partition: %.3f s ",
                   "(%.3f s of it reading parquet), against one in-memory call\n"),
            (median_of("sequential") - median_of("in_memory")) / partitions,
            median_of("read_only") / partitions))
