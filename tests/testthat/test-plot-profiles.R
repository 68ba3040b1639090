# Profile pages: what each panel draws is what the analysis decided, the
# pages hold `per_page` panels each, titles name the profile, and the key
# lists what the page draws.

theoph_fit <- function() {
  nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
      units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
}

# Two profiles that hold every kind of sample between them: a bolus with a
# pre-dose zero, an excluded sample, one excluded from lambda z, an inner
# BLQ taken as the LLOQ inside the terminal phase and a trailing BLQ
# dropped; an infusion with leading BLQ taken as 0 and an inner BLQ
# taken as the LLOQ before the terminal phase.
every_kind <- data.frame(
  id = rep(c("A", "B"), c(9, 8)),
  route = rep(c("bolus", "infusion"), c(9, 8)),
  duration = rep(c(0, 1), c(9, 8)),
  time = c(0, 0.5, 1, 2, 3, 4, 6, 8, 12, 0, 0.25, 1, 1.5, 2, 4, 8, 12),
  conc = c(0, 10, 8, 0.1, 5, 4, 2.5, 1.6, 0.2, 0, 0.1, 6, 0.2, 4, 2, 0.8, 0.1),
  out = c(rep(FALSE, 4), TRUE, rep(FALSE, 12)),
  not_lz = c(rep(FALSE, 5), TRUE, rep(FALSE, 11))
)

