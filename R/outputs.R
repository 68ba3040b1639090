#' Write a study's outputs in one go
#'
#' Writes what a study report and a submission take from an NCA result into
#' `dir`: a workbook of the tables (`"xlsx"`: the parameters rounded for a
#' report, their summary, the reasons of missing values, PP and ADPP), a
#' Word document of the summary table and the figures (`"docx"`), the
#' individual-profile appendix (every page) and the mean and spaghetti plots
#' as PDF files (`"pdf"`), the same as PNG files with the first page of the
#' appendix (`"png"`), and PP and ADPP as SAS transport files (`"xpt"`).
#' When a file would replace one already in `dir`, nothing is written unless
#' `overwrite = TRUE`. Each format needs its writer package: openxlsx, officer and
#' flextable, haven.
#'
#' @param fit A result of [nca()].
#' @param dir The directory to write to; created if needed.
#' @param formats Some of `"xlsx"`, `"docx"`, `"pdf"`, `"png"`, `"xpt"`.
#' @param by `NULL`, or columns of `fit` to summarise within (a treatment,
#'   an analyte; see [summary.quenfold_nca()]). The mean and spaghetti plots
#'   are coloured by the first and drawn apart for each value of the others.
#' @param pool `NULL`, or keys of `fit` to summarise across (see
#'   [summary.quenfold_nca()]), such as the period of a crossover.
#' @param cdisc A list of arguments of [as_pp()] and [as_adpp()], such as
#'   `list(studyid = "QF-01", usubjid = "USUBJID", category = "ANALYTE")`;
#'   PP takes those it has.
#' @param comparisons A named list of comparisons of the study, such as
#'   results of [bioequivalence()], [be_checks()] or [compare_profiles()]:
#'   each becomes a sheet of the workbook and a table of the document,
#'   under its name.
#' @param overwrite If `FALSE`, files already in `dir` are not replaced.
#' @return The paths of the files written, invisibly.
#' @seealso [summary.quenfold_nca()], [plot.quenfold_nca()], [as_pp()],
#'   [as_adpp()], [save_plots()].
#' @examples
#' \donttest{
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' if (requireNamespace("openxlsx", quietly = TRUE)) {
#'   files <- write_outputs(fit, tempfile(), formats = "xlsx",
#'                          cdisc = list(usubjid = "Subject"))
#'   basename(files)
#' }
#' }
#' @export
write_outputs <- function(fit, dir, formats = output_formats, by = NULL,
                          pool = NULL, cdisc = list(), comparisons = list(),
                          overwrite = FALSE) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  dir <- check_output_dir(dir)
  formats <- check_formats(formats)
  overwrite <- check_flag(overwrite, "overwrite")
  for (format in formats) check_writer(format)
  if (any(formats %in% figure_formats)) {
    require_samples(attr(fit, "record"), "fit", "drawing its figures",
                    paste("ask for `formats = c(\"xlsx\", \"xpt\")`, or run",
                          "nca() again with `keep_samples = TRUE`"))
  }
  check_cdisc_arguments(cdisc)
  check_comparisons(comparisons)
  outputs <- study_outputs(fit, formats, summary(fit, by = by, pool = pool),
                           by, pool, cdisc, comparisons)
  files <- lapply(formats, planned_files, dir = dir, outputs = outputs)
  # All or nothing: no file is written when one would replace another.
  refuse_existing(unlist(files), overwrite)
  for (k in seq_along(formats)) {
    writers[[formats[[k]]]](outputs, files[[k]])
  }
  invisible(unlist(files))
}

# The files each format writes: the PNG files hold the first page of
# profiles, the PDF files every page.
planned_files <- function(format, dir, outputs) {
  figures <- names(outputs$figures)
  file.path(dir, switch(format,
                        xlsx = "nca.xlsx", docx = "nca.docx",
                        pdf = paste0(figures, ".pdf"),
                        png = paste0(figures, ".png"),
                        xpt = c("pp.xpt", "adpp.xpt")))
}

output_formats <- c("xlsx", "docx", "pdf", "png", "xpt")

# The package each format is written with.
output_writers <- list(xlsx = "openxlsx", docx = c("officer", "flextable"),
                       pdf = character(0), png = character(0), xpt = "haven")

check_cdisc_arguments <- function(cdisc) {
  known <- setdiff(union(names(formals(as_pp)), names(formals(as_adpp))), "fit")
  if (!is.list(cdisc) || (length(cdisc) > 0 &&
                          (is.null(names(cdisc)) || !all(names(cdisc) %in% known)))) {
    abort_arg("`cdisc` must be a list of named arguments of as_pp() and as_adpp(): %s.",
              paste(known, collapse = ", "))
  }
}

