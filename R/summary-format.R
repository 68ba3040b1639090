#' Report tables of a summary
#'
#' Lays out a [summary()][summary.quenfold_nca] as a study report shows it,
#' rounded for the report, with its caption and footnotes.
#'
#' @section Layouts:
#' * `"table"`: one row per group and parameter, one column per statistic
#'   (what `print()` shows).
#' * `"report"`: one row per group, one column per parameter, headed by its
#'   code and unit ("CMAX (ng/mL)"), one cell each: "8.65 (17.0)" for a
#'   geometric mean and its geometric CV%, "1.14 \[0.63, 3.55\]" for a
#'   median and its range, "7.90 (1.20)" for a mean and its SD; a footnote
#'   says which statistic each parameter shows. `n = TRUE` adds the number
#'   of values to each cell ("8.65 (17.0), n = 12").
#' * `"csr"`: the table of a clinical study report: one row per parameter
#'   and statistic, with `Parameter` (its symbol and unit, "Cmax (ng/mL)",
#'   "AUC0-inf (h*ng/mL)"), `PPTESTCD` (its CDISC code), `Statistic` (such
#'   as "geometric mean (geometric CV%)") and one column per group, headed
#'   by the group's keys and its number of profiles ("R (N = 24)"). Every
#'   parameter has an "n" row; `cells = "lines"` gives each statistic a row
#'   of its own ("geometric mean", "geometric CV%").
#'
#' @section Rounding:
#' `rounding = "report"` rounds each statistic as [round_results()] rounds
#' the parameter's values: statistics of observed parameters (Cmax, tmax,
#' Ctrough, ...) to the decimals the data were recorded in, means and
#' geometric means included (they get no extra decimal), those of derived
#' parameters to 3 significant figures; percentages (AUC%extrap,
#' fluctuation) and CV% to 1 decimal; counts whole. `decimals = k` gives
#' every statistic k decimals, `significant = k` k significant figures
#' (CV% keeps 1 decimal). Trailing zeros are kept ("5.70 (1.00)").
#'
#' @section Statistics that cannot be computed:
#' A statistic without values (a group where the parameter is missing in
#' every profile), or a spread of one value, is "NC" (not calculated), as a
#' footnote says. The geometric statistics are over the positive values:
#' where a group has zeros, its cell is marked and a footnote gives the
#' count ("geometric statistics over the 11 positive values; 1 zero").
#'
#' @param x A result of [summary.quenfold_nca()].
#' @param layout `"table"`, `"report"` or `"csr"` (see "Layouts").
#' @param cells For the `"csr"` layout, `"combined"` (one row per report
#'   cell) or `"lines"` (one row per statistic).
#' @param n For the `"report"` layout, whether each cell shows its number
#'   of values; the other layouts always show it.
#' @param rounding `"report"`, `"decimals"` or `"significant"` (see
#'   "Rounding"); giving `decimals` or `significant` alone chooses its rule.
#' @param decimals,significant The number of decimals or significant
#'   figures of the statistics, for the rules of those names.
#' @param caption The table's caption; by default "Summary of PK parameters
#'   by" and the groups.
#' @param title `NULL`, or a title shown above the caption (a table number).
#' @param style The earlier name of `layout`, still understood.
#' @param ... For `format()`, nothing: an unknown argument is an error; for
#'   `print()`, the arguments of `format()`.
#' @return A data frame of character columns, of class
#'   `quenfold_summary_table`, with the attributes `caption`, `title`,
#'   `footnotes` (a character vector, in order) and `layout`; a `"csr"`
#'   table also has `groups`, the keys and the number of profiles (`N`) of
#'   each group column. `print()` shows the table with its caption and
#'   footnotes, `knitr::kable()` the table alone, and
#'   `flextable::as_flextable()` of the summary a table for Word or HTML.
#'   `print()` of a summary shows its `"table"` layout, or another, and
#'   returns the summary invisibly.
#' @seealso [summary.quenfold_nca()]
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' s <- summary(fit, parameters = c("CMAX", "TMAX", "AUCIFO", "LAMZHL", "CLFO"))
#' format(s, layout = "csr")
#' format(s, layout = "csr", cells = "lines", significant = 4)
#' format(s, layout = "report", n = TRUE)
#' @export
format.summary.quenfold_nca <- function(x, layout = c("table", "report", "csr"),
                                        cells = c("combined", "lines"),
                                        n = FALSE,
                                        rounding = c("report", "decimals",
                                                     "significant"),
                                        decimals = NULL, significant = NULL,
                                        caption = NULL, title = NULL,
                                        style = NULL, ...) {
  check_no_dots(...)
  check_summary_table(x)
  if (!is.null(style) && !missing(layout)) {
    abort_arg("Give `layout` alone: `style` is its earlier name.")
  }
  layout <- check_choice(style %||% layout, names(summary_layouts),
                         if (is.null(style)) "layout" else "style")
  cells <- check_choice(cells, c("combined", "lines"), "cells")
  if (cells == "lines" && layout != "csr") {
    abort_arg("`cells = \"lines\"` applies to `layout = \"csr\"` only.")
  }
  n <- check_flag(n, "n")
  rounding <- check_rounding(if (!missing(rounding)) rounding, decimals,
                             significant)
  caption <- check_string(caption, "caption", allow_null = TRUE) %||%
    summary_caption(attr(x, "by"))
  title <- check_string(title, "title", allow_null = TRUE)
  texts <- statistic_texts(x, rounding)
  laid <- summary_layouts[[layout]](x, texts, cells = cells, n = n)
  marked <- mark_cells(laid$cells, laid$notes, laid$suffix)
  footnotes <- c(laid$legend, summary_notes(x, texts, marked$cells),
                 marked$footnotes, rounding_note(rounding))
  structure(marked$cells, class = c("quenfold_summary_table", "data.frame"),
            layout = layout, caption = caption, title = title,
            footnotes = footnotes, groups = laid$groups)
}