every_kind_fit <- function() {
  nca(every_kind, by = "id", route = "route", duration = "duration", dose = 10,
      lloq = 0.5, exclude = "out",
      lambda_z = lambda_z_control(exclude = "not_lz"),
      blq = blq_rules(leading = "zero", inner = "lloq", trailing = "drop"),
      units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
}

# The layers of a page, by what they draw.
drawn <- function(page, layer) {
  at <- c(curve = 1, infusion_end = 2, points = 3, notes = 4)[[layer]]
  ggplot2::layer_data(page, at)
}

panel_titles <- function(page) {
  panels <- ggplot2::ggplot_build(page)$layout$layout
  unlist(page$facet$params$labeller(panels["profile"]), use.names = FALSE)
}

key_entries <- function(page) {
  ggplot2::ggplot_build(page)$plot$scales$get_scales("shape")$get_limits()
}

pdf_pages <- function(pages) {
  file <- save_plots(pages, tempfile(fileext = ".pdf"))
  on.exit(unlink(file))
  qpdf::pdf_length(file)
}

# n one-compartment oral profiles of six samples.
many_profiles <- function(n) {
  times <- c(0.5, 1, 2, 4, 8, 12)
  data.frame(id = rep(seq_len(n), each = length(times)),
             time = rep(times, n),
             conc = rep(10 * (exp(-0.2 * times) - exp(-1.5 * times)), n) *
               rep(seq(1, 2, length.out = n), each = length(times)))
}

test_that("pages hold per_page panels each, and the PDF has as many pages", {
  skip_if_not_installed("qpdf")
  cases <- list(
    list(fit = theoph_fit(), per_page = 4, pages = 3, panels = c(4, 4, 4)),
    list(fit = nca(many_profiles(56), by = "id"), per_page = 12, pages = 5,
         panels = c(12, 12, 12, 12, 8)),
    list(fit = theoph_fit(), per_page = 5, pages = 3, panels = c(5, 5, 2)),
    list(fit = theoph_fit(), per_page = 100, pages = 1, panels = 12)
  )
  for (case in cases) {
    label <- sprintf("%d profiles, %d per page", nrow(case$fit), case$per_page)
    pages <- plot(case$fit, per_page = case$per_page)
    expect_identical(length(pages), as.integer(case$pages), label = label)
    panels <- vapply(pages, function(page) {
      nrow(ggplot2::ggplot_build(page)$layout$layout)
    }, integer(1))
    expect_identical(panels, as.integer(case$panels), label = label)
    expect_identical(pdf_pages(pages), as.integer(case$pages), label = label)
  }
})

test_that("each sample is drawn as the analysis decided it", {
  fit <- every_kind_fit()
  points <- drawn(plot(fit, log = FALSE)[[1]], "points")
  samples <- points[points$shape != 4, ]  # C0 is no sample
  samples <- samples[order(samples$PANEL, samples$x), ]
  # A: pre-dose, used, used, inner BLQ at the LLOQ used, excluded, excluded
  # from lambda z, used, used, trailing BLQ dropped. B: two leading BLQ as
  # 0, a sample before the terminal phase, an inner BLQ at the LLOQ, three
  # used, a trailing BLQ dropped.
  expect_identical(samples$shape, c(3, 16, 16, 17, 0, 10, 16, 16, 8,
                                    6, 6, 1, 2, 16, 16, 16, 8))
  # Used samples at the value used, excluded and pre-dose ones as
  # measured, zero and dropped ones at 0.
  expect_equal(samples$y, c(0, 10, 8, 0.5, 5, 4, 2.5, 1.6, 0,
                            0, 0, 6, 0.5, 4, 2, 0.8, 0))
  expect_identical(samples$x, every_kind$time)
})

test_that("the samples drawn as used for lambda z are those the analysis used", {
  d <- data.frame(time = c(0, 1, 2, 4, 6, 8, 12, 24),
                  conc = c(0, 9, 7, 5, 3.8, 3, 1.9, 0.2))
  cases <- list(
    exclude = list(data = transform(d, out = time == 6),
                   lambda_z = lambda_z_control(exclude = "out")),
    include = list(data = transform(d, chosen = time %in% c(4, 8, 24)),
                   lambda_z = lambda_z_control(include = "chosen")),
    lloq = list(data = d, lambda_z = lambda_z_control(), lloq = 0.5,
                blq = blq_rules(trailing = "lloq"))
  )
  # What the analysis used, known beforehand: no sample the analyst left
  # out, exactly the chosen ones, and the trailing BLQ at the LLOQ.
  known <- list(exclude = function(x, y) !6 %in% x,
                include = function(x, y) identical(x, c(4, 8, 24)),
                lloq = function(x, y) 24 %in% x && y[x == 24] == 0.5)
  for (name in names(cases)) {
    case <- cases[[name]]
    fit <- nca(case$data, lambda_z = case$lambda_z, lloq = case$lloq,
               blq = case$blq %||% blq_rules())
    used <- lambda_z_points(fit)
    used <- used[used$lambda_z, ]
    points <- drawn(plot(fit)[[1]], "points")
    red <- points[points$shape %in% c(16, 17), ]
    red <- red[order(red$x), ]
    expect_true(known[[name]](red$x, 10^red$y), label = name)
    expect_identical(red$x, used$time_after_dose, label = name)
    expect_equal(10^red$y, used$conc_used, tolerance = 1e-14, label = name)
  }
})

test_that("zero and BLQ-as-zero samples lie at the bottom of a log axis, below all else", {
  fit <- every_kind_fit()
  points <- drawn(plot(fit)[[1]], "points")
  curve <- drawn(plot(fit)[[1]], "curve")
  for (panel in unique(points$PANEL)) {
    here <- points[points$PANEL == panel, ]
    low <- here$shape %in% c(6, 8) | (here$shape == 3)
    others <- c(here$y[!low], curve$y[curve$PANEL == panel])
    expect_true(all(here$y[low] < min(others)), label = paste("panel", panel))
    expect_identical(length(unique(here$y[low])), 1L)
  }
})

test_that("the terminal fit is the fitted exponential over its window, a curve on a linear axis", {
  fit <- theoph_fit()[1, ]
  for (log in c(TRUE, FALSE)) {
    curve <- drawn(plot(fit, log = log)[[1]], "curve")
    conc <- if (log) 10^curve$y else curve$y
    expect_gte(nrow(curve), 50)
    expect_equal(range(curve$x), c(fit$LAMZLL, fit$LAMZUL))
    expect_equal(conc, exp(fit$lambda_z_intercept - fit$LAMZ * curve$x))
  }
  # On a linear axis the middle of the curve lies below the chord.
  curve <- drawn(plot(fit, log = FALSE)[[1]], "curve")
  middle <- which.min(abs(curve$x - mean(range(curve$x))))
  expect_lt(curve$y[middle], mean(curve$y[c(1, nrow(curve))]) * 0.95)
})

test_that("a panel states its fit with units and fixed digits, or why it has none", {
  notes <- drawn(plot(theoph_fit()[1, ])[[1]], "notes")$label
  expect_identical(notes, "lambda z 0.0878 /h\nt\u00bd 7.89 h\nR\u00b2adj 0.9979\nn 7")
  # Trailing zeros stay: the digits are fixed.
  even <- nca(data.frame(time = 0:3, conc = 8 * exp(-log(2) / 10 * 0:3)),
              units = nca_units(time = "h", conc = "mg/L"))
  expect_match(drawn(plot(even)[[1]], "notes")$label, "t\u00bd 10.0 h", fixed = TRUE)
  short <- nca(data.frame(time = c(1, 2), conc = c(3, 2)))
  expect_identical(drawn(plot(short)[[1]], "notes")$label,
                   "fewer than 3 points after\nCmax")
  # A result cut to some columns has lost what the notes are made of.
  expect_error(plot(theoph_fit()[1:2, c("Subject", "CMAX", "LAMZ")]),
               "no column `LAMZLL`, `LAMZUL`", class = "quenfold_error")
})

test_that("a bolus's C0 is a cross at time 0 and an infusion's end a dashed line", {
  fit <- every_kind_fit()
  page <- plot(fit)[[1]]
  points <- drawn(page, "points")
  cross <- points[points$shape == 4, ]
  expect_identical(nrow(cross), 1L)
  expect_identical(cross$x, 0)
  expect_equal(10^cross$y, fit$C0[fit$id == "A"])
  ends <- drawn(page, "infusion_end")
  expect_identical(ends$xintercept, 1)
  expect_identical(ends$linetype, "dashed")
  expect_identical(as.integer(ends$PANEL), 2L)
})

test_that("titles name every key by its label, the subject included", {
  cases <- list(
    list(data = transform(datasets::Theoph[datasets::Theoph$Subject %in% 1:2, ],
                          Period = 2),
         by = c("Subject", "Period"), labels = list(),
         titles = c("Subject 2, Period 2", "Subject 1, Period 2")),
    list(data = transform(datasets::Theoph[datasets::Theoph$Subject == 1, ],
                          SUBJID = "101", TRT01A = "A"),
         by = c("SUBJID", "TRT01A"),
         labels = list(SUBJID = "Subject", TRT01A = "Treatment"),
         titles = "Subject 101, Treatment A"),
    list(data = datasets::Theoph[datasets::Theoph$Subject == 1, ],
         by = NULL, labels = list(), titles = "Profile"),
    # Long titles break between keys, not within one.
    list(data = transform(datasets::Theoph[datasets::Theoph$Subject == 1, ],
                          USUBJID = "01-701-1028", PARAMCD = "XAN", PERIOD = 1),
         by = c("USUBJID", "PARAMCD", "PERIOD"), labels = list(),
         titles = "Subject 01-701-1028, Analyte XAN,\nPeriod 1"),
    # A key the package knows no name for shows as its column.
    list(data = transform(datasets::Theoph[datasets::Theoph$Subject == 1, ],
                          COHORT = "A"),
         by = c("Subject", "COHORT"), labels = list(),
         titles = "Subject 1, COHORT A")
  )
  for (case in cases) {
    fit <- nca(case$data, time = "Time", by = case$by)
    for (column in names(case$labels)) {
      attr(fit[[column]], "label") <- case$labels[[column]]
    }
    expect_identical(panel_titles(plot(fit)[[1]]), case$titles)
  }
  # The label may come from the data the result was computed from.
  data <- cases[[2]]$data
  attr(data$SUBJID, "label") <- "Subject"
  fit <- nca(data, time = "Time", by = c("SUBJID", "TRT01A"))
  expect_identical(panel_titles(plot(fit, data)[[1]]), "Subject 101, Treatment A")
})

test_that("the profiles of a dose timeline are titled by subject and dose", {
  samples <- data.frame(ID = "7", TIME = c(0, 1, 2, 4, 12, 13, 14, 16, 24),
                        DV = c(0, 5, 4, 3, 1, 5.5, 4.5, 3.2, 1.1))
  doses <- data.frame(ID = "7", TIME = c(0, 12), AMT = 10)
  fit <- nca(samples, time = "TIME", conc = "DV", by = "ID", doses = doses,
             dose = "AMT", tau = 12)
  expect_identical(panel_titles(plot(fit)[[1]]), c("Subject 7, Dose 1", "Subject 7, Dose 2"))
})

test_that("the key lists only what its page draws", {
  oral <- theoph_fit()
  bolus <- nca(data.frame(time = c(0.5, 1, 2, 4), conc = c(8, 6, 3.5, 1.2)),
               route = "bolus")
  kinds <- every_kind_fit()
  cases <- list(
    oral = list(page = plot(oral)[[1]],
                key = c("sample", "used for lambda z", "zero or BLQ taken as 0",
                        "terminal fit")),
    bolus = list(page = plot(bolus)[[1]],
                 key = c("sample", "used for lambda z", "C0", "terminal fit")),
    infusion = list(page = plot(kinds, which = 2)[[1]],
                    key = c("sample", "used for lambda z", "BLQ taken as a value",
                            "zero or BLQ taken as 0", "BLQ left out",
                            "terminal fit", "end of infusion")),
    second_page = list(page = plot(kinds, per_page = 1)[[2]],
                       key = c("sample", "used for lambda z",
                               "BLQ taken as a value", "zero or BLQ taken as 0",
                               "BLQ left out", "terminal fit",
                               "end of infusion"))
  )
  for (name in names(cases)) {
    expect_identical(key_entries(cases[[name]]$page), cases[[name]]$key,
                     label = name)
  }
})

test_that("the key fits within a narrow page", {
  page <- plot(every_kind_fit())[[1]]
  expect_identical(length(key_entries(page)), 12L)
  grDevices::pdf(NULL, width = 6, height = 5)
  on.exit(grDevices::dev.off())
  grob <- ggplot2::ggplotGrob(page)
  key <- grob$grobs[[which(grob$layout$name == "guide-box")]]
  expect_lt(grid::convertWidth(sum(key$widths), "in", valueOnly = TRUE), 6)
})

test_that("shared axes give every panel the same ranges", {
  fit <- theoph_fit()[1:4, ]
  ranges <- function(page) {
    params <- ggplot2::ggplot_build(page)$layout$panel_params
    unique(lapply(params, function(p) list(p$x.range, p$y.range)))
  }
  expect_length(ranges(plot(fit, shared_axes = TRUE)[[1]]), 1)
  expect_length(ranges(plot(fit)[[1]]), 4)
})

test_that("key pictures of profile pages stay as they are", {
  skip_if_not_installed("vdiffr")
  fit <- theoph_fit()
  vdiffr::expect_doppelganger("theoph profiles semi-log",
                              plot(fit, which = 1:4, per_page = 4)[[1]])
  vdiffr::expect_doppelganger("theoph profile linear with fit",
                              plot(fit, which = 1, log = FALSE)[[1]])
})
