library(testthat)
library(quenfold)

test_check("quenfold")