# Each layout lays out the rows of a summary from the text of its
# statistics: the table's columns, and for each cell its footnote (NA for
# none) and the text after its footnote mark; and the footnotes of the
# layout itself.
table_layout <- function(x, texts, cells, n) {
  shown <- statistic_names[vapply(statistic_names, function(stat) {
    any(nzchar(texts[[stat]]))
  }, logical(1))]
  if (!positive_short(x, seq_len(nrow(x)))) shown <- setdiff(shown, "geo_n")
  keys <- lapply(unclass(x)[attr(x, "by")], key_text)
  columns <- c(keys, list(parameter = x$parameter, unit = unit_text(x$unit)),
               texts[shown])
  list(cells = columns, legend = n_legend)
}

report_layout <- function(x, texts, cells, n) {
  groups <- present_groups(x)
  codes <- unique(x$parameter)
  at <- cell_rows(x, groups, codes)
  parts <- lapply(codes, function(code) report_parts(asked_of(x, code)))
  columns <- lapply(seq_along(codes), function(j) {
    joined_cells(parts[[j]], x, texts, at[, j])
  })
  counts <- lapply(seq_along(codes), function(j) n_suffix(texts$n, at[, j], n))
  keys <- group_columns(groups, attr(x, "by"))
  headers <- with_unit(codes, unit_of(x, codes))
  list(cells = c(keys, stats::setNames(lapply(columns, `[[`, "text"), headers)),
       notes = c(lapply(keys, no_notes), lapply(columns, `[[`, "notes")),
       suffix = c(lapply(keys, no_suffix), counts),
       legend = c(statistics_legend(codes, parts), if (n) n_legend))
}

