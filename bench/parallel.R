# nca() at N = 100,000 on all cores (future multisession) against one core.
cores <- parallel::detectCores()
big <- simulate_study(100000)
serial_time <- time_tool(function(d) nca(d, by = "subject", dose = 100), big, 3)
future::plan(future::multisession, workers = cores)
invisible(nca(big, by = "subject", parallel = TRUE))
parallel_time <- time_tool(function(d) {
  nca(d, by = "subject", dose = 100, parallel = TRUE)
}, big, 3)
future::plan(future::sequential)
scaling <- data.frame(cores = c(1, cores),
                      median_s = c(serial_time$median, parallel_time$median))
scaling$speed_up <- scaling$median_s[1] / scaling$median_s
