# Every file is read back: a writer that "succeeds" with an empty or wrong
# file is the fault these tests are for.

# A fresh directory, removed when the calling test ends.
output_dir <- function(env = parent.frame()) {
  dir <- tempfile("outputs-")
  dir.create(dir)
  do.call(on.exit, list(substitute(unlink(dir, recursive = TRUE), list(dir = dir)),
                        add = TRUE), envir = env)
  dir
}

theoph_fit <- function() {
  theoph <- datasets::Theoph
  theoph$USUBJID <- paste0("THEO-", theoph$Subject)
  theoph$ARM <- ifelse(as.integer(as.character(theoph$Subject)) %% 2 == 0,
                       "even", "odd")
  nca(theoph, time = "Time", by = "USUBJID", dose = 320, carry = "ARM",
      units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
}

test_that("the workbook holds the rounded parameters, the summary, the reasons, PP and ADPP", {
  skip_if_not_installed("openxlsx")
  skip_if_not_installed("readxl")
  fit <- theoph_fit()
  dir <- output_dir()
  file <- write_outputs(fit, dir, formats = "xlsx", by = "ARM",
                        cdisc = list(studyid = "THEO"))
  expect_identical(basename(file), "nca.xlsx")
  expect_identical(readxl::excel_sheets(file),
                   c("Parameters", "Summary", "Reasons", "PP", "ADPP"))
  parameters <- readxl::read_excel(file, "Parameters", col_types = "text")
  expect_identical(parameters[["AUCIFO (h*mg/L)"]], round_results(fit)$AUCIFO)
  expect_identical(parameters[["R2ADJ"]], sprintf("%.4f", fit$R2ADJ))
  pp <- readxl::read_excel(file, "PP", col_types = "text")
  expected <- as_pp(fit, studyid = "THEO")
  expect_identical(nrow(pp), nrow(expected))
  expect_identical(pp$PPORRES[pp$PPTESTCD == "CMAX"],
                   expected$PPORRES[expected$PPTESTCD == "CMAX"])
  expect_identical(unique(pp$STUDYID), "THEO")
  # Nothing is written when one file would be replaced.
  expect_error(write_outputs(fit, dir, formats = c("pdf", "xlsx")), "exists")
  expect_identical(list.files(dir), "nca.xlsx")
})

test_that("figures go to PDF pages and PNG files, PP and ADPP to transport files", {
  skip_if_not_installed("qpdf")
  skip_if_not_installed("haven")
  fit <- theoph_fit()
  dir <- output_dir()
  files <- write_outputs(fit, dir, formats = c("pdf", "png", "xpt"), by = "ARM")
  pdfs <- files[grepl("\\.pdf$", files)]
  expect_setequal(basename(pdfs), c("profiles.pdf", "mean.pdf",
                                    "mean-linear.pdf", "spaghetti.pdf"))
  # 12 profiles at 12 per page.
  expect_identical(qpdf::pdf_length(file.path(dir, "profiles.pdf")), 1L)
  expect_identical(qpdf::pdf_length(file.path(dir, "mean.pdf")), 1L)
  pngs <- files[grepl("\\.png$", files)]
  expect_true(all(file.size(pngs) > 1000))
  png_signature <- as.raw(c(0x89, 0x50, 0x4e, 0x47))
  expect_true(all(vapply(pngs, function(f) identical(readBin(f, "raw", 4), png_signature),
                         logical(1))))
  back <- haven::read_xpt(file.path(dir, "pp.xpt"))
  expect_identical(nrow(back), nrow(as_pp(fit)))
  expect_true(file.exists(file.path(dir, "adpp.xpt")))
})

test_that("unknown formats and writers that are missing are refused", {
  fit <- theoph_fit()
  expect_error(write_outputs(fit, tempfile(), formats = "html"),
               "`formats` must be some of")
  expect_error(write_outputs(fit, c("a", "b")), "`dir` must be")
  expect_error(write_outputs(fit, tempfile(), cdisc = "THEO"), "`cdisc` must be")
  expect_error(write_outputs(fit, tempfile(), cdisc = list(bogus = 1)),
               "`cdisc` must be a list of named arguments")
})

test_that("the Word document holds the summary table and a picture per figure", {
  skip_if_not_installed("officer")
  skip_if_not_installed("flextable")
  fit <- theoph_fit()
  dir <- output_dir()
  file <- write_outputs(fit, dir, formats = "docx", by = "ARM")
  content <- officer::docx_summary(officer::read_docx(file))
  cells <- content$text[content$content_type == "table cell"]
  expected <- format(summary(fit, by = "ARM"), layout = "csr")
  expect_true(all(c("Cmax (mg/L)", expected[[4]][[2]], expected[[5]][[2]]) %in% cells))
  media <- grep("^word/media/", utils::unzip(file, list = TRUE)$Name, value = TRUE)
  # The mean plot on a log and a linear axis, and the spaghetti plot, each
  # under its title.
  expect_length(media, 3)
  headings <- content$text[content$style_name %in% "heading 2"]
  expect_identical(headings, c("Mean concentrations",
                               "Mean concentrations, linear axis", "All profiles"))
})

test_that("figures are drawn apart and titled for each value of the later `by` columns", {
  theoph <- datasets::Theoph
  both <- rbind(transform(theoph, analyte = "parent"),
                transform(theoph, analyte = "metabolite", conc = conc / 4))
  both$ARM <- ifelse(as.integer(as.character(both$Subject)) %% 2 == 0, "even", "odd")
  fit <- nca(both, time = "Time", by = c("Subject", "analyte"), carry = "ARM")
  figures <- quenfold:::study_figures(fit, c("ARM", "analyte"))
  expect_setequal(names(figures), c("profiles", paste0(
    rep(c("mean-", "mean-linear-", "spaghetti-"), 2),
    rep(c("metabolite", "parent"), each = 3))))
  expect_identical(figures[["mean-parent"]]$labels$title,
                   "Mean concentrations, parent")
  # The metabolite, a quarter of the parent, is drawn alone.
  means <- function(name) ggplot2::layer_data(figures[[name]], 2)$y
  expect_equal(means("mean-linear-metabolite"), means("mean-linear-parent") / 4,
               tolerance = 1e-12)
})

test_that("values that make one file name keep a file each", {
  theoph <- datasets::Theoph
  both <- rbind(transform(theoph, arm = "A/B"), transform(theoph, arm = "A B"))
  fit <- nca(both, time = "Time", by = c("Subject", "arm"))
  names <- vapply(quenfold:::figure_parts(fit, "arm"), `[[`, "", "name")
  expect_identical(anyDuplicated(names), 0L)
})

test_that("comparisons of the study join the workbook and the document under their names", {
  skip_if_not_installed("openxlsx")
  skip_if_not_installed("readxl")
  skip_if_not_installed("officer")
  skip_if_not_installed("flextable")
  fit <- crossover_fit()
  first <- fit[fit$dose_number == 1, ]
  be <- bioequivalence(first, by = "ANALYTE")
  ratios <- summary(compare_profiles(first, compare = "TREATMENT", test = "T",
                                     reference = "R", parameters = "CMAX"))
  dir <- output_dir()
  files <- write_outputs(first, dir, formats = c("xlsx", "docx"),
                         by = c("TREATMENT", "ANALYTE"), pool = "PERIOD",
                         comparisons = list(Bioequivalence = be, Ratios = ratios))
  workbook <- files[basename(files) == "nca.xlsx"]
  expect_identical(utils::tail(readxl::excel_sheets(workbook), 2),
                   c("Bioequivalence", "Ratios"))
  sheet <- readxl::read_excel(workbook, "Ratios", col_types = "text")
  expect_identical(sheet[["lower 90 % CI"]], format_significant(ratios$lower, 4))
  sheet <- readxl::read_excel(workbook, "Bioequivalence", col_types = "text")
  expect_identical(sheet[["90 % CI (%)"]], be_display(be)[["90 % CI (%)"]])
  expect_identical(sheet$parameter, be$parameter)
  content <- officer::docx_summary(officer::read_docx(files[basename(files) == "nca.docx"]))
  expect_true("Bioequivalence" %in% content$text[content$style_name %in% "heading 2"])
  expect_true(all(be_display(be)[["PE (%)"]] %in% content$text))
  refused <- c(PP = "is a sheet of its own", pp = "is a sheet of its own",
               `Metabolite/parent` = "holds one of", History = "is a sheet of its own")
  for (name in names(refused)) {
    expect_error(write_outputs(first, dir, formats = "xlsx",
                               comparisons = stats::setNames(list(be), name)),
                 sprintf("the sheet name \"%s\" %s", name, refused[[name]]),
                 fixed = TRUE)
  }
})

test_that("a sparse result's outputs have no mean plots, and pooled keys split them", {
  tk <- data.frame(dose = rep(c(10, 30), each = 12),
                   time = rep(rep(c(0.5, 1, 2, 4), each = 3), 2),
                   conc = c(1.2, 1.5, 0.9, 3.1, 2.6, 3.4, 2.2, 2.8, 1.9,
                            0.8, 1.1, 0.6, 3.9, 4.4, 3.1, 9.8, 8.1, 10.6,
                            6.9, 8.3, 5.8, 2.6, 3.2, 2.1))
  figures <- quenfold:::study_figures(nca_sparse(tk, by = "dose"), "dose")
  expect_named(figures, c("profiles", "spaghetti"))
  crossover <- rbind(transform(datasets::Theoph, period = 1),
                     transform(datasets::Theoph, period = 2, conc = conc * 1.1))
  fit <- nca(crossover, time = "Time", by = c("Subject", "period"))
  figures <- quenfold:::study_figures(fit, NULL, pool = "period")
  expect_named(figures, c("profiles", paste0(rep(c("mean", "mean-linear", "spaghetti"), 2),
                                             rep(c("-1", "-2"), each = 3))))
  # A number in a title goes with its column's name.
  expect_identical(figures[["mean-2"]]$labels$title, "Mean concentrations, period 2")
})

test_that("mean plots that would pool a subject's profiles name write_outputs()'s remedy", {
  crossover <- rbind(transform(datasets::Theoph, period = 1),
                     transform(datasets::Theoph, period = 2, conc = conc * 1.1))
  fit <- nca(crossover, time = "Time", by = c("Subject", "period"))
  expect_error(write_outputs(fit, tempfile(), formats = "pdf"),
               "differ in period: .* Name `period` in `by` .* or in `pool`",
               class = "quenfold_error")
  # plot() itself still names its own argument.
  expect_error(plot(fit, type = "mean"), "Give `group` a column", class = "quenfold_pooling")
})
