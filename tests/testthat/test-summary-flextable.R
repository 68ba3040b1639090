# The summary as a flextable, and in a Word document.

skip_if_not_installed("flextable")

theoph <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
              units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
theoph$arm <- ifelse(as.integer(as.character(theoph$Subject)) %% 2 == 0, "B", "A")
theoph$part <- ifelse(as.integer(as.character(theoph$Subject)) <= 6, "I", "II")
s <- summary(theoph, by = c("arm", "part"), parameters = c("CMAX", "TMAX", "AUCIFO"))

test_that("the flextable holds the CSR table, its header, caption and footnotes", {
  table <- format(s, layout = "csr", title = "Table 14.2.1")
  ft <- flextable::as_flextable(s, title = "Table 14.2.1")
  expect_s3_class(ft, "flextable")
  body <- ft$body$dataset
  expect_identical(unname(as.list(body)), unname(as.list(table[names(body)])))
  header <- ft$header$dataset
  expect_identical(header[[1]][1:2], c("Table 14.2.1", "Summary of PK parameters by arm and part"))
  expect_identical(unlist(header[3, -(1:3)], use.names = FALSE), c("A", "A", "B", "B"))
  expect_identical(unlist(header[4, -(1:3)], use.names = FALSE), c("I", "II", "I", "II"))
  expect_identical(unlist(header[5, ], use.names = FALSE),
                   c("Parameter", "PPTESTCD", "Statistic", "N = 3", "N = 3", "N = 3", "N = 3"))
  expect_identical(header$Statistic[3:4], c("arm", "part"))
  expect_identical(ft$footer$dataset[[1]], attr(table, "footnotes"))
})

test_that("the other layouts make flextables too", {
  report <- flextable::as_flextable(s, layout = "report", n = TRUE)
  expect_identical(names(report$body$dataset), names(format(s, layout = "report")))
  expect_match(report$body$dataset[["CMAX (mg/L)"]], ", n = 3$")
  overall <- flextable::as_flextable(summary(theoph, parameters = "CMAX"))
  expect_identical(names(overall$body$dataset)[4], "All (N = 12)")
})

test_that("the flextable is saved to Word with its values", {
  skip_if_not_installed("officer")
  path <- tempfile(fileext = ".docx")
  on.exit(unlink(path))
  flextable::save_as_docx(flextable::as_flextable(s, title = "Table 14.2.1"), path = path)
  expect_true(file.exists(path))
  text <- officer::docx_summary(officer::read_docx(path))$text
  table <- format(s, layout = "csr")
  for (cell in c("Table 14.2.1", attr(table, "caption"), "Cmax (mg/L)", "AUCIFO",
                 unlist(table[-(1:3)], use.names = FALSE), attr(table, "footnotes"))) {
    expect_true(cell %in% text, label = cell)
  }
})