csr_layout <- function(x, texts, cells, n) {
  groups <- present_groups(x)
  codes <- unique(x$parameter)
  at <- cell_rows(x, groups, codes)
  rows <- unlist(lapply(seq_along(codes), function(j) {
    csr_rows(x, texts, codes[[j]], cells, at[, j])
  }), recursive = FALSE)
  by_group <- function(field) {
    lapply(seq_along(groups$profiles), function(g) {
      vapply(rows, function(row) row[[field]][[g]], "")
    })
  }
  code <- vapply(rows, `[[`, "", "code")
  labels <- list(Parameter = with_unit(parameter_symbol(code), unit_of(x, code)),
                 PPTESTCD = code, Statistic = vapply(rows, `[[`, "", "statistic"))
  list(cells = c(labels, stats::setNames(by_group("text"), group_headers(groups))),
       notes = c(lapply(labels, no_notes), by_group("notes")),
       groups = groups[c("keys", "profiles")],
       legend = c("N: profiles in the group.", n_legend))
}

summary_layouts <- list(table = table_layout, report = report_layout,
                        csr = csr_layout)

# A parameter's rows in the CSR layout: its n, then its cells, each with
# its text and notes by group.
csr_rows <- function(x, texts, code, cells, rows) {
  parts <- c(list(single_part("n")), csr_parts(x, code, cells, rows))
  lapply(parts, function(part) {
    c(list(code = code, statistic = part$label), part_cells(part, x, texts, rows))
  })
}

no_notes <- function(column) rep(NA_character_, length(column))

no_suffix <- function(column) character(length(column))

# ", n = 12" after each cell of the report layout, when asked for.
n_suffix <- function(counts, rows, shown) {
  if (!shown) return(no_suffix(rows))
  ifelse(is.na(rows), "", paste0(", n = ", counts[rows]))
}

unit_of <- function(x, codes) x$unit[match(codes, x$parameter)]

n_legend <- "n: profiles with a value."

single_part <- function(stat) {
  list(statistics = stat, template = "%s", label = statistic_table[stat, "label"])
}

# The statistics of a parameter, in the order of the columns.
asked_of <- function(x, code) {
  asked <- asked_statistics(attr(x, "statistics")[[code]])
  statistic_names[statistic_names %in% asked]
}

# The report cells whose statistics were all asked for, then each other
# statistic alone; n and the count of positive values are told apart.
combined_parts <- function(asked) {
  complete <- Filter(function(cell) all(cell$statistics %in% asked), summary_cells)
  covered <- unlist(lapply(complete, `[[`, "statistics"))
  alone <- setdiff(asked, c(covered, "n", "geo_n"))
  unname(c(complete, lapply(alone, single_part)))
}

# The cells of a parameter in the report layout: n alone when nothing else
# was asked for.
report_parts <- function(asked) {
  parts <- combined_parts(asked)
  if (length(parts) == 0) list(single_part("n")) else parts
}

# The rows of a parameter in the CSR layout after its n: one per report
# cell, or one per statistic, the count of positive values among them only
# where it differs from n.
csr_parts <- function(x, code, cells, rows) {
  asked <- asked_of(x, code)
  if (cells == "combined") return(combined_parts(asked))
  if (!positive_short(x, rows)) asked <- setdiff(asked, "geo_n")
  lapply(setdiff(asked, "n"), single_part)
}

# Whether any of `rows` has geometric statistics over fewer values than n.
positive_short <- function(x, rows) {
  positive <- x$geo_n[rows]
  any(!is.na(positive) & positive < x$n[rows])
}

# The cells of several parts side by side, "; " between them; the note is
# the first part's that has one.
joined_cells <- function(parts, x, texts, rows) {
  each <- lapply(parts, part_cells, x = x, texts = texts, rows = rows)
  text <- do.call(paste, c(lapply(each, `[[`, "text"), sep = "; "))
  text[is.na(rows)] <- ""
  notes <- Reduce(function(a, b) ifelse(is.na(a), b, a), lapply(each, `[[`, "notes"),
                  rep(NA_character_, length(rows)))
  list(text = text, notes = notes)
}

