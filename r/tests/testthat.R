library(testthat)
library(trendsplit)
test_check("trendsplit")
