# What a click in the review app costs in R. The app runs as an analyst
# runs it, driven in Debian's chromium by shinytest2: each click brushes a
# range on the next rich profile, so that the decisions grow as in a
# review. Its R time is the CPU time of the app's process from the moment
# the brush arrives to the moment every view it changed has been sent back:
# the decision made, the whole study analysed again by apply_review() with
# every decision so far, the plot drawn to PNG, the tables of profiles,
# figures and decisions and the study's line rendered. Studies of 100 and
# 1,000 profiles, cut from the example crossover by its dose records. Writes
# its section of results.md to OUTPUT.rds and prints it.
#
# Usage: Rscript bench/review.R [OUTPUT.rds]
# BENCH_REVIEW_CLICKS (20) and BENCH_REVIEW_ROUNDS (3) set the clicks timed
# per round and the rounds per study.
args <- commandArgs(trailingOnly = TRUE)
suppressPackageStartupMessages({
  library(quenfold)
  library(shinytest2)
})
chromium <- Sys.which("chromium")
if (!nzchar(chromium)) stop("the review benchmark needs chromium: run `make bench`")
Sys.setenv(CHROMOTE_CHROME = chromium, NOT_CRAN = "true")

clicks <- as.integer(Sys.getenv("BENCH_REVIEW_CLICKS", "20"))
rounds <- as.integer(Sys.getenv("BENCH_REVIEW_ROUNDS", "3"))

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

review_parts <- function(fit) {
  list(ui = quenfold:::review_ui(fit, tempdir()),
       server = quenfold:::review_server(fit, review_decisions(fit), tempdir(), list()))
}

# An app with a stopwatch around its server: the CPU time from a brush's
# arrival to the end of the flush that answers it, in milliseconds.
stopwatch <- function(parts) {
  server <- parts$server
  shiny::shinyApp(parts$ui, function(input, output, session) {
    cpu <- function() sum(proc.time()[c("user.self", "sys.self")])
    started <- NA
    times <- shiny::reactiveVal(numeric(0))
    session$onInputReceived(function(inputs) {
      if (!is.null(inputs$plot_brush)) started <<- cpu()
      inputs
    })
    session$onFlushed(function() {
      if (is.na(started)) return()
      elapsed <- 1000 * (cpu() - started)
      started <<- NA
      later::later(function() times(c(shiny::isolate(times()), elapsed)))
    }, once = FALSE)
    server(input, output, session)
    shiny::exportTestValues(click_ms = times())
  })
}

# The floor: an app that answers a brush with the same kinds of views, a
# base plot of 11 points and three small tables, and computes nothing.
floor_parts <- function(fit) {
  list(
    ui = shiny::fluidPage(shiny::selectInput("profile", "Profile", as.character(1:100)),
                     shiny::textInput("reason", "Reason"),
                     shiny::plotOutput("plot", height = "420px", brush = "plot_brush"),
                     shiny::tableOutput("a"), shiny::tableOutput("b"),
                     shiny::tableOutput("c")),
    server = function(input, output, session) {
      answer <- shiny::reactive(list(input$plot_brush, input$profile))
      output$plot <- shiny::renderPlot({
        answer()
        graphics::plot(1:11, exp(-(1:11) / 3), log = "y")
      })
      output$a <- shiny::renderTable({answer(); data.frame(a = 1:100, b = "x")})
      output$b <- shiny::renderTable({answer(); data.frame(a = 1, b = "x")})
      output$c <- shiny::renderTable({answer(); data.frame(a = 1:3, b = "x")})
      shiny::exportTestValues(decisions = data.frame(n = seq_along(brushes())))
      brushes <- shiny::reactiveVal(list())
      shiny::observeEvent(input$plot_brush, brushes(c(brushes(), list(input$plot_brush))))
    })
}

time_round <- function(fit, parts_of = review_parts) {
  rich <- if (is.null(fit)) 1:100 else which(fit$LAMZNPT >= 3)
  app <- AppDriver$new(stopwatch(parts_of(fit)), width = 1400, height = 1100,
                       load_timeout = 120000, timeout = 30000)
  on.exit(app$stop())
  for (i in seq_len(clicks + 3)) {
    app$set_inputs(profile = as.character(rich[[i]]), wait_ = FALSE)
    app$wait_for_idle()
    app$set_inputs(reason = "benchmark", wait_ = FALSE)
    app$set_inputs(plot_brush = list(xmin = 7.5, xmax = 49 + i / 1000),
                   allow_no_input_binding_ = TRUE)
  }
  app$wait_for_idle()
  made <- nrow(app$get_value(export = "decisions"))
  if (made != clicks + 3) stop(sprintf("%d clicks made %d decisions", clicks + 3, made))
  ms <- app$get_value(export = "click_ms")
  # The first clicks of a session compile and cache; they are not counted.
  utils::tail(ms, clicks)
}

summarise_rounds <- function(what, per_round) {
  medians <- vapply(per_round, stats::median, numeric(1))
  all <- unlist(per_round)
  data.frame(app = what, median = stats::median(all), low = min(medians),
             high = max(medians), p90 = unname(stats::quantile(all, 0.9)),
             max = max(all))
}

results <- do.call(rbind, c(
  lapply(c(100, 1000), function(profiles) {
    fit <- review_study(profiles)
    summarise_rounds(sprintf("review(), %s profiles", format(nrow(fit), big.mark = ",")),
                     lapply(seq_len(rounds), function(r) time_round(fit)))
  }),
  list(summarise_rounds("Shiny alone: the same views, nothing computed",
                        lapply(seq_len(rounds), function(r) time_round(NULL, floor_parts))))
))

review_section <- c(
  "## A click in the review app",
  "",
  sprintf(paste("R time of one click in `review()`, the app driven in chromium by shinytest2:",
                "a brushed range on a profile (each click on the next rich profile, so that",
                "the decisions grow). The CPU time of the app's R process from the brush's",
                "arrival to the end of its answer: the decision, the whole study analysed",
                "again by `apply_review()` with every decision so far, the plot drawn to PNG,",
                "the tables of profiles, figures and decisions and the study's line rendered",
                "and sent. %d rounds of %d clicks per study, after 3 not counted; studies cut",
                "from the example crossover by its dose records; one core. The last row is",
                "Shiny's own cost of such an answer on the same machine: an app that redraws",
                "a base plot of 11 points and three small tables on each brush."), rounds, clicks),
  "",
  "| app | median | medians of the rounds | 90th percentile | slowest |",
  "|---|---|---|---|---|",
  sprintf("| %s | %.0f ms | %.0f-%.0f ms | %.0f ms | %.0f ms |", results$app,
          results$median, results$low, results$high, results$p90, results$max)
)

if (length(args) > 0) saveRDS(list(section = review_section, results = results), args[[1]])
writeLines(review_section)