# One part's cells over `rows` of the summary (NA where the summary has
# none): its statistics in the template, "NC" when its first is.
part_cells <- function(part, x, texts, rows) {
  values <- lapply(part$statistics, function(stat) texts[[stat]][rows])
  text <- do.call(sprintf, c(list(part$template), values))
  text[values[[1]] %in% "NC"] <- "NC"
  text[is.na(rows)] <- ""
  list(text = text, notes = geometric_notes(part, x, rows))
}

# Where geometric statistics leave out zeros, a note that says how many.
geometric_notes <- function(part, x, rows) {
  notes <- rep(NA_character_, length(rows))
  if (!any(part$statistics %in% c("geo_mean", "geo_cv"))) return(notes)
  positive <- x$geo_n[rows]
  n <- x$n[rows]
  short <- !is.na(positive) & positive < n
  zeros <- count_text(n[short] - positive[short], "zero")
  notes[short] <- ifelse(
    positive[short] == 0,
    sprintf("geometric statistics not calculated: no positive value; %s", zeros),
    sprintf("geometric statistics over the %s; %s",
            count_text(positive[short], "positive value"), zeros)
  )
  notes
}

count_text <- function(k, noun) {
  sprintf("%d %s%s", as.integer(k), noun, ifelse(k == 1, "", "s"))
}

# Each statistic of each row as report text: "NC" where it was asked for
# and cannot be computed, "" where it was not asked for.
statistic_texts <- function(x, rounding) {
  codes <- x$parameter
  asked <- lapply(stats::setNames(unique(codes), unique(codes)), asked_of, x = x)
  lapply(stats::setNames(statistic_names, statistic_names), function(stat) {
    text <- statistic_text(unclass(x)[[stat]], stat, codes, rounding,
                           attr(x, "precision"), attr(x, "factors"))
    wanted <- vapply(codes, function(code) stat %in% asked[[code]], logical(1),
                     USE.NAMES = FALSE)
    text[wanted & is.na(text)] <- "NC"
    text[!wanted] <- ""
    text
  })
}

statistic_text <- function(values, stat, codes, rounding, precision, factors) {
  switch(statistic_table[stat, "scale"],
         count = format_decimals(values, 0),
         cv = format_decimals(values, 1),
         value = value_text(values, codes, rounding, precision, factors))
}

value_text <- function(values, codes, rounding, precision, factors) {
  if (rounding$rule == "decimals") return(format_decimals(values, rounding$digits))
  if (rounding$rule == "significant") {
    return(format_significant(values, rounding$digits))
  }
  out <- character(length(values))
  for (code in unique(codes)) {
    at <- codes == code
    out[at] <- report_text(values[at], code, precision, factors[[code]])
  }
  out
}

# Statistics in a parameter's unit, rounded as its values are for a report:
# percentages to one decimal, and a mean of counts (points of the terminal
# phase) as a derived value, since it need not be whole.
report_text <- function(values, code, precision, factor) {
  if (identical(parameter_field(code, "unit"), "percent")) {
    return(format_decimals(values, 1))
  }
  if (identical(parameter_field(code, "rounding"), "count")) {
    return(format_significant(values, report_rounding$significant))
  }
  format_results(values, code, precision, factor = factor)
}

rounding_rules <- c("report", "decimals", "significant")

