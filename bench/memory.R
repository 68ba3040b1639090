# Peak memory of nca() at N = 100,000 against the size of its input.
peak_input <- simulate_study(100000)
invisible(gc(reset = TRUE))
before <- sum(gc()[, "max used"] * c(56, 8)) / 2^20
invisible(nca(peak_input, by = "subject", dose = 100))
peak <- sum(gc()[, "max used"] * c(56, 8)) / 2^20
peak_memory <- data.frame(
  input_mb = as.numeric(utils::object.size(peak_input)) / 2^20,
  peak_mb = peak - before
)
peak_memory$ratio <- peak_memory$peak_mb / peak_memory$input_mb
