# The review app in a real browser: Debian's chromium driven by shinytest2.
# Clicks and brushes are mouse events at the pixels where the plot draws
# the samples, so the plot's coordinates are tested with the app's logic.

library(quenfold)
library(shinytest2)

# Written out in the call, so that the exported code finds the same data in
# a fresh process.
fit <- suppressMessages(nca(
  crossover_samples[crossover_samples$USUBJID %in% c("QF-01-001", "QF-01-003",
                                                     "QF-01-007"), ],
  time = "TIME", conc = "CONC", by = c("USUBJID", "PERIOD", "ANALYTE"),
  doses = crossover_doses[crossover_doses$USUBJID %in% c("QF-01-001", "QF-01-003",
                                                         "QF-01-007"), ],
  dose = "DOSE", tau = 24, lloq = "LLOQ",
  blq = blq_rules(flag = "BLQFL"), nominal_time = "NOMTIME",
  carry = c("SEQUENCE", "TREATMENT"), flags = nca_flags(min_r2adj = 0.95),
  units = nca_units(time = "h", conc = "ng/mL", dose = "mg")))
screenshots <- Sys.getenv("QUENFOLD_SCREENSHOTS")

# A picture for the vignette: the whole app, or the part `selector` names
# (the right-hand column, ".col-sm-7"), scaled down to keep the package
# small.
shot <- function(app, name, selector = "viewport") {
  if (nzchar(screenshots)) {
    file <- file.path(screenshots, paste0(name, ".png"))
    unlink(file)
    app$get_screenshot(file, selector = selector,
                       screenshot_args = list(scale = 0.6))
  }
}

# Where the plot draws (time, conc), in the page's CSS pixels.
plot_pixel <- function(app, time, conc) {
  map <- app$get_value(output = "plot")$coordmap
  panel <- map$panels[[1]]
  box <- app$get_js(paste(
    "(() => { const r = document.querySelector('#plot img').getBoundingClientRect();",
    "return {left: r.left, top: r.top, width: r.width}; })()"))
  scale <- box$width / map$dims$width
  y <- if (is.null(panel$log$y)) conc else log(conc, panel$log$y)
  d <- panel$domain
  r <- panel$range
  list(x = box$left + scale * (r$left + (time - d$left) / (d$right - d$left) *
                                 (r$right - r$left)),
       y = box$top + scale * (r$top + (d$top - y) / (d$top - d$bottom) *
                                (r$bottom - r$top)))
}

mouse <- function(app, type, at, buttons = 0) {
  app$get_chromote_session()$Input$dispatchMouseEvent(
    type = type, x = at$x, y = at$y, button = "left", buttons = buttons,
    clickCount = 1)
}

click_sample <- function(app, time, conc) {
  at <- plot_pixel(app, time, conc)
  mouse(app, "mousePressed", at, 1)
  mouse(app, "mouseReleased", at)
  app$wait_for_idle()
}

brush_times <- function(app, from, to, conc) {
  start <- plot_pixel(app, from, conc)
  end <- plot_pixel(app, to, conc)
  mouse(app, "mousePressed", start, 1)
  for (step in seq(0.25, 1, by = 0.25)) {
    mouse(app, "mouseMoved", list(x = start$x + step * (end$x - start$x), y = end$y), 1)
  }
  mouse(app, "mouseReleased", end)
  Sys.sleep(0.5)
  app$wait_for_idle()
}

# The samples the app's plot of `row` draws, where it draws them.
drawn <- function(result, row) {
  quenfold:::pickable_samples(quenfold:::review_layers(result, row, log = TRUE))
}

decisions_of <- function(app) app$get_value(export = "decisions")
status_of <- function(app) app$get_value(output = "status")

row_of <- function(result, subject, period, analyte, dose) {
  which(result$USUBJID == subject & result$PERIOD == period &
          result$ANALYTE == analyte & result$dose_number == dose)
}

