# Decisions files: plain CSV or YAML, separate from the settings, so that a
# review can be read, versioned and applied again to new data.

decision_formats <- c(csv = "csv", yaml = "yaml", yml = "yaml")

#' Write and read the decisions of a terminal-phase review
#'
#' A decisions file holds one decision per row (CSV) or entry (YAML): the
#' profile's keys, `action`, `time`, `start`, `end` and `reason`, with
#' times written exactly, so that applying the file read back gives the
#' same result. The format follows the file's extension, `.csv`, `.yaml`
#' or `.yml` (YAML needs the yaml package).
#'
#' @param decisions A decisions table, as [review_decisions()] returns it,
#'   or a reviewed result of [nca()].
#' @param file The path of the file.
#' @return `write_decisions()` returns `file` invisibly;
#'   `read_decisions()` the decisions table, its keys as text unless the
#'   file holds numbers (apply it with [apply_review()]).
#' @seealso [apply_review()], [review()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' decisions <- data.frame(Subject = "1", action = "range", time = NA,
#'                         start = 9, end = 24.37, reason = "late phase only")
#' file <- tempfile(fileext = ".csv")
#' write_decisions(decisions, file)
#' identical(apply_review(fit, file)$LAMZ, apply_review(fit, decisions)$LAMZ)
#' @export
write_decisions <- function(decisions, file) {
  if (inherits(decisions, "quenfold_nca")) decisions <- review_decisions(decisions)
  if (!is.data.frame(decisions) || !all(decision_fields %in% names(decisions))) {
    abort_arg("`decisions` must be a decisions table with %s.",
              paste0("`", decision_fields, "`", collapse = ", "))
  }
  format <- decision_format(file)
  if (format == "csv") write_decisions_csv(decisions, file)
  else write_decisions_yaml(decisions, file)
  invisible(file)
}

#' @rdname write_decisions
#' @export
read_decisions <- function(file) {
  format <- decision_format(file)
  if (!file.exists(file)) abort_arg("The decisions file \"%s\" does not exist.", file)
  decisions <- tryCatch(
    if (format == "csv") read_decisions_csv(file) else read_decisions_yaml(file),
    error = function(e) {
      if (inherits(e, "quenfold_error")) stop(e)
      abort_arg("The decisions file \"%s\" cannot be read as %s: %s", file,
                toupper(format), conditionMessage(e))
    })
  absent <- setdiff(decision_fields, names(decisions))
  if (length(absent) > 0) {
    abort_arg("The decisions file \"%s\" has no column `%s`.", file, absent[[1]])
  }
  for (column in decision_times) {
    decisions[[column]] <- number_column(decisions[[column]], column, file)
  }
  for (column in c("action", "reason")) {
    decisions[[column]] <- as.character(decisions[[column]])
  }
  decisions
}

decision_format <- function(file) {
  if (!is_one_text(file) || !nzchar(file)) {
    abort_arg("`file` must be the path of a decisions file.")
  }
  extension <- tolower(tools::file_ext(file))
  if (!extension %in% names(decision_formats)) {
    abort_arg("The decisions file \"%s\" must end in .csv, .yaml or .yml.", file)
  }
  format <- decision_formats[[extension]]
  if (format == "yaml" && !requireNamespace("yaml", quietly = TRUE)) {
    abort_arg("YAML decisions files need the yaml package; use a .csv file instead.")
  }
  format
}

# A column as a file writes it: numbers exactly, dates and the rest as
# their text ("2024-01-02", not the days since 1970 they hold).
file_text <- function(x) {
  if (is_plain_double(x)) exact_text(x) else as.character(as_plain_key(x))
}

is_plain_double <- function(x) is.double(x) && is.numeric(x)

# Times as text that reads back as the same number: the fewest digits that do.
exact_text <- function(x) {
  out <- rep(NA_character_, length(x))
  for (digits in 15:17) {
    todo <- is.na(out) & !is.na(x)
    if (!any(todo)) break
    text <- formatC(x[todo], digits = digits, format = "g")
    exact <- as.numeric(text) == x[todo] | digits == 17
    out[which(todo)[exact]] <- trimws(text[exact])
  }
  out
}

write_decisions_csv <- function(decisions, file) {
  columns <- lapply(decisions, file_text)
  table <- as.data.frame(columns, stringsAsFactors = FALSE, optional = TRUE)
  utils::write.csv(table, file, row.names = FALSE, na = "", fileEncoding = "UTF-8")
}

# Every column as text: keys such as "001" keep their zeros.
read_decisions_csv <- function(file) {
  utils::read.csv(file, colClasses = "character", na.strings = "",
                  check.names = FALSE, fileEncoding = "UTF-8")
}

write_decisions_yaml <- function(decisions, file) {
  entries <- lapply(seq_len(nrow(decisions)), function(i) {
    entry <- lapply(decisions[i, , drop = FALSE], function(x) {
      if (is_plain_double(x) && !is.na(x)) structure(exact_text(x), class = "verbatim")
      else if (is.numeric(x) || is.logical(x)) x
      else file_text(x)
    })
    Filter(function(x) !is.na(x), entry)
  })
  writeLines(yaml::as.yaml(list(decisions = entries)), file, useBytes = TRUE)
}

read_decisions_yaml <- function(file) {
  content <- yaml::read_yaml(file)
  if (!is.list(content) || is.null(names(content)) || !"decisions" %in% names(content)) {
    abort_arg("The decisions file \"%s\" must hold a list `decisions` of entries.", file)
  }
  entries <- content$decisions %||% list()
  if (!is.list(entries) || !all(vapply(entries, is.list, logical(1)))) {
    abort_arg("The decisions file \"%s\" must hold a list `decisions` of entries.", file)
  }
  # Times a decision does not take are left out of its entry.
  fields <- union(unique(unlist(lapply(entries, names))), decision_fields)
  columns <- lapply(stats::setNames(nm = fields), function(field) {
    values <- lapply(entries, function(entry) {
      value <- entry[[field]]
      if (is.null(value)) NA else if (is.list(value) || length(value) != 1) {
        abort_arg("The decisions file \"%s\" holds a list in `%s`: one value each.",
                  file, field)
      } else value
    })
    unlist(values) %||% logical(0)
  })
  structure(columns, class = "data.frame",
            row.names = .set_row_names(length(entries)))
}

number_column <- function(values, column, file) {
  if (is.numeric(values) || all(is.na(values))) return(as.numeric(values))
  numbers <- suppressWarnings(as.numeric(values))
  bad <- which(is.na(numbers) & !is.na(values))
  if (length(bad) > 0) {
    abort_arg("The decisions file \"%s\" holds \"%s\" in `%s` (decision %d), which is no number.",
              file, values[[bad[[1]]]], column, bad[[1]])
  }
  numbers
}
