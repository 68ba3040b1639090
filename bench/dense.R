# One dense profile of 10^5 samples: the cost of a long profile, where the
# fixed cost of a call no longer counts.
set.seed(7)
dense_time <- seq(0, 240, length.out = 1e5)
dense <- data.frame(time = dense_time,
                    conc = 100 * exp(-0.03 * dense_time) *
                      exp(stats::rnorm(1e5, 0, 0.05)))
dense_cost <- as.numeric(bench::mark(nca(dense), iterations = 10)$median)
