# Plots are drawn on a PDF device; what matters here is that every type runs
# on every route and kind of profile and that the caller's graphical
# arguments reach the plotting calls.

with_device <- function(code) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  force(code)
}

odd_profiles <- data.frame(
  id = rep(c("ok", "zero", "single", "flat"), c(5, 4, 1, 4)),
  time = c(0, 1, 2, 4, 8, 0, 1, 2, 4, 1, 0, 1, 2, 3),
  conc = c(0, 8, 4, 2, 1, 0, 0, 0, 0, 3, 0, 5, 5, 5)
)

test_that("every plot type runs on every route and on profiles without a terminal phase", {
  for (route in c("extravascular", "bolus", "infusion")) {
    fit <- nca(odd_profiles, by = "id", route = route,
               duration = if (route == "infusion") 0.5 else 0)
    for (type in c("profiles", "spaghetti", "mean")) {
      for (log in c(TRUE, FALSE)) {
        expect_invisible(with_device(plot(fit, type = type, log = log)),
                         label = paste(route, type, log))
      }
      expect_invisible(with_device(plot(fit, shared_axes = TRUE)))
    }
  }
})

test_that("plot takes the caller's graphical arguments, a selection and the data", {
  theoph <- datasets::Theoph
  fit <- nca(theoph, time = "Time", by = "Subject")
  # These once clashed with the arguments the panels set themselves.
  expect_invisible(with_device(plot(fit, which = 1:2, xlab = "Time (h)",
                                    ylab = "Theophylline", main = "A", cex = 0.5,
                                    las = 0, col = "navy", log = FALSE)))
  recorded <- with_device({
    grDevices::dev.control("enable")
    plot(fit, which = 1, main = "the title", xlab = "Time (h)")
    grDevices::recordPlot()
  })
  calls <- unlist(lapply(recorded[[1]], function(entry) {
    vapply(entry[[2]], function(arg) paste(format(arg), collapse = ""), "")
  }))
  expect_true(all(c("the title", "Time (h)") %in% calls))
  expect_invisible(with_device(plot(fit, theoph, which = fit$Subject == "1")))
  expect_invisible(with_device(plot(fit, type = "spaghetti", group = "Subject",
                                    main = "all", xlab = "h")))
  expect_invisible(with_device(plot(fit[fit$Subject %in% c("1", "2"), ])))
  expect_error(with_device(plot(fit, which = 20)), "`which` must be")
  expect_error(with_device(plot(fit, group = "arm")), "`group` must name")
  other <- datasets::Indometh
  names(other) <- c("Subject", "Time", "conc")
  expect_error(with_device(plot(fit, other)), "`data` does not hold")
})

# The points a recorded page draws in `colour`, as a data frame of x and y.
drawn_points <- function(recorded, colour) {
  calls <- Filter(function(entry) {
    args <- entry[[2]]
    length(args) >= 4 && identical(args[[1]]$name, "C_plotXY")
  }, recorded[[1]])
  points <- lapply(calls, function(entry) {
    args <- entry[[2]]
    if (!identical(args[[3]], "p") || !identical(args[[6]], colour)) return(NULL)
    data.frame(x = args[[2]]$x, y = args[[2]]$y)
  })
  do.call(rbind, points)
}

record_page <- function(code) {
  with_device({
    grDevices::dev.control("enable")
    force(code)
    grDevices::recordPlot()
  })
}

test_that("the samples drawn as used for lambda_z are those the analysis used", {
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
    drawn <- drawn_points(record_page(plot(fit)), "firebrick")
    expect_true(known[[name]](sort(drawn$x), drawn$y[order(drawn$x)]), label = name)
    expect_identical(sort(drawn$x), sort(used$time_after_dose), label = name)
    expect_equal(drawn$y[order(drawn$x)], used$conc_used[order(used$time_after_dose)],
                 tolerance = 1e-14, label = name)
  }
})
