# Pages of plots: printed page by page, themed as a whole, written to a PDF
# or to numbered PNG files.

pages_of <- function(per_page) {
  plot(nca(datasets::Theoph, time = "Time", by = "Subject"), per_page = per_page)
}

test_that("printing pages draws every page", {
  skip_if_not_installed("qpdf")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  print(pages_of(5))
  grDevices::dev.off()
  expect_identical(qpdf::pdf_length(file), 3L)
  unlink(file)
})

test_that("a component added to pages reaches every page", {
  pages <- pages_of(4) + ggplot2::theme_classic() +
    ggplot2::labs(title = "Theophylline") + ggplot2::scale_x_continuous(breaks = c(0, 12, 24))
  expect_true(methods::is(pages, "quenfold_pages"))
  expect_identical(length(pages), 3L)
  for (page in pages) {
    expect_identical(page$labels$title, "Theophylline")
    expect_true(attr(page$theme, "complete"))
    expect_identical(ggplot2::ggplot_build(page)$layout$panel_params[[1]]$x$breaks,
                     c(0, 12, 24))
  }
})

test_that("plots are written to a PDF of a page each or to numbered PNG files", {
  skip_if_not_installed("qpdf")
  directory <- tempfile()
  dir.create(directory)
  on.exit(unlink(directory, recursive = TRUE))
  single <- plot(nca(datasets::Theoph, time = "Time", by = "Subject"),
                 type = "spaghetti")
  cases <- list(
    list(plot = pages_of(4), file = "appendix.pdf", files = "appendix.pdf", pages = 3L),
    list(plot = single, file = "all.pdf", files = "all.pdf", pages = 1L),
    list(plot = pages_of(4), file = "page.png",
         files = c("page-1.png", "page-2.png", "page-3.png")),
    list(plot = pages_of(1), file = "one.png", files = sprintf("one-%02d.png", 1:12)),
    list(plot = pages_of(12), file = "whole.png", files = "whole.png")
  )
  for (case in cases) {
    written <- withVisible(save_plots(case$plot, file.path(directory, case$file),
                                      width = 6, height = 4, res = 30))
    expect_false(written$visible)
    expect_identical(written$value, file.path(directory, case$files))
    expect_true(all(file.exists(written$value)), label = case$file)
    if (!is.null(case$pages)) {
      expect_identical(qpdf::pdf_length(written$value), case$pages, label = case$file)
    }
  }
})

test_that("save_plots() refuses what it cannot write, naming the argument", {
  pages <- pages_of(12)
  cases <- list(
    list(quote(save_plots(pages, tempfile(fileext = ".jpg"))), "`file` must end in .pdf or .png"),
    list(quote(save_plots(pages, file.path(tempfile(), "a.pdf"))),
         "`file`: the directory .* does not exist"),
    list(quote(save_plots(pages, c("a.pdf", "b.pdf"))), "`file` must be the path"),
    list(quote(save_plots(list(1), tempfile(fileext = ".pdf"))),
         "`x` must be pages from plot\\(\\) or a ggplot"),
    list(quote(save_plots(pages, tempfile(fileext = ".pdf"), width = 0)),
         "`width` must be a single finite number at least 1")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], class = "quenfold_error",
                 label = deparse(case[[1]]))
  }
})

test_that("some of the pages are still pages: counted, printed and saved", {
  skip_if_not_installed("qpdf")
  directory <- tempfile()
  dir.create(directory)
  on.exit(unlink(directory, recursive = TRUE))
  pages <- pages_of(4)
  some <- pages[2:3]
  expect_true(methods::is(some, "quenfold_pages"))
  expect_identical(length(some), 2L)
  file <- file.path(directory, "printed.pdf")
  grDevices::pdf(file)
  print(some)
  grDevices::dev.off()
  expect_identical(qpdf::pdf_length(file), 2L)
  written <- save_plots(some, file.path(directory, "page.png"), width = 6, height = 4, res = 30)
  expect_identical(written, file.path(directory, c("page-1.png", "page-2.png")))
  expect_true(all(file.exists(written)))
  expect_identical(some[[1]], pages[[2]])
})
