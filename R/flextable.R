#' A summary as a flextable, for Word, PowerPoint and HTML reports
#'
#' Builds a [flextable][flextable::flextable] of the table that
#' [format()][format.summary.quenfold_nca] lays out, with its title and
#' caption as the first lines of its header and its footnotes below. In the `"csr"` layout the
#' groups head their columns, one header row per key (cells of one value
#' merged), the last row giving each group's N, and each parameter's label
#' is merged over its rows. `flextable::save_as_docx()` writes it to Word.
#'
#' @param x A result of [summary.quenfold_nca()].
#' @param layout The layout of [format.summary.quenfold_nca()]; `"csr"` by
#'   default.
#' @param ... Further arguments of [format.summary.quenfold_nca()]
#'   (`cells`, `rounding`, `decimals`, `significant`, `caption`, `title`,
#'   `n`).
#' @return A flextable.
#' @examplesIf requireNamespace("flextable", quietly = TRUE)
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' s <- summary(fit, parameters = c("CMAX", "TMAX", "AUCIFO", "LAMZHL"))
#' flextable::as_flextable(s, title = "Table 14.2.1")
#' @exportS3Method flextable::as_flextable
as_flextable.summary.quenfold_nca <- function(x, layout = "csr", ...) {
  table <- format(x, layout = layout, ...)
  ft <- flextable::flextable(table_body(table), col_keys = names(table))
  csr <- identical(attr(table, "layout"), "csr")
  if (csr) ft <- csr_structure(ft, table)
  # The title and caption head the table as lines of its own, which every
  # output keeps: a flextable caption of this version fails to write to
  # Word outside knitr.
  ft <- flextable::add_header_lines(ft, values = c(attr(table, "title"),
                                                   attr(table, "caption")),
                                    top = TRUE)
  if (length(attr(table, "footnotes")) > 0) {
    ft <- flextable::add_footer_lines(ft, values = attr(table, "footnotes"))
  }
  ft <- flextable::theme_booktabs(ft)
  if (csr && ncol(table) > length(csr_labels)) {
    ft <- flextable::align(ft, j = seq_along(table)[-seq_along(csr_labels)],
                           align = "center", part = "all")
  }
  flextable::autofit(ft)
}

csr_labels <- c("Parameter", "PPTESTCD", "Statistic")

# The CSR header: a row per key of the groups, merged over runs of one
# group of the keys above, and a last row of labels and each group's N; the
# label columns merged down the header, and each parameter's labels down
# its rows.
csr_structure <- function(ft, table) {
  labels <- csr_labels[1:2]
  ft <- flextable::merge_v(ft, j = labels, target = labels, combine = TRUE)
  group_columns <- seq_along(table)[-seq_along(csr_labels)]
  groups <- attr(table, "groups")
  keys <- lapply(groups$keys, key_text)
  if (length(keys) == 0) return(ft)
  rows <- c(lapply(names(keys), function(key) c(labels, key, keys[[key]])),
            list(c(csr_labels, sprintf("N = %d", as.integer(groups$profiles)))))
  mapping <- data.frame(col_keys = names(table), do.call(cbind, rows),
                        check.names = FALSE, stringsAsFactors = FALSE)
  ft <- flextable::set_header_df(ft, mapping = mapping, key = "col_keys")
  for (k in seq_along(keys)) {
    runs <- rle(do.call(paste, c(unname(keys[seq_len(k)]), sep = "\r")))
    ends <- cumsum(runs$lengths)
    for (r in which(runs$lengths > 1)) {
      span <- group_columns[(ends[[r]] - runs$lengths[[r]] + 1L):ends[[r]]]
      ft <- flextable::merge_at(ft, i = k, j = span, part = "header")
    }
  }
  flextable::merge_v(ft, j = labels, part = "header")
}