# Sheet names are at most 31 characters, and distinct.
check_comparisons <- function(comparisons) {
  if (!is.list(comparisons) || is.data.frame(comparisons) ||
      (length(comparisons) > 0 &&
       (is.null(names(comparisons)) || any(!nzchar(names(comparisons)))))) {
    abort_arg("`comparisons` must be a named list of tables, such as list(Bioequivalence = be).")
  }
  # Workbooks compare sheet names without case, and refuse some characters.
  reserved <- tolower(c("Parameters", "Summary", "Reasons", "PP", "ADPP", "History"))
  named <- tolower(names(comparisons))
  faults <- list(
    "is a sheet of its own" = named %in% reserved,
    "is given twice" = duplicated(named),
    "is longer than 31 characters" = nchar(named) > 31,
    "holds one of : * ? / \\ [ ] or begins or ends with '" =
      grepl("[]*?/\\\\:[]|^'|'$", named))
  for (fault in names(faults)) {
    if (any(faults[[fault]])) {
      abort_arg("`comparisons`: the sheet name \"%s\" %s.",
                names(comparisons)[faults[[fault]]][1], fault)
    }
  }
  for (name in names(comparisons)) {
    if (!is.data.frame(comparisons[[name]])) {
      abort_arg("`comparisons`: \"%s\" must be a table, not %s.", name,
                describe_type(comparisons[[name]]))
    }
  }
}

check_formats <- function(formats) {
  if (!is.character(formats) || length(formats) == 0 || anyNA(formats) ||
      !all(formats %in% output_formats)) {
    abort_arg("`formats` must be some of %s.",
              paste0('"', output_formats, '"', collapse = ", "))
  }
  unique(formats)
}

check_writer <- function(format) {
  for (package in output_writers[[format]]) {
    if (!requireNamespace(package, quietly = TRUE)) {
      abort_arg("Writing \"%s\" needs the %s package: install.packages(\"%s\").",
                format, package, package)
    }
  }
}

check_output_dir <- function(dir) {
  if (!is.character(dir) || length(dir) != 1 || is.na(dir) || !nzchar(dir)) {
    abort_arg("`dir` must be the path of a directory.")
  }
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE)) {
    abort_arg("`dir` \"%s\" cannot be created.", dir)
  }
  dir
}

# Every table and figure, made once, for whichever formats ask for them.
# The formats that hold figures.
figure_formats <- c("docx", "pdf", "png")

study_outputs <- function(fit, formats, summary, by, pool, cdisc, comparisons) {
  tables <- c("xlsx", "docx", "xpt")
  list(
    summary = summary,
    tables = if (any(formats %in% tables)) study_tables(fit, summary, cdisc),
    comparisons = lapply(comparisons, function(x) report_table(x)),
    figures = if (any(formats %in% figure_formats)) study_figures(fit, by, pool)
  )
}

study_tables <- function(fit, summary, cdisc) {
  pp_arguments <- cdisc[names(cdisc) %in% names(formals(as_pp))]
  list(Parameters = with_unit_headers(round_results(fit), fit),
       Summary = format(summary, layout = "csr"),
       Reasons = nca_reasons(fit),
       PP = do.call(as_pp, c(list(fit), pp_arguments)),
       ADPP = do.call(as_adpp, c(list(fit), cdisc)))
}

# The profile pages, and per value of the `by` columns after the first (an
# analyte) the mean and spaghetti plots coloured by the first (a
# treatment), each titled by what it shows; a part where a subject has
# several profiles of one colour (two periods the summary pools) is drawn
# per value of the pooled keys, since a mean curve does not pool a
# subject's profiles. A sparse result's profiles are means already: it has
# no mean plots.
study_figures <- function(fit, by, pool = NULL) {
  group <- if (length(by) > 0) by[[1]]
  parts <- unlist(lapply(figure_parts(fit, by[-1]), pooled_parts, group = group,
                         pool = pool), recursive = FALSE)
  figures <- list(profiles = plot(fit))
  means <- paste0("Mean ", tolower(sample_measure(fit)$name), "s")
  for (part in parts) {
    named <- function(kind) paste0(kind, if (nzchar(part$name)) "-", part$name)
    titled <- function(plot, what) {
      plot + ggplot2::labs(title = paste(c(what, part$title), collapse = ", "))
    }
    if (!inherits(fit, "quenfold_sparse")) {
      figures[[named("mean")]] <- titled(
        unpooled(plot(part$fit, type = "mean", group = group)), means)
      figures[[named("mean-linear")]] <- titled(
        unpooled(plot(part$fit, type = "mean", group = group, log = FALSE)),
        paste0(means, ", linear axis"))
    }
    figures[[named("spaghetti")]] <- titled(
      plot(part$fit, type = "spaghetti", group = group), "All profiles")
  }
  figures
}

# A mean plot that would pool a subject's profiles is refused in the words
# of write_outputs(): its `by` and `pool` part the figures.
unpooled <- function(drawing) {
  withCallingHandlers(drawing, quenfold_pooling = function(e) {
    abort_arg(paste("The mean plots would pool profiles that differ in %s: %s.",
                    "Name %s in `by` (after the column that colours the",
                    "curves) or in `pool`, so that each figure holds one."),
              paste(e$keys, collapse = ", "), e$which,
              paste0("`", e$keys, "`", collapse = " and "))
  })
}

