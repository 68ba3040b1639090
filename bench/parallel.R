# nca() at N = 100,000 with `parallel = TRUE` against one core. Shipping
# blocks of samples to future workers cost more than it saved (at 10^6
# profiles 4.3 s on 4 multisession workers and 5.5 s on 8, against 2.0 s on
# one thread and 1.3 s on 8 threads), so `parallel = TRUE` now runs the
# threaded pass on every core; this times what it does now.
cores <- parallel::detectCores()
big <- simulate_study(100000)
serial_time <- time_tool(function(d) nca(d, by = "subject", dose = 100), big, 3)
# Its deprecation is said once a session: before the timed runs.
suppressMessages(nca(big, by = "subject", dose = 100, parallel = TRUE))
parallel_time <- time_tool(function(d) {
  nca(d, by = "subject", dose = 100, parallel = TRUE)
}, big, 3)
scaling <- data.frame(cores = c(1, cores),
                      median_s = c(serial_time$median, parallel_time$median))
scaling$speed_up <- scaling$median_s[1] / scaling$median_s
