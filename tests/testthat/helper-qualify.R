# Cases of qualify()'s runners: every one passes, or the failures are
# listed with what was expected and obtained.
expect_cases_pass <- function(cases) {
  failed <- cases[!cases$pass %in% TRUE, ]
  shown <- utils::head(failed, 10)
  expect(nrow(cases) > 0 && nrow(failed) == 0,
         if (nrow(cases) == 0) "no cases were run" else
           sprintf("%d of %d cases fail:\n%s", nrow(failed), nrow(cases),
                   paste(sprintf("%s: expected %s, obtained %s (tolerance %s)",
                                 shown$id, shown$expected, shown$obtained,
                                 shown$tolerance), collapse = "\n")))
}
