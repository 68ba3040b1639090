#' Pages of profile panels
#'
#' `plot(fit, type = "profiles")` returns its pages as a `quenfold_pages`
#' object: a list of ggplot objects, one per page. Printing it draws every
#' page; `pages + component` adds a ggplot2 component (a theme, a scale,
#' labels) to every page; `length()` is the number of pages, `pages[[i]]`
#' page `i` and `pages[i]` those pages, still pages that print and save as
#' a whole. It is an S4 class, since `+` of a list on the left and a
#' ggplot2 component on the right dispatches on both.
#'
#' @param object,e1,x A `quenfold_pages` object.
#' @param e2 A ggplot2 component, such as `ggplot2::theme_bw()`.
#' @param i The pages to keep, as for a list.
#' @param j,...,drop Not used: pages have one dimension.
#' @return `+` returns the pages with `e2` added to each; `[` the pages
#'   chosen; `show()` draws the pages and returns `object` invisibly.
#' @seealso [plot.quenfold_nca()], [save_plots()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' pages <- plot(fit, per_page = 6) + ggplot2::theme_minimal()
#' length(pages)
#' pages[[2]]
#' save_plots(pages[2], tempfile(fileext = ".pdf"))
#' @name quenfold_pages
#' @aliases quenfold_pages-class
#' @importFrom methods show
#' @exportClass quenfold_pages
local({
  # setClass() finds the package it defines a class in through this option,
  # which R's loader sets and roxygen2's sourcing of the code does not.
  old <- options(topLevelEnvironment = topenv())
  on.exit(options(old))
  methods::setClass("quenfold_pages", contains = "list")
})

new_pages <- function(plots) methods::new("quenfold_pages", plots)

#' @rdname quenfold_pages
#' @exportMethod show
methods::setMethod("show", "quenfold_pages", function(object) {
  for (page in object) print(page)
  invisible(object)
})

#' @rdname quenfold_pages
#' @exportMethod +
methods::setMethod("+", methods::signature("quenfold_pages", "ANY"),
                   function(e1, e2) {
  new_pages(lapply(e1, function(page) page + e2))
})

#' @rdname quenfold_pages
#' @exportMethod [
methods::setMethod("[", "quenfold_pages", function(x, i, j, ..., drop = TRUE) {
  new_pages(x@.Data[i])
})

#' Write plots to a PDF or to PNG files
#'
#' Writes pages of profiles (see [quenfold_pages]) or a single ggplot: to a
#' PDF with a page each, or to PNG files, one per page: `file` for one
#' page, numbered after its name for several, zero-padded so that they sort
#' (`profiles-01.png`, `profiles-02.png`, ...). An appendix of
#' individual profiles is `save_plots(plot(fit), "profiles.pdf")`.
#'
#' @param x Pages from `plot(fit)`, or a ggplot object.
#' @param file The file to write, ending in `.pdf` or `.png`, in a
#'   directory that exists.
#' @param width,height The size of a page, in inches.
#' @param res The resolution of PNG files, in pixels per inch.
#' @return The paths of the files written, invisibly.
#' @seealso [plot.quenfold_nca()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' file <- tempfile(fileext = ".pdf")
#' save_plots(plot(fit, per_page = 4), file)
#' @export
save_plots <- function(x, file, width = 10, height = 7.5, res = 150) {
  pages <- plot_pages(x)
  format <- output_format(file)
  width <- check_number(width, "width", min = 1)
  height <- check_number(height, "height", min = 1)
  res <- check_number(res, "res", min = 10)
  if (format == "pdf") {
    write_pdf(pages, file, width, height)
  } else {
    write_pngs(pages, file, width, height, res)
  }
}

plot_pages <- function(x) {
  if (methods::is(x, "quenfold_pages")) return(x)
  if (ggplot2::is.ggplot(x)) return(list(x))
  abort_arg("`x` must be pages from plot() or a ggplot object, not %s.",
            describe_type(x))
}

output_format <- function(file) {
  if (!is.character(file) || length(file) != 1 || is.na(file)) {
    abort_arg("`file` must be the path of a .pdf or .png file.")
  }
  format <- tolower(tools::file_ext(file))
  if (!format %in% c("pdf", "png")) {
    abort_arg("`file` must end in .pdf or .png, not \"%s\".", basename(file))
  }
  if (!dir.exists(dirname(file))) {
    abort_arg("`file`: the directory \"%s\" does not exist.", dirname(file))
  }
  format
}

write_pdf <- function(pages, file, width, height) {
  grDevices::pdf(file, width = width, height = height, onefile = TRUE)
  on.exit(grDevices::dev.off())
  for (page in pages) print(page)
  invisible(file)
}

write_pngs <- function(pages, file, width, height, res) {
  files <- page_files(file, length(pages))
  for (i in seq_along(pages)) {
    grDevices::png(files[[i]], width = width, height = height, units = "in",
                   res = res)
    tryCatch(print(pages[[i]]), finally = grDevices::dev.off())
  }
  invisible(files)
}

# "profiles.png" for one page; "profiles-01.png", ... for more, numbered
# so that they sort in page order.
page_files <- function(file, n) {
  if (n == 1) return(file)
  stem <- tools::file_path_sans_ext(file)
  sprintf("%s-%0*d.%s", stem, nchar(n), seq_len(n), tools::file_ext(file))
}
