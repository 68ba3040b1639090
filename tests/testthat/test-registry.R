# The codes and labels are checked against the CDISC controlled terminology
# itself, so a code that is not CT is marked sponsor-defined in the catalogue.

pk_terminology <- function() {
  skip_if_not_installed("sdtm.terminology")
  ct <- sdtm.terminology::ct("all")
  codes <- ct[ct$clst_code == "C85839", ]
  names <- ct[ct$clst_code == "C85493", ]
  list(tests = stats::setNames(names$term[match(codes$code, names$code)],
                               codes$term),
       units = ct$term[ct$clst_code == "C85494"])
}

test_that("CT codes have their CT test names; the others are marked sponsor-defined", {
  ct <- pk_terminology()
  catalogue <- nca_parameters()
  is_ct <- catalogue$terminology == "CT"
  expect_identical(is_ct, catalogue$PPTESTCD %in% names(ct$tests))
  expect_identical(catalogue$PPTEST[is_ct], unname(ct$tests[catalogue$PPTESTCD[is_ct]]))
  expect_true(all(c("CTROUGH", "MRTIBIFO", "MRTICIFO") %in% catalogue$PPTESTCD))
  expect_false(any(c("CTAU", "MRTIVIFO") %in% catalogue$PPTESTCD))
  expect_true(all(c("FLUCPTAU", "SWINGTAU", "CLSTP", "LAMZMTD", "FLGR2ADJ") %in%
                    catalogue$PPTESTCD[!is_ct]))
  # The partial areas are reported as AUCINT, which CT names so.
  expect_identical(unname(ct$tests["AUCINT"]), "AUC from T1 to T2")
})

test_that("report symbols read as a study report writes them", {
  symbols <- stats::setNames(nca_parameters()$symbol, nca_parameters()$PPTESTCD)
  expect_identical(unname(symbols[c("CMAX", "AUCLST", "AUCIFO", "LAMZHL", "CLFO")]),
                   c("Cmax", "AUC0\u2013t", "AUC0\u2013\u221e", "t\u00bd", "CL/F"))
  expect_identical(quenfold:::parameter_symbol(c("AUCINT_0_12", "FLGSPAN")),
                   c("AUC0\u201312", "FLGSPAN"))
})
