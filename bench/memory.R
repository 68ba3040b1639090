# Peak memory of nca() against the size of its input, for sorted input and
# for the same rows shuffled (which the record must hold sorted): R's "max
# used" heap since a reset, which counts garbage not yet collected up to
# the collector's trigger.
#
# Sourced by bench/run.R: `peak_memory` (sorted) and `peak_memory_shuffled`
# at N = 100,000 in the running session.
# Run alone: Rscript bench/memory.R [LIBRARY ...] measures each library in a
# fresh session per size and order, the libraries alternating
# (MEMORY_SIZES, default "100000,1000000"; MEMORY_ROUNDS, default 2).

# The input of `n` profiles, its rows shuffled if asked.
memory_input <- function(n, shuffled) {
  d <- simulate_study(n)
  if (!shuffled) return(d)
  set.seed(1)
  d <- d[sample.int(nrow(d)), ]
  rownames(d) <- NULL
  d
}

# Peak heap of one call on `input` above what was in use before, in MB.
peak_of <- function(input) {
  heap <- function() sum(gc()[, "max used"] * c(56, 8)) / 2^20
  invisible(gc(reset = TRUE))
  before <- heap()
  invisible(nca(input, by = "subject", dose = 100))
  peak <- heap() - before
  input_mb <- as.numeric(utils::object.size(input)) / 2^20
  data.frame(input_mb = input_mb, peak_mb = peak, ratio = peak / input_mb)
}

if (sys.nframe() == 0L) {
  source("bench/sessions.R")
  sizes <- as.numeric(strsplit(Sys.getenv("MEMORY_SIZES", "100000,1000000"),
                               ",")[[1]])
  rounds <- as.integer(Sys.getenv("MEMORY_ROUNDS", "2"))
  libraries <- bench_libraries()
  measure_in_session <- function(library, n, shuffled) {
    session <- start_sessions(library, function(n, shuffled, helpers) {
      list2env(helpers, globalenv())
      input <<- memory_input(n, shuffled)
      # A first call on a few profiles loads what the measured one finds ready.
      invisible(nca(input[input$subject <= 2, ], by = "subject", dose = 100))
    }, list(n = n, shuffled = shuffled,
            helpers = list(memory_input = memory_input, peak_of = peak_of)))[[1]]
    on.exit(session$close())
    session$run(function() peak_of(input))
  }
  rows <- list()
  for (round in seq_len(rounds)) {
    for (n in sizes) for (shuffled in c(FALSE, TRUE)) for (library in libraries) {
      rows[[length(rows) + 1L]] <- cbind(
        library = library, n = n,
        order = if (shuffled) "shuffled" else "sorted",
        measure_in_session(library, n, shuffled))
    }
  }
  results <- do.call(rbind, rows)
  cat(sprintf("peak memory of nca(), %d rounds: peak / input, median [min, max]\n",
              rounds))
  for (library in libraries) for (n in sizes) for (order in c("sorted", "shuffled")) {
    r <- results[results$library == library & results$n == n &
                   results$order == order, ]
    cat(sprintf("%-28s n = %-8s %-9s input %6.0f MB  peak %s\n",
                if (nzchar(library)) library else "(default library)",
                format(n, scientific = FALSE), order, r$input_mb[[1]],
                spread(r$ratio)))
  }
} else {
  peak_memory <- peak_of(memory_input(100000, FALSE))
  peak_memory_shuffled <- peak_of(memory_input(100000, TRUE))
}
