# A steady-state analysis (dosing interval 24 h) against the single-dose one
# of the same 10^5 profiles, in this session.
ss_input <- simulate_study(100000)
run_single <- function() nca(ss_input, by = "subject", dose = 100)
run_steady <- function() nca(ss_input, by = "subject", dose = 100, tau = 24)
invisible(run_single())
invisible(run_steady())
steady_marks <- bench::mark(single = run_single(), steady = run_steady(),
                            iterations = 5, check = FALSE, filter_gc = FALSE)
steady_ratio <- as.numeric(steady_marks$median[2]) /
  as.numeric(steady_marks$median[1])
