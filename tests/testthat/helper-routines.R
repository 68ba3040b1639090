# Calls a registered routine by its short name, e.g. call_routine("qf_seg_auc", ...).
call_routine <- function(name, ...) {
  .Call(get(paste0("_quenfold_", name), envir = asNamespace("quenfold")), ...)
}

cpp_error_class <- c("Rcpp::exception", "C++Error", "error", "condition")

expect_cpp_error <- function(object, message) {
  err <- expect_error(object, message, fixed = TRUE)
  expect_s3_class(err, "C++Error")
  invisible(err)
}

# Draws on a throw-away PDF device.
pdf_plot <- function(...) {
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  on.exit({
    grDevices::dev.off()
    unlink(file)
  })
  invisible(plot(...))
}
