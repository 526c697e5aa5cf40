# The package against the C library's own results, bit for bit, and R's
# types, errors and weights.

walk <- function(n, seed = 1) {
  set.seed(seed)
  100 + cumsum(rnorm(n))
}

same_doubles <- function(a, b) {
  identical(is.na(a), is.na(b)) && identical(as.vector(a)[!is.na(a)], as.vector(b)[!is.na(b)])
}

test_that("every case of the C build is reproduced bit for bit", {
  file <- Sys.getenv("TRENDSPLIT_REFERENCE")
  skip_if(file == "", "TRENDSPLIT_REFERENCE names no file of the C library's results")
  connection <- file(file, "rb")
  on.exit(close(connection))
  cases <- readBin(connection, "double", 1, endian = "little")
  compared <- 0
  for (k in seq_len(cases)) {
    head <- readBin(connection, "double", 3, endian = "little")
    y <- readBin(connection, "double", head[1], endian = "little")
    expected <- readBin(connection, "double", head[1], endian = "little")
    got <- trend(y, lambda = head[2], one_sided = head[3] != 0)
    expect_true(same_doubles(got, expected), info = sprintf("case %d", k))
    compared <- compared + 1
  }
  expect_gte(compared, 300)
})

test_that("the cycle is x minus the trend, from one solve", {
  y <- walk(120)
  parts <- trend_cycle(y, 1600)
  expect_identical(parts$trend, trend(y, 1600))
  expect_identical(parts$cycle, y - parts$trend)
  expect_identical(cycle(y, 1600), parts$cycle)
})

test_that("ts, mts, matrices and data frames keep their form", {
  y <- ts(walk(80), start = c(1990, 2), frequency = 4)
  t <- trend(y)
  expect_s3_class(t, "ts")
  expect_identical(tsp(t), tsp(y))
  m <- ts(cbind(a = walk(80, 1), b = walk(80, 2)), start = 1990, frequency = 12)
  tm <- trend(m)
  expect_true(is.mts(tm))
  expect_identical(colnames(tm), c("a", "b"))
  expect_identical(as.vector(tm[, "b"]), as.vector(trend(walk(80, 2))))
  frame <- data.frame(x = walk(50, 3), y = 1:50)
  tf <- trend(frame)
  expect_s3_class(tf, "data.frame")
  expect_identical(names(tf), c("x", "y"))
  expect_identical(tf$y, trend(as.double(1:50)))
  expect_identical(trend(1:50), trend(as.double(1:50)))
})

test_that("leading and trailing NA are outside the span", {
  y <- c(NA, NA, walk(40), NA)
  t <- trend(y)
  expect_true(all(is.na(t[c(1, 2, 43)])))
  expect_identical(t[3:42], trend(walk(40)))
  one_sided <- trend(y, one_sided = TRUE)
  expect_true(all(is.na(one_sided[1:7])) && !anyNA(one_sided[8:42]))
})

test_that("zoo and xts keep their index", {
  skip_if_not_installed("zoo")
  dates <- as.Date("2020-01-01") + 0:59
  z <- zoo::zoo(walk(60), dates)
  tz <- trend(z)
  expect_s3_class(tz, "zoo")
  expect_identical(zoo::index(tz), dates)
  skip_if_not_installed("xts")
  x <- xts::xts(walk(60), order.by = dates)
  tx <- trend(x)
  expect_s3_class(tx, "xts")
  expect_identical(zoo::index(tx), zoo::index(x))
  expect_identical(as.vector(zoo::coredata(tx)), as.vector(trend(walk(60))))
})

test_that("the weight is chosen one of three ways, by the rules of every front end", {
  y <- walk(100)
  expect_identical(trend(y), trend(y, lambda = 1600))
  expect_identical(trend(y, frequency = 4), trend(y, lambda = 1600))
  expect_identical(trend(y, frequency = 12), trend(y, lambda = 129600))
  expect_identical(trend(y, cutoff_period = 40), trend(y, lambda = 1649.3272094319982))
  expect_error(trend(y, lambda = 1600, frequency = 4),
               "choose the weight one way: lambda, frequency or cutoff_period, not lambda and frequency")
  expect_error(trend(y, lambda = -1), "is negative; the weight must be a finite number from 0 to 1e15")
  expect_error(trend(y, lambda = 2e15), "is above 1e15")
  expect_error(trend(y, lambda = NaN), "is not a number")
  expect_error(trend(y, frequency = 0),
               "frequency: expected a whole number of observations per year from 1 to 3556")
  expect_error(trend(y, cutoff_period = 1), "cutoff_period: expected a finite period of at least 2 observations")
})

test_that("log filters the logarithm", {
  y <- walk(90) + 50
  parts <- trend_cycle(y, log = TRUE)
  l <- trend(log(y))
  expect_identical(parts$trend, exp(l))
  expect_identical(parts$cycle, (log(y) - l) * 100)
  expect_identical(cycle(y, log = TRUE), parts$cycle)
  expect_error(trend(c(1, 2, -3, 4, 5, 6, 7), log = TRUE), "x at position 3: -3 is not above 0; the logarithm needs values above 0")
})

test_that("bad input is refused with a message that names it", {
  expect_error(trend(1:5), "x has 5 observations; at least 6 are needed")
  expect_error(trend(c(1, 2, NA, 4, 5, 6, 7)), "x has NaN at position 3, inside its values")
  y <- ts(cbind(a = walk(20), b = c(walk(10), NA, walk(9))), start = 2000, frequency = 4)
  expect_error(trend(y), "column 'b' has NaN at time 2002.5, inside its values")
  expect_error(trend(letters), "x must hold real numbers, got character")
  expect_error(trend(factor(1:10)), "x must hold real numbers, got a factor")
  expect_error(trend(rep(TRUE, 10)), "x must hold real numbers, got logical")
  expect_error(trend(complex(real = 1:10)), "x must hold real numbers, got complex")
  expect_error(trend(data.frame(a = 1:10, b = letters[1:10])), "column 'b' of class character")
})
