# plot(): every type returns a plot it does not draw, and refuses what it
# cannot take, naming the argument.

odd_profiles <- data.frame(
  id = rep(c("ok", "zero", "single", "flat"), c(5, 4, 1, 4)),
  time = c(0, 1, 2, 4, 8, 0, 1, 2, 4, 1, 0, 1, 2, 3),
  conc = c(0, 8, 4, 2, 1, 0, 0, 0, 0, 3, 0, 5, 5, 5)
)

# The number of pages a plot draws when printed.
printed_pages <- function(plot) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  print(plot)
  grDevices::dev.off()
  on.exit(unlink(file))
  qpdf::pdf_length(file)
}

test_that("every type returns a plot to print, on every route and kind of profile", {
  skip_if_not_installed("qpdf")
  for (route in c("extravascular", "bolus", "infusion")) {
    fit <- nca(odd_profiles, by = "id", route = route,
               duration = if (route == "infusion") 0.5 else 0)
    for (type in c("profiles", "spaghetti", "mean", "parameter")) {
      for (log in c(TRUE, FALSE)) {
        label <- paste(route, type, log)
        plot <- expect_visible(plot(fit, type = type, log = log, min_n = 1,
                                    parameter = "CMAX"), label = label)
        expected <- if (type == "profiles") "quenfold_pages" else "ggplot"
        expect_true(methods::is(plot, expected), label = label)
        expect_identical(printed_pages(plot), 1L, label = label)
      }
    }
  }
})

test_that("plot() refuses what it cannot take, naming the argument", {
  fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
  other <- datasets::Indometh
  names(other) <- c("Subject", "Time", "conc")
  cases <- list(
    list(quote(plot(fit, which = 20)), "`which` must be"),
    list(quote(plot(fit, type = "pie")), "`type` must be one of"),
    list(quote(plot(fit, log = NA)), "`log` must be TRUE or FALSE"),
    list(quote(plot(fit, group = "arm")), "`group` must name"),
    list(quote(plot(fit, other)), "`data` does not hold"),
    list(quote(plot(fit, main = "A")), "no argument `main`.*ggplot2::labs"),
    list(quote(plot(fit, per_page = 0)), "`per_page` must be a whole number"),
    list(quote(plot(fit, shared_axes = "yes")), "`shared_axes` must be TRUE"),
    list(quote(plot(fit, type = "spaghetti", facet = TRUE)), "`facet` needs `group`"),
    list(quote(plot(fit, type = "mean", mean = "median")), "`mean` must be one of"),
    list(quote(plot(fit, type = "mean", spread = "se")), "`spread` must be one of"),
    list(quote(plot(fit, type = "mean", min_n = 0)), "`min_n` must be a whole number"),
    list(quote(plot(fit, type = "parameter", display = "violin")),
         "`display` must be one of")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "quenfold_error",
                 label = deparse(case[[1]]))
  }
})

test_that("a selection of rows, or the data the result came from, is drawn", {
  theoph <- datasets::Theoph
  fit <- nca(theoph, time = "Time", by = "Subject")
  cases <- list(
    rows = plot(fit, which = 2:3),
    logical = plot(fit, which = fit$Subject %in% fit$Subject[2:3]),
    data = plot(fit, theoph, which = 2:3)
  )
  points <- lapply(cases, function(pages) ggplot2::layer_data(pages[[1]], 3))
  expect_identical(length(unique(points$rows$PANEL)), 2L)
  expect_identical(points$logical, points$rows)
  expect_identical(points$data, points$rows)
})
