# The fixed cost of nca() (checks, sorting, the table) on one 16-sample
# profile, and one dense profile of 10^5 samples.
one_profile <- simulate_study(1)
fixed_cost <- as.numeric(bench::mark(
  nca(one_profile, by = "subject", dose = 100),
  min_iterations = 2000, check = FALSE
)$median)

set.seed(7)
dense_time <- seq(0, 240, length.out = 1e5)
dense <- data.frame(time = dense_time,
                    conc = 100 * exp(-0.03 * dense_time) *
                      exp(stats::rnorm(1e5, 0, 0.05)))
dense_cost <- as.numeric(bench::mark(nca(dense), iterations = 10)$median)