# The rounding rule and its number of digits. Without `rounding`, a number
# of decimals or significant figures chooses its rule.
check_rounding <- function(rounding, decimals, significant) {
  given <- c(decimals = !is.null(decimals), significant = !is.null(significant))
  if (all(given)) abort_arg("Give `decimals` or `significant`, not both.")
  rule <- if (is.null(rounding)) c(names(given)[given], "report")[[1]] else
    check_choice(rounding, rounding_rules, "rounding")
  if (rule == "report" && any(given)) {
    abort_arg("`%s` applies to `rounding = \"%s\"`, not \"report\".",
              names(given)[given], names(given)[given])
  }
  if (rule != "report" && !given[[rule]]) {
    abort_arg("`rounding = \"%s\"` needs `%s`, a number.", rule, rule)
  }
  digits <- switch(rule,
                   report = NULL,
                   decimals = check_whole(decimals, "decimals", min = 0, max = 15),
                   significant = check_whole(significant, "significant", min = 1,
                                             max = 15))
  list(rule = rule, digits = digits)
}

rounding_note <- function(rounding) {
  switch(rounding$rule,
         report = sprintf(paste("Rounding: statistics of observed parameters",
                                "(means included) to the decimals of the data,",
                                "of derived parameters to %d significant figures;",
                                "percentages and CV%% to 1 decimal."),
                          as.integer(report_rounding$significant)),
         decimals = sprintf("Rounding: statistics to %d decimals; CV%% to 1 decimal.",
                            as.integer(rounding$digits)),
         significant = sprintf(paste("Rounding: statistics to %d significant",
                                     "figures; CV%% to 1 decimal."),
                               as.integer(rounding$digits)))
}

# The footnotes every layout shares, each where it applies.
summary_notes <- function(x, texts, cells) {
  shown <- unlist(cells, use.names = FALSE)
  c(if (any(nzchar(texts$geo_cv))) geometric_cv_note,
    if (any(grepl("\\bNC\\b", shown))) not_calculated_note,
    exclusion_note(attr(x, "excluded")),
    if (length(attr(x, "pooled")) > 0) {
      sprintf("Profiles pooled across %s.", join_and(attr(x, "pooled")))
    })
}

geometric_cv_note <- paste("Geometric CV% = 100 \u00d7 \u221a(exp(s\u00b2) \u2212 1),",
                           "s the SD of the log values.")

not_calculated_note <- "NC: not calculated (no value, or a spread of one value)."

exclusion_note <- function(excluded) {
  if (is.null(excluded)) return(NULL)
  if (length(excluded$flags) == 0) {
    return(paste("No acceptance criterion of the terminal phase was set",
                 "(nca_flags()): no profile was left out."))
  }
  if (excluded$profiles == 0) {
    return("No profile failed an acceptance criterion of the terminal phase.")
  }
  sprintf("Left out: %s failing an acceptance criterion of the terminal phase (%s).",
          count_text(excluded$profiles, "profile"),
          paste(names(excluded$flags), excluded$flags, sep = ": ", collapse = ", "))
}

# Which statistic each parameter of the report layout shows.
statistics_legend <- function(codes, parts) {
  labels <- vapply(parts, function(p) {
    paste(vapply(p, `[[`, "", "label"), collapse = "; ")
  }, "")
  shown <- unique(labels)
  if (length(shown) == 0) return(NULL)
  sprintf("Statistics: %s.", paste(vapply(shown, function(label) {
    sprintf("%s for %s", label, paste(codes[labels == label], collapse = ", "))
  }, ""), collapse = "; "))
}

# Footnote marks, superscript numbers in reading order (row by row), one for
# each distinct note; a mark stands after its cell's text, before the suffix.
mark_cells <- function(cells, notes, suffix) {
  if (is.null(notes)) return(list(cells = as_table(cells), footnotes = NULL))
  reading <- as.vector(do.call(rbind, notes))
  distinct <- unique(reading[!is.na(reading)])
  marks <- superscript(seq_along(distinct))
  for (j in seq_along(cells)) {
    at <- match(notes[[j]], distinct)
    after <- if (is.null(suffix)) "" else suffix[[j]]
    cells[[j]] <- paste0(cells[[j]], ifelse(is.na(at), "", marks[at]), after)
  }
  list(cells = as_table(cells),
       footnotes = if (length(distinct) > 0) paste0(marks, " ", capitalise(distinct), "."))
}

