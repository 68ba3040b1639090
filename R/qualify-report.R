# The qualification report: a self-contained HTML page written with base R
# alone, so that it works on a clean installation, and the cases as CSV
# (and JSON when jsonlite is installed) for other tools.

write_qualification <- function(dir, cases, summary, installation, changes) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  path <- function(ext) file.path(dir, paste0("quenfold-qualification", ext))
  files <- c(html = path(".html"), csv = path(".csv"))
  utils::write.csv(cases, files[["csv"]], row.names = FALSE)
  if (nrow(changes) > 0) {
    files[["changes"]] <- path("-changes.csv")
    utils::write.csv(changes, files[["changes"]], row.names = FALSE)
  }
  if (requireNamespace("jsonlite", quietly = TRUE)) {
    files[["json"]] <- path(".json")
    jsonlite::write_json(list(summary = summary, installation = installation,
                              cases = cases, changes = changes),
                         files[["json"]], digits = NA, pretty = TRUE,
                         na = "null")
  }
  writeLines(report_html(cases, summary, installation, changes),
             files[["html"]], useBytes = TRUE)
  files
}

report_html <- function(cases, summary, installation, changes) {
  failed <- cases[!cases$pass %in% TRUE, ]
  c("<!DOCTYPE html>", "<html lang=\"en\"><head><meta charset=\"utf-8\">",
    "<title>quenfold qualification</title>", "<style>", report_css(),
    "</style></head><body>", "<h1>quenfold qualification</h1>",
    paste0("<p class=\"summary\">", html_escape(summary), "</p>"),
    "<h2>Installation</h2>", html_table(installation),
    sprintf("<h2>Failed cases (%d)</h2>", nrow(failed)),
    if (nrow(failed) > 0) html_table(failed) else "<p>None.</p>",
    if (nrow(changes) > 0) c("<h2>PQ: changed figures</h2>", html_table(changes)),
    unlist(lapply(c("IQ", "OQ", "PQ"), function(stage) {
      s <- cases[cases$stage == stage, ]
      if (nrow(s) == 0) return(NULL)
      c(sprintf("<h2>%s: all cases (%d)</h2>", stage, nrow(s)), html_table(s))
    })),
    "</body></html>")
}

report_css <- function() {
  paste("body{font-family:sans-serif;margin:2em;}",
        "table{border-collapse:collapse;font-size:0.85em;}",
        "td,th{border:1px solid #ccc;padding:2px 6px;text-align:left;}",
        "tr.fail td{background:#fdd;}", ".summary{font-weight:bold;}")
}

# A table of a data frame; rows whose `pass` is not TRUE are marked.
html_table <- function(x) {
  cells <- vapply(x, function(column) html_escape(format_cell(column)),
                  character(nrow(x)))
  cells <- matrix(cells, nrow = nrow(x))
  failing <- if ("pass" %in% names(x)) !x$pass %in% TRUE else rep(FALSE, nrow(x))
  rows <- paste0(ifelse(failing, "<tr class=\"fail\">", "<tr>"),
                 apply(cells, 1, function(r) paste0("<td>", r, "</td>", collapse = "")),
                 "</tr>")
  c("<table>", paste0("<tr>", paste0("<th>", html_escape(names(x)), "</th>",
                                     collapse = ""), "</tr>"),
    rows, "</table>")
}

format_cell <- function(column) {
  text <- as.character(column)
  text[is.na(column)] <- "NA"
  text
}

html_escape <- function(x) {
  x <- gsub("&", "&amp;", x, fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  gsub("\"", "&quot;", x, fixed = TRUE)
}