# The rows of each combination of `columns`, with the values as a title
# and as a file name can hold them.
figure_parts <- function(fit, columns) {
  if (length(columns) == 0) return(list(list(fit = fit, title = NULL, name = "")))
  keys <- unclass(fit)[columns]
  label <- do.call(paste, c(unname(lapply(keys, as.character)), sep = ", "))
  # A number alone says nothing in a title ("1"): it goes with its column.
  shown <- Map(function(key, column) {
    if (is.numeric(key) || is.logical(key)) paste(column, key) else as.character(key)
  }, keys, columns)
  titles <- do.call(paste, c(unname(shown), sep = ", "))
  parts <- lapply(split(seq_len(nrow(fit)), label), function(rows) {
    list(fit = fit[rows, ], title = titles[[rows[[1]]]],
         name = gsub("[^A-Za-z0-9_.-]+", "_", gsub(", ", "-", label[[rows[[1]]]])))
  })
  # Two titles may make one file name ("A/B", "A B"): each keeps its file.
  names <- make.unique(vapply(parts, `[[`, "", "name"), sep = "-")
  Map(function(part, name) utils::modifyList(part, list(name = name)),
      parts, names)
}

# A part as it is, or cut by the pooled keys when a subject has several of
# its profiles in one group.
pooled_parts <- function(part, group, pool) {
  by <- attr(part$fit, "nca")$by
  if (length(pool) == 0 || length(by) < 2) return(list(part))
  subject <- format_values(part$fit[[by[[1]]]])
  if (!anyDuplicated(data.frame(subject, group_values(part$fit, group)))) {
    return(list(part))
  }
  lapply(figure_parts(part$fit, pool), function(piece) {
    list(fit = piece$fit, title = paste(c(part$title, piece$title), collapse = ", "),
         name = paste(setdiff(c(part$name, piece$name), ""), collapse = "-"))
  })
}

# Column names with the unit each parameter is reported in: "CMAX (ng/mL)".
with_unit_headers <- function(table, fit) {
  units <- report_units(fit, names(table))$unit
  names(table) <- with_unit(names(table), units)
  table
}

refuse_existing <- function(files, overwrite) {
  present <- files[file.exists(files)]
  if (!overwrite && length(present) > 0) {
    abort_arg("\"%s\" exists; give `overwrite = TRUE` to replace it.",
              present[[1]])
  }
}

write_xlsx_outputs <- function(outputs, file) {
  workbook <- openxlsx::createWorkbook()
  for (sheet in names(outputs$tables)) {
    openxlsx::addWorksheet(workbook, sheet)
    openxlsx::writeData(workbook, sheet, outputs$tables[[sheet]])
  }
  for (sheet in names(outputs$comparisons)) {
    openxlsx::addWorksheet(workbook, sheet)
    openxlsx::writeData(workbook, sheet, outputs$comparisons[[sheet]])
  }
  openxlsx::saveWorkbook(workbook, file, overwrite = TRUE)
}

write_xpt_outputs <- function(outputs, files) {
  write_xpt_cdisc(outputs$tables$PP, files[[1]])
  write_xpt_cdisc(outputs$tables$ADPP, files[[2]])
}

write_pdf_outputs <- function(outputs, files) {
  Map(save_plots, outputs$figures, files)
}

write_png_outputs <- function(outputs, files) {
  figures <- outputs$figures
  figures$profiles <- figures$profiles[[1]]
  Map(save_plots, figures, files)
}

# The summary table with its caption and footnotes, then the figures.
write_docx_outputs <- function(outputs, file) {
  figures <- setdiff(names(outputs$figures), "profiles")
  pictures <- tempfile(paste0(figures, "-"), fileext = ".png")
  on.exit(unlink(pictures))
  # A summary has a column per group: the pages are landscape.
  document <- officer::body_set_default_section(
    officer::read_docx(),
    officer::prop_section(page_size = officer::page_size(orient = "landscape")))
  document <- flextable::body_add_flextable(
    document, flextable::as_flextable(outputs$summary))
  for (name in names(outputs$comparisons)) {
    document <- officer::body_add_par(document, name, style = "heading 2")
    document <- flextable::body_add_flextable(
      document, flextable::autofit(flextable::flextable(outputs$comparisons[[name]])))
  }
  for (k in seq_along(figures)) {
    figure <- outputs$figures[[figures[[k]]]]
    document <- officer::body_add_par(document, figure$labels$title,
                                      style = "heading 2")
    save_plots(figure, pictures[[k]], width = 9, height = 5.5)
    document <- officer::body_add_img(document, pictures[[k]], width = 9,
                                      height = 5.5)
  }
  print(document, target = file)
}

# A comparison as a report shows it: a method for the package's own
# results, the table itself otherwise.
report_table <- function(x) UseMethod("report_table")

report_table.default <- function(x) as.data.frame(x, stringsAsFactors = FALSE)

writers <- list(xlsx = write_xlsx_outputs, docx = write_docx_outputs,
                pdf = write_pdf_outputs, png = write_png_outputs,
                xpt = write_xpt_outputs)
