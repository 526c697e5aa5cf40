# The R package against what an R user writes: a sparse solve of
# (I + lambda D'D) tau = y with the Matrix package. Each figure is the
# median, over rounds, of the time per call of a batch of calls.
#   R_LIBS=build/r/library Rscript bench/r_speed.R      (about a minute)
library(trendsplit)
suppressPackageStartupMessages(library(Matrix))
lambda <- 1600
per_call <- function(calls, work) {
  rounds <- replicate(5, system.time(for (k in seq_len(calls)) work())[["elapsed"]] / calls)
  median(rounds)
}
cat("| n | trendsplit::trend | Matrix sparse solve | sparse / trend |\n|---:|---:|---:|---:|\n")
for (n in c(1e3, 1e4, 1e5, 1e6)) {
  y <- 100 + cumsum(rnorm(n))
  ours <- per_call(max(1, 2e6 / n), function() trend(y, lambda))
  sparse <- per_call(max(1, 2e5 / n), function() {
    D <- bandSparse(n - 2, n, k = 0:2, diagonals = list(rep(1, n - 2), rep(-2, n - 2), rep(1, n - 2)))
    solve(Diagonal(n) + lambda * crossprod(D), y)
  })
  cat(sprintf("| %d | %.3f ms | %.3f ms | %.0fx |\n", n, 1e3 * ours, 1e3 * sparse, sparse / ours))
}
