# Per-call cost of each compiled routine on one 16-sample profile, through
# the registered routine objects, and exposure() on large unsorted inputs
# against the same summary in vectorised base R.

routine <- function(name) get(paste0("_quenfold_", name), asNamespace("quenfold"))
seg_auc <- routine("qf_seg_auc")
seg_aumc <- routine("qf_seg_aumc")
curve_area <- routine("qf_curve_area")
curve_conc_at <- routine("qf_curve_conc_at")
fit_line <- routine("qf_fit_line")
lz_windows <- routine("qf_lz_windows")
exposure_routine <- routine("qf_exposure")

profile <- simulate_study(1)
t16 <- profile$time
c16 <- profile$conc
sizes16 <- 3:13
kernel_marks <- bench::mark(
  qf_seg_auc = .Call(seg_auc, 1, 10, 2, 8, TRUE),
  qf_seg_aumc = .Call(seg_aumc, 1, 10, 2, 8, TRUE),
  qf_curve_area = .Call(curve_area, t16, c16, 2L, 1, 0, 24, FALSE),
  qf_curve_conc_at = .Call(curve_conc_at, t16, c16, 2L, 1, 7),
  qf_fit_line = .Call(fit_line, t16, log(c16 + 1), NULL),
  qf_lz_windows = .Call(lz_windows, t16, c16, sizes16, 0L),
  qf_exposure = .Call(exposure_routine, t16, c16),
  check = FALSE, min_iterations = 20000, time_unit = "us"
)
kernels <- data.frame(routine = as.character(kernel_marks$expression),
                      median_us = as.numeric(kernel_marks$median))
kernels$ratio <- kernels$median_us / kernels$median_us[1]

base_exposure <- function(t, c) {
  keep <- is.finite(t) & is.finite(c)
  t <- t[keep]
  c <- c[keep]
  o <- order(t, method = "radix")
  t <- t[o]
  c <- c[o]
  if (t[1] > 0) {
    t <- c(0, t)
    c <- c(0, c)
  }
  n <- length(t)
  top <- which.max(c)
  last <- max(which(c > 0))
  c1 <- c[-n]
  c2 <- c[-1]
  dt <- diff(t)
  log_down <- c2 < c1 & c2 > 0
  area <- ifelse(log_down, (c1 - c2) * dt / log(c1 / c2), (c1 + c2) * dt / 2)
  c(cmax = c[top], tmax = t[top], cmin = min(c), clast = c[last],
    tlast = t[last], auclast = sum(area[seq_len(last - 1)]), nobs = sum(keep))
}

exposure_sizes <- as.numeric(strsplit(Sys.getenv("BENCH_EXPOSURE_SIZES", "100000,1000000,10000000"), ",")[[1]])
exposure_scaling <- do.call(rbind, lapply(exposure_sizes, function(n) {
  set.seed(1)
  t <- stats::runif(n, 0, 24)
  c <- 10 * exp(-0.2 * t)
  mark <- bench::mark(quenfold = exposure(t, c), base_r = base_exposure(t, c),
                      check = FALSE, iterations = 3, filter_gc = FALSE)
  data.frame(n = n, tool = c("exposure()", "base R"),
             median_s = as.numeric(mark$median),
             ns_per_sample = as.numeric(mark$median) / n * 1e9,
             mem = as.numeric(mark$mem_alloc))
}))