test_that("clicks, brushes and reasons make decisions that re-analyse the study", {
  dir <- withr::local_tempdir()
  app <- AppDriver$new(review_app(fit, dir = dir), name = "review",
                       width = 1400, height = 1100, load_timeout = 60000)
  withr::defer(app$stop())

  first <- row_of(fit, "QF-01-001", 1, "PARENT", 1)
  app$set_inputs(profile = as.character(first))
  points <- drawn(fit, first)
  used <- points[points$label == "used for lambda z", ]
  target <- used[2, ]
  shot(app, "review-profile")

  click_sample(app, target$time, target$conc)
  expect_match(status_of(app), "Type the reason")
  expect_equal(nrow(decisions_of(app)), 0)

  app$set_inputs(reason = "haemolysed sample", wait_ = FALSE)
  click_sample(app, target$time, target$conc)
  decisions <- decisions_of(app)
  expect_equal(decisions$action, "exclude")
  expect_equal(decisions$time, target$time)
  expect_equal(decisions$reason, "haemolysed sample")
  expected <- apply_review(fit, decisions)
  expect_identical(app$get_value(export = "LAMZ"), expected$LAMZ[[first]])
  expect_false(isTRUE(all.equal(expected$LAMZ[[first]], fit$LAMZ[[first]])))
  shot(app, "review-excluded")

  second <- row_of(fit, "QF-01-003", 2, "METABOLITE", 5)
  app$set_inputs(profile = as.character(second))
  points <- drawn(fit, second)
  late <- points[points$time >= 8 & points$label != "pre-dose", ]
  app$set_inputs(reason = "distribution phase ends at 8 h", wait_ = FALSE)
  brush_times(app, min(late$time) - 0.3, max(late$time) + 0.3, stats::median(late$conc))
  decisions <- decisions_of(app)
  expect_equal(decisions$action, c("exclude", "range"))
  expect_equal(decisions$start[[2]], min(late$time))
  expect_equal(decisions$end[[2]], max(late$time))
  expected <- apply_review(fit, decisions)
  expect_identical(app$get_value(export = "LAMZ"), expected$LAMZ[[second]])
  expect_equal(expected$LAMZMTD[[second]], "range")
  shot(app, "review-range", ".col-sm-7")
  app$set_inputs(tabs = "Summary")
  expect_match(app$get_value(output = "summary"), "LAMZHL")
  shot(app, "review-summary", ".col-sm-7")
  app$set_inputs(tabs = "Profile")

  # A second click on the excluded sample withdraws its exclusion.
  app$set_inputs(profile = as.character(first))
  click_sample(app, target$time, target$conc)
  expect_equal(decisions_of(app)$action, "range")
  expect_identical(app$get_value(export = "LAMZ"), fit$LAMZ[[first]])
  app$set_inputs(reason = "haemolysed sample", wait_ = FALSE)
  click_sample(app, target$time, target$conc)
  final <- decisions_of(app)
  expect_equal(final$action, c("range", "exclude"))

  app$set_inputs(decisions_file = "decisions.csv", wait_ = FALSE)
  app$click("save")
  saved <- file.path(dir, "decisions.csv")
  expect_true(file.exists(saved))
  expect_identical(as.data.frame(apply_review(fit, saved)),
                   as.data.frame(apply_review(fit, final)))

  # The exported code, run in a fresh R process, gives the app's result.
  app$click("save_code")
  code <- file.path(dir, "review.R")
  out <- file.path(dir, "remade.rds")
  writeLines(c(readLines(code), sprintf("saveRDS(as.data.frame(fit), %s)",
                                        deparse(out))), code)
  status <- system2(file.path(R.home("bin"), "Rscript"), shQuote(code),
                    stdout = FALSE, stderr = FALSE)
  expect_equal(status, 0)
  expect_identical(readRDS(out), as.data.frame(apply_review(fit, final)))

  app$click("save_outputs", timeout_ = 120000)
  expect_match(status_of(app), "files written")
  expect_true(file.exists(file.path(dir, "review-outputs")))
  app$set_inputs(decisions_file = "decisions.yaml", wait_ = FALSE)
  app$click("save")
  expect_identical(as.data.frame(apply_review(fit, file.path(dir, "decisions.yaml"))),
                   as.data.frame(apply_review(fit, final)))
  shot(app, "review-files", ".col-sm-7")
})

test_that("a decisions file naming what the study lacks is refused in the app", {
  dir <- withr::local_tempdir()
  app <- AppDriver$new(review_app(fit, dir = dir), name = "review-bad",
                       width = 1400, height = 1100, load_timeout = 60000)
  withr::defer(app$stop())
  keys <- as.data.frame(fit)[1, c("USUBJID", "PERIOD", "ANALYTE", "dose_number")]
  cases <- list(
    unknown = list(change = list(USUBJID = "QF-01-099"), message = "does not hold"),
    time = list(change = list(time = 5.5), message = "has none there"))
  for (case in cases) {
    decisions <- cbind(keys, action = "exclude", time = lambda_z_points(fit[1, ])$time_after_dose[8],
                       start = NA, end = NA, reason = "check")
    decisions[names(case$change)] <- case$change
    write_decisions(decisions, file.path(dir, "bad.csv"))
    app$set_inputs(decisions_file = "bad.csv", wait_ = FALSE)
    app$click("load")
    expect_match(status_of(app), "Not loaded")
    expect_match(status_of(app), case$message)
    expect_equal(nrow(decisions_of(app)), 0)
  }
  shot(app, "review-refused", ".col-sm-7")
})
