# What a click in the review app costs in R: the decision is made, the whole
# study analysed again by apply_review(), and every view the click changes
# rendered (the table of profiles, the plot drawn to PNG, the figures, the
# decisions and the study's summary), timed through the app's own server
# with shiny::testServer(). Studies of 100 and 1,000 profiles, cut from the
# example crossover by its dose records. Runs in a session of its own;
# writes its section of results.md to OUTPUT.rds and prints it.
#
# Usage: Rscript bench/review.R [OUTPUT.rds]
# BENCH_REVIEW_CLICKS (30) sets the number of timed clicks per study.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages(library(quenfold))

clicks <- as.integer(Sys.getenv("BENCH_REVIEW_CLICKS", "30"))

# The example crossover's 480 profiles, its subjects copied under new
# identifiers until the study has at least `profiles` profiles, then cut.
review_study <- function(profiles) {
  per_subject <- 20L
  copies <- ceiling(profiles / per_subject / 24)
  copy <- function(data, i) transform(data, USUBJID = paste0(USUBJID, "-", i))
  samples <- do.call(rbind, lapply(seq_len(copies), function(i) copy(crossover_samples, i)))
  doses <- do.call(rbind, lapply(seq_len(copies), function(i) copy(crossover_doses, i)))
  subjects <- unique(samples$USUBJID)[seq_len(ceiling(profiles / per_subject))]
  suppressMessages(nca(
    samples[samples$USUBJID %in% subjects, ], time = "TIME", conc = "CONC",
    by = c("USUBJID", "PERIOD", "ANALYTE"),
    doses = doses[doses$USUBJID %in% subjects, ], dose = "DOSE", tau = 24,
    lloq = "LLOQ", blq = blq_rules(flag = "BLQFL"), nominal_time = "NOMTIME",
    carry = c("SEQUENCE", "TREATMENT"), flags = nca_flags(min_r2adj = 0.95),
    units = nca_units(time = "h", conc = "ng/mL", dose = "mg")))
}

# Milliseconds of each click: a brushed range on a rich profile, each click
# on the next one, so that the decisions grow as in a review.
time_clicks <- function(fit, n) {
  rich <- which(fit$LAMZNPT >= 3)
  # What the server's code assigns stays in the server: the times are kept
  # in an environment of this function.
  box <- new.env()
  box$elapsed <- numeric(n)
  shiny::testServer(review_app(fit, dir = tempdir()), {
    for (i in seq_len(n)) {
      row <- rich[[(i - 1) %% length(rich) + 1]]
      session$setInputs(profile = as.character(row), reason = "benchmark")
      # The views of the profile shown, before the click.
      invisible(profile_tab(output))
      started <- proc.time()[["elapsed"]]
      # A brush unlike the one before, as a new one always is.
      session$setInputs(plot_brush = list(xmin = 7.5, xmax = 49 + i / 1000))
      invisible(profile_tab(output))
      box$elapsed[[i]] <- 1000 * (proc.time()[["elapsed"]] - started)
    }
    # Read once, the summary would be computed on every later click too.
    started <- proc.time()[["elapsed"]]
    invisible(output$summary)
    box$summary <- 1000 * (proc.time()[["elapsed"]] - started)
    box$made <- nrow(state()$decisions)
  })
  if (box$made != n) stop(sprintf("%d clicks made %d decisions", n, box$made))
  list(click = box$elapsed, summary = box$summary)
}

# The views of the Profile tab, where clicks are made. Shiny computes a view
# only while it is shown: the Summary tab's table is timed apart, as when
# the analyst opens it.
profile_tab <- function(output) {
  list(output$plot, output$figures, output$profiles, output$table_note,
       output$study, output$decisions, output$status)
}

results <- lapply(c(100, 1000), function(profiles) {
  fit <- review_study(profiles)
  time_clicks(fit, 3)
  ms <- time_clicks(fit, clicks)
  data.frame(profiles = nrow(fit), samples = nrow(lambda_z_points(fit)),
             median = stats::median(ms$click),
             p90 = unname(stats::quantile(ms$click, 0.9)), max = max(ms$click),
             summary = ms$summary)
})
results <- do.call(rbind, results)

review_section <- c(
  "## A click in the review app",
  "",
  sprintf(paste("R time of one click in `review()`: a brushed range on a profile (each click on",
                "the next rich profile, so that the decisions grow), the whole study analysed",
                "again by `apply_review()` with every decision so far, and the views of the",
                "Profile tab rendered: the table of profiles, the plot drawn to PNG, the",
                "profile's figures, the study's line of figures and the decisions. The Summary",
                "tab's table, which Shiny computes only when the tab is shown, is timed apart,",
                "once. Measured through the app's server with",
                "`shiny::testServer()` over %d clicks after 3 not counted; the browser's own",
                "drawing is not included. Studies cut from the example crossover by its dose",
                "records; one core."), clicks),
  "",
  "| profiles | samples | click: median | 90th percentile | slowest | Summary tab |",
  "|---|---|---|---|---|---|",
  sprintf("| %s | %s | %.0f ms | %.0f ms | %.0f ms | %.0f ms |",
          format(results$profiles, big.mark = ","), format(results$samples, big.mark = ","),
          results$median, results$p90, results$max, results$summary)
)

if (length(args) > 0) saveRDS(list(section = review_section, results = results), args[[1]])
writeLines(review_section)