as_table <- function(columns) {
  as.data.frame(columns, check.names = FALSE, stringsAsFactors = FALSE,
                optional = TRUE)
}

superscript_digits <- c("\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                        "\u2075", "\u2076", "\u2077", "\u2078", "\u2079")

superscript <- function(i) {
  vapply(strsplit(as.character(i), ""), function(d) {
    paste(superscript_digits[as.integer(d) + 1L], collapse = "")
  }, "")
}

capitalise <- function(text) {
  paste0(toupper(substring(text, 1, 1)), substring(text, 2))
}

# The groups that rows of `x` belong to, in the order of the summary, with
# their keys and numbers of profiles, and each row's group among them.
present_groups <- function(x) {
  by <- attr(x, "by")
  groups <- attr(x, "groups")
  at <- match_keys(unclass(x)[by], groups$keys, by, nrow(x))
  present <- sort(unique(at))
  list(keys = groups$keys[present, , drop = FALSE],
       profiles = groups$profiles[present], of_row = match(at, present))
}

# The row of `x` of each group (rows) and parameter (columns), NA where a
# selection of rows left none.
cell_rows <- function(x, groups, codes) {
  at <- matrix(NA_integer_, length(groups$profiles), length(codes))
  known <- !is.na(groups$of_row)
  at[cbind(groups$of_row, match(x$parameter, codes))[known, , drop = FALSE]] <-
    seq_len(nrow(x))[known]
  at
}

# The key columns of a layout with groups as rows; a summary without
# groups has one, "all".
group_columns <- function(groups, by) {
  if (length(by) == 0) return(list(group = rep("all", length(groups$profiles))))
  lapply(groups$keys, key_text)
}

group_headers <- function(groups) {
  keys <- lapply(groups$keys, key_text)
  label <- if (length(keys) == 0) rep("All", length(groups$profiles)) else
    do.call(paste, c(unname(keys), sep = ", "))
  sprintf("%s (N = %d)", label, as.integer(groups$profiles))
}

key_text <- function(key) {
  out <- if (is.object(key) && !is.factor(key)) format(key) else as.character(key)
  out[is.na(key)] <- "NA"
  out
}

unit_text <- function(unit) ifelse(is.na(unit), "", unit)

summary_caption <- function(by) {
  if (length(by) == 0) return("Summary of PK parameters")
  sprintf("Summary of PK parameters by %s", join_and(by))
}

join_and <- function(x) {
  if (length(x) < 2) return(x)
  paste(paste(x[-length(x)], collapse = ", "), x[[length(x)]], sep = " and ")
}

# A summary whose columns or attributes were removed cannot be laid out.
check_summary_table <- function(x) {
  missing <- setdiff(c(attr(x, "by"), summary_columns), names(x))
  if (length(missing) > 0 || is.null(attr(x, "statistics"))) {
    abort_arg(paste("`x` is no longer a whole summary (it lacks %s): make it",
                    "again with summary()."),
              if (length(missing) > 0) sprintf("column `%s`", missing[[1]]) else
                "its attributes")
  }
}

# What a report table carries besides its cells.
table_attributes <- c("layout", "caption", "title", "footnotes", "groups")

# The cells of a report table as a plain data frame.
table_body <- function(x) {
  for (name in table_attributes) attr(x, name) <- NULL
  class(x) <- "data.frame"
  x
}

#' @export
print.quenfold_summary_table <- function(x, ...) {
  heading <- c(attr(x, "title"), attr(x, "caption"))
  if (length(heading) > 0) cat(heading, sep = "\n")
  print(table_body(x), row.names = FALSE, right = TRUE)
  footnotes <- attr(x, "footnotes")
  if (length(footnotes) > 0) cat(strwrap(footnotes, exdent = 2), sep = "\n")
  invisible(x)
}
