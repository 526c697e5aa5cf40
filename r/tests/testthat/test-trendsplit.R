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
  parts <- trendsplit(y, 1600)
  expect_s3_class(parts, "trendsplit")
  expect_identical(parts$trend, trend(y, 1600))
  expect_identical(parts$cycle, y - parts$trend)
  expect_identical(fitted(parts), parts$trend)
  expect_identical(residuals(parts), parts$cycle)
  expect_identical(trend(parts), parts$trend)
  expect_identical(unclass(trend_cycle(y, 1600))[c("trend", "cycle")], unclass(parts)[c("trend", "cycle")])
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
  expect_identical(as.vector(tm[, "b"]), as.vector(trend(walk(80, 2), lambda = 129600)))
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
  # The library's own logarithm and exponential, within two units in the last
  # place of R's (their bits are the conformance table's, in every front end).
  y <- walk(90) + 50
  parts <- trendsplit(y, log = TRUE)
  l <- trend(log(y))
  expect_equal(parts$trend, exp(l), tolerance = 1e-14)
  expect_equal(parts$cycle, (log(y) - l) * 100, tolerance = 1e-11)
  expect_error(trend(c(1, 2, -3, 4, 5, 6, 7), log = TRUE), "x at position 3: -3 is not above 0; the logarithm needs values above 0")
})

test_that("bad input is refused with a message that names it", {
  expect_error(trend(1:5), "x has 5 observations; at least 6 are needed")
  expect_error(trend(c(1, 2, NA, 4, 5, 6, 7)),
               'x has NA at position 3, inside its values (only leading and trailing missing values are not data); gaps = "fill" fills them as missing dates',
               fixed = TRUE)
  expect_error(trend(c(1, 2, NaN, 4, 5, 6, 7)), "x has NaN at position 3, inside its values")
  expect_error(trend(c(1, 2, Inf, 4, 5, 6, 7)),
               "x has Inf at position 3, inside its values \\(only leading and trailing missing values are not data\\)$")
  y <- ts(cbind(a = walk(20), b = c(walk(10), NA, walk(9))), start = 2000, frequency = 4)
  expect_error(trend(y), "column 'b' has NA at time 2002 Q3, inside its values")
  monthly <- ts(c(walk(5), NA, walk(10)), start = c(1960, 11), frequency = 12)
  expect_error(trend(monthly), "monthly has NA at time Apr 1961, inside its values")
  expect_error(trend(c(1, 2, 3, 0, 5, 6, 7), log = TRUE), "x at position 4: 0 is not above 0")
  expect_error(trend(array(1:24, c(2, 3, 4))), "got a 3-dimensional array")
  expect_error(trend(Sys.Date() + 1:10), "x must hold real numbers, got an object of class Date")
  expect_error(trend(matrix(walk(6), nrow = 3)), "column 1 has 3 observations; at least 6 are needed (each column of x is a series)", fixed = TRUE)
  expect_error(trend(walk(10), log = "yes"), "log must be true or false (or 1 or 0)", fixed = TRUE)
  expect_error(trend(walk(10), one_sided = NA), "one_sided must be true or false (or 1 or 0)", fixed = TRUE)
  expect_error(trend(letters), "x must hold real numbers, got character")
  expect_error(trend(factor(1:10)), "x must hold real numbers, got a factor")
  expect_error(trend(rep(TRUE, 10)), "x must hold real numbers, got logical")
  expect_error(trend(complex(real = 1:10)), "x must hold real numbers, got complex")
  expect_error(trend(data.frame(a = 1:10, b = letters[1:10], c = LETTERS[1:10])), "column 'b' of class character")
})

test_that("the examples leave no object that hides a dataset", {
  workspace <- new.env()
  grDevices::pdf(NULL)
  utils::example("trendsplit", package = "trendsplit", local = workspace, echo = FALSE, ask = FALSE)
  grDevices::dev.off()
  datasets <- utils::data(package = c("datasets", "stats"))$results[, "Item"]
  expect_length(intersect(ls(workspace), sub(" .*", "", datasets)), 0)
})

test_that("no name of base R or stats is masked", {
  exported <- getNamespaceExports("trendsplit")
  for (package in c("base", "stats", "utils", "graphics")) {
    expect_length(intersect(exported, getNamespaceExports(package)), 0)
  }
  expect_length(tapply(AirPassengers, cycle(AirPassengers), mean), 12)
})

test_that("a default weight that leaves few digits is used with the library's warning", {
  weekly <- ts(walk(60) + 100, start = c(2000, 1), frequency = 52)
  expect_warning(t <- trend(weekly), paste("the series has 52 observations per year, whose weight 45697600 leaves",
                                           "about 6 significant digits of the trend; give cutoff_period"), fixed = TRUE)
  expect_identical(as.vector(t), as.vector(trend(weekly, lambda = 45697600)))
  expect_silent(trend(ts(walk(60), frequency = 12)))
  expect_silent(trend(weekly, frequency = 52))
})

test_that("a series that carries its frequency gets its weight from it", {
  monthly <- ts(walk(60), start = 1990, frequency = 12)
  expect_identical(trend(monthly), trend(monthly, lambda = 129600))
  annual <- ts(walk(30), start = 1990)
  expect_identical(trend(annual), trend(annual, lambda = 6.25))
  expect_identical(trend(walk(30)), trend(walk(30), lambda = 1600))
  expect_identical(as.vector(trend(monthly, lambda = 1600)), trend(as.vector(monthly), lambda = 1600))
  skip_if_not_installed("zoo")
  quarters <- zoo::zoo(walk(40), zoo::as.yearqtr(1990 + 0:39 / 4))
  expect_identical(as.vector(trend(quarters)), as.vector(trend(walk(40), lambda = 1600)))
  months <- zoo::zoo(walk(40), zoo::as.yearmon(1990 + 0:39 / 12))
  expect_identical(as.vector(trend(months)), as.vector(trend(walk(40), lambda = 129600)))
  # Dates, by the library's date rule on their spacing, as the tool and
  # Python read them: months written with a day, weeks, quarter ends; in a
  # zoo index or a data frame's date column alike.
  first_days <- seq(as.Date("2000-01-01"), by = "month", length.out = 40)
  expect_identical(as.vector(trend(zoo::zoo(walk(40), first_days))), as.vector(trend(walk(40), lambda = 129600)))
  frame <- data.frame(month = first_days, sales = walk(40))
  expect_identical(trend(frame)$sales, trend(walk(40), lambda = 129600))
  mondays <- seq(as.Date("2001-01-01"), by = "week", length.out = 40)
  expect_warning(weekly <- trend(zoo::zoo(walk(40), mondays)), "52 observations per year")
  expect_identical(as.vector(weekly), as.vector(trend(walk(40), lambda = 45697600)))
  days <- seq(as.Date("2001-01-01"), by = "day", length.out = 40)
  expect_identical(as.vector(trend(zoo::zoo(walk(40), days))), as.vector(trend(walk(40), lambda = 1600)))
  skip_if_not_installed("xts")
  monthly_xts <- xts::xts(walk(48), order.by = seq(as.Date("2000-01-01"), by = "month", length.out = 48))
  expect_identical(as.vector(trend(monthly_xts)), as.vector(trend(walk(48), lambda = 129600)))
})

test_that("names, dimnames and attributes are kept, and one-sided gaps are NA", {
  m <- matrix(c(walk(20, 1), walk(20, 2)), ncol = 2, dimnames = list(sprintf("r%d", 1:20), c("a", "b")))
  attr(m, "source") <- "mine"
  t <- trend(m)
  expect_identical(dimnames(t), dimnames(m))
  expect_identical(attr(t, "source"), "mine")
  v <- structure(walk(12), names = letters[1:12], unit = "kg")
  expect_identical(attributes(trend(v)), attributes(v))
  a <- array(walk(12))
  expect_identical(dim(trend(a)), 12L)
  expect_identical(as.vector(trend(a)), trend(walk(12)))
  # What tapply() gives: a one-dimensional array with names.
  named <- tapply(walk(12), factor(month.abb, levels = month.abb), identity)
  expect_identical(dimnames(trend(named)), dimnames(named))
  expect_identical(as.vector(trend(named)), trend(walk(12)))
  one_sided <- trend(c(NA, walk(12)), one_sided = TRUE)
  expect_true(all(is.na(one_sided[1:6])) && !any(is.nan(one_sided[1:6])))
  skip_if_not_installed("zoo")
  z <- zoo::zooreg(walk(20), start = 2000, frequency = 4)
  expect_s3_class(trend(z), "zooreg")
  skip_if_not_installed("xts")
  x <- xts::xts(walk(30), order.by = as.Date("2020-01-01") + 0:29)
  xts::xtsAttributes(x) <- list(source = "mine")
  expect_identical(xts::xtsAttributes(trend(x)), list(source = "mine"))
})

test_that("one text or date column of a data frame labels its rows", {
  dates <- seq(as.Date("2000-01-01"), by = "quarter", length.out = 20)
  frame <- data.frame(quarter = dates, gdp = walk(20, 1) + 100, jobs = walk(20, 2) + 50)
  parts <- trendsplit(frame)
  expect_identical(parts$trend$quarter, dates)
  expect_identical(parts$trend$jobs, trend(frame$jobs))
  expect_identical(names(as.data.frame(parts))[1:3], c("quarter", "gdp", "gdp_trend"))
  expect_identical(as.data.frame(parts)$quarter, dates)
  expect_identical(rownames(summary(parts)$cycle), c("gdp", "jobs"))
  labelled <- data.frame(when = format(dates), gdp = frame$gdp)
  expect_identical(trend(labelled)$gdp, trend(frame$gdp))
  labelled$gdp[5] <- NA
  expect_error(trend(labelled), "labelled has NA at time 2001-01-01, inside its values")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_silent(plot(parts))
  grDevices::dev.off()
  unlink(file)
})

test_that("the object prints, summarises, plots and becomes a data frame", {
  gdp <- ts(walk(40) + 1000, start = c(1960, 1), frequency = 4)
  parts <- trendsplit(gdp, log = TRUE)
  expect_output(print(parts), "lambda = 1600, of the logarithm")
  expect_output(print(summary(parts)), "observations")
  frame <- as.data.frame(parts)
  expect_identical(names(frame), c("time", "gdp", "gdp_trend", "gdp_cycle"))
  expect_identical(frame$gdp_cycle, as.vector(parts$cycle))
  both <- trendsplit(cbind(a = walk(20, 1), b = walk(20, 2)))
  expect_identical(names(as.data.frame(both)), c("a", "a_trend", "a_cycle", "b", "b_trend", "b_cycle"))
  expect_identical(as.data.frame(both)$b_cycle, as.vector(both$cycle[, "b"]))
  expect_identical(as.data.frame(both)$b_trend, as.vector(both$trend[, "b"]))
  expect_identical(rownames(summary(both)$cycle), c("a", "b"))
  expect_identical(rownames(summary(parts)$cycle), "gdp")
  late <- c(NA, NA, walk(12))
  late_summary <- summary(trendsplit(late))$cycle
  expect_identical(rownames(late_summary), "late")
  expect_identical(late_summary[["late", "observations"]], 12)
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_silent(plot(parts))
  expect_silent(plot(both))
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
  unlink(file)
})

test_that("the version is the library's", {
  expect_identical(trendsplit_version(), as.character(utils::packageVersion("trendsplit")))
})

test_that("gaps are filled when asked, in the library's words otherwise", {
  y <- ts(walk(40) + 100, start = c(1990, 1), frequency = 4)
  expect_identical(trendsplit(y, gaps = "fill")$trend, trendsplit(y)$trend)
  y[c(7, 20)] <- NA
  expect_error(trend(y), "y has NA at time 1991 Q3, inside its values")
  parts <- trendsplit(y, gaps = "fill")
  expect_false(anyNA(parts$trend))
  expect_identical(which(is.na(parts$cycle)), c(7L, 20L))
  expect_error(trend(y, lambda = 0, gaps = "fill"), "y is missing at time 1991 Q3, and a weight of 0 leaves")
  expect_error(trend(y, gaps = "fill", one_sided = TRUE), "the one-sided trend is not computed through them")
  expect_error(trend(y, gaps = "yes"), 'gaps must be "refuse" or "fill"', fixed = TRUE)
})

test_that("the weight from the data is the split of that weight, and each series gets its own", {
  y <- ts(walk(80) + 100 + 0.3 * sin(seq_len(80)), start = c(1990, 1), frequency = 4)
  for (criterion in c("gcv", "reml")) {
    fit <- trendsplit(y, lambda = criterion)
    expect_identical(fit$criterion, criterion)
    expect_identical(fit$trend, trend(y, lambda = fit$lambda))
    expect_identical(fit$cycle, residuals(trendsplit(y, lambda = fit$lambda)))
    expect_output(print(fit), sprintf("(by %s)", criterion), fixed = TRUE)
  }
  table <- cbind(a = y, b = 2 * y + walk(80))
  fit <- trendsplit(table, lambda = "reml")
  expect_named(fit$lambda, c("a", "b"))
  expect_identical(unclass(fit$trend)[, "b"], as.vector(trend(table[, "b"], lambda = fit$lambda[["b"]])))
  expect_error(trendsplit(y, lambda = "gcv", frequency = 4), "choose the weight one way")
  expect_error(trendsplit(y, lambda = "aic"), "lambda must be a real number")
})

test_that("a table under the weight from the data: each series' band and refusal are its own", {
  y <- ts(cbind(a = walk(80), b = cumsum(walk(80, seed = 2) - 100)), start = c(1990, 1), frequency = 4)
  for (criterion in c("gcv", "reml")) {
    fit <- trendsplit(y, lambda = criterion)
    expect_false(isTRUE(all.equal(fit$lambda[["a"]], fit$lambda[["b"]])))
    bands <- confint(fit, level = 0.8)
    for (name in c("a", "b")) {
      expect_identical(bands[[name]], confint(trendsplit(y[, name], lambda = criterion), level = 0.8))
    }
  }
  squares <- (0:29)^2
  expect_warning(fit <- trendsplit(squares, lambda = "reml"),
                 "squares: the weight the data choose, 5.9604644775390625e-08, is at the search's limit", fixed = TRUE)
  expect_identical(fit$lambda, 2^-24)
  late <- ts(c(NA, NA, walk(30)), start = c(1990, 1), frequency = 4)
  late[10] <- NA
  expect_error(trend(late, lambda = "gcv"), "late has NA at time 1992 Q2, inside its values")
})

test_that("tidy and glance give one row per date and series, and one per series", {
  skip_if_not_installed("generics")
  y <- ts(cbind(a = walk(40), b = walk(40, seed = 3)), start = c(2000, 1), frequency = 4)
  fit <- trendsplit(y, lambda = "reml")
  rows <- generics::tidy(fit)
  expect_identical(names(rows), c("series", "time", "value", "trend", "cycle"))
  expect_identical(nrow(rows), 80L)
  expect_identical(rows$trend[rows$series == "b"], as.vector(fit$trend[, "b"]))
  expect_identical(rows$time[1:2], c(2000, 2000.25))
  one <- generics::glance(fit)
  expect_identical(one$series, c("a", "b"))
  expect_identical(one$lambda, unname(fit$lambda))
  expect_identical(one$criterion, c("reml", "reml"))
  expect_identical(one$observations, c(40L, 40L))
  expect_equal(one$cycle_sd, c(stats::sd(fit$cycle[, "a"]), stats::sd(fit$cycle[, "b"])))
})

test_that("print is short, and plot takes the graphics arguments users pass", {
  gdp <- ts(walk(200) * 50 + 10000, start = c(1960, 1), frequency = 4)
  fit <- trendsplit(gdp)
  shown <- capture.output(print(fit))
  expect_identical(shown[1], "Trend and cycle of gdp: 1 series, 200 dates; lambda = 1600")
  expect_lt(length(shown), 12)
  expect_match(shown[length(shown)], "^\\.\\.\\. 194 more dates")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_silent(plot(fit, ylim = c(5000, 20000)))
  expect_silent(plot(fit, level = 0.9, ylim = c(5000, 20000), lwd = 2))
  grDevices::dev.off()
  unlink(file)
})

test_that("confint gives the trend -+ z sigma sqrt(diag((I + lambda D'D)^-1)) of a dense solve", {
  y <- walk(30) + 50
  lambda <- 40
  n <- length(y)
  d <- diff(diag(n), differences = 2)
  inverse <- solve(diag(n) + lambda * crossprod(d))
  trend <- as.vector(inverse %*% y)
  sigma2 <- (sum((y - trend)^2) + lambda * sum((d %*% trend)^2)) / (n - 2)
  half <- qnorm(0.95) * sqrt(sigma2 * diag(inverse))
  band <- confint(trendsplit(y, lambda = lambda), level = 0.9)
  expect_identical(colnames(band), c("5 %", "95 %"))
  expect_equal(band[, 1], trend - half, tolerance = 1e-11)
  expect_equal(band[, 2], trend + half, tolerance = 1e-11)
  one_sided <- confint(trendsplit(y, lambda = lambda, one_sided = TRUE), level = 0.9)
  expect_true(all(is.na(one_sided[1:5, ])))
  prefix <- solve(diag(20) + lambda * crossprod(diff(diag(20), differences = 2)))
  expect_equal(unname(one_sided[20, 2]) - trend(y, lambda = lambda, one_sided = TRUE)[20],
               qnorm(0.95) * sqrt(sigma2 * prefix[20, 20]), tolerance = 1e-11)
  expect_error(confint(trendsplit(y), level = 1), "level must be above 0 and at most 0.999999; got 1")
  expect_error(confint(trendsplit(y, log = TRUE)), "not for a split of the logarithm")
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_silent(plot(trendsplit(y, lambda = "gcv"), level = 0.9))
  grDevices::dev.off()
  unlink(file)
})

test_that("the regression filter: defaults from the series' frequency, empty first dates, its words", {
  set.seed(11)
  y <- ts(5000 + cumsum(4 + rnorm(120)), start = c(1990, 1), frequency = 12)
  fit <- trendsplit(y, method = "regression")
  # Monthly dates: two years ahead from a year of lags, the first 35 dates empty.
  expect_identical(as.vector(fit$trend), as.vector(trend(y, method = "regression", horizon = 24, lags = 12)))
  expect_true(all(is.na(fit$trend[1:35])) && !anyNA(fit$trend[36:120]))
  valued <- !is.na(fit$trend)
  expect_equal(as.vector(fit$trend + fit$cycle)[valued], as.vector(y)[valued], tolerance = 1e-12)
  # Against R's own least squares on the same rows.
  rows <- 36:120
  lags <- sapply(0:11, function(j) as.vector(y)[rows - 24 - j])
  expect_equal(as.vector(fit$trend[rows]), unname(fitted(lm(as.vector(y)[rows] ~ lags))), tolerance = 1e-10)
  expect_output(print(fit), "the regression filter, horizon 24, lags 12")
  expect_output(print(summary(fit)), "the regression filter")
  expect_error(trendsplit(y, method = "regression", horizon = 0),
               "horizon must be a whole number from 1 to 100000; got 0")
  expect_error(trendsplit(y, horizon = 8), "horizon is a setting of the regression filter, not of the smoother")
  expect_error(trendsplit(y[1:16], method = "regression", horizon = 8, lags = 4),
               "needs at least 6 regression rows (lags + 2); its 16 values give 5", fixed = TRUE)
  expect_error(trendsplit(y, method = "regression", horizn = 8), "'horizn' is not a setting")
  gap <- as.vector(y)
  gap[50] <- NA
  expect_error(trendsplit(gap, method = "regression"), "has NA at position 50, inside its values")
  expect_true(is.na(trendsplit(gap, method = "regression", gaps = "fill")$trend[50]))
})

test_that("the iterated smoother: one pass is the plain smoother, m passes the dense iteration, m shown", {
  y <- ts(100 * log(c(2710, 2779, 2776, 2783, 2847, 2834, 2840, 2812, 2858, 2893, 2916, 2975, 3028, 3032, 3066,
                      3096, 3144, 3203, 3213, 3272, 3320, 3359, 3417, 3457)), start = c(1959, 1), frequency = 4)
  expect_identical(trend(y, boost = 1), trend(y))
  n <- length(y)
  s <- solve(diag(n) + 1600 * crossprod(diff(diag(n), differences = 2)))
  cycle <- as.vector(y)
  for (m in 1:4) cycle <- cycle - as.vector(s %*% cycle)
  fit <- trendsplit(y, boost = 4)
  expect_equal(as.vector(fit$cycle), cycle, tolerance = 1e-11)
  expect_output(print(fit), "iterated 4 times; m = 4")
  by_rule <- trendsplit(y, boost = "bic")
  expect_output(print(by_rule), "m = [0-9]+ \\(by bic\\)")
  expect_error(trendsplit(y, boost = 2, one_sided = TRUE), "boost is not taken with one_sided")
  expect_error(trendsplit(y, boost = "aic"), 'or "bic" or "adf"; got "aic"')
})

test_that("the band-pass filters: three parts that add up to the series, the irregular only beside a band above 2", {
  y <- ts(100 * log(c(2710, 2779, 2776, 2783, 2847, 2834, 2840, 2812, 2858, 2893, 2916, 2975, 3028, 3032, 3066,
                      3096, 3144, 3203, 3213, 3272, 3320, 3359, 3417, 3457, 3490, 3517, 3560, 3583, 3601, 3650)),
          start = c(1959, 1), frequency = 4)
  fit <- trendsplit(y, method = "band-pass", periods = c(6, 32))
  expect_equal(as.vector(fit$trend + fit$cycle + fit$irregular), as.vector(y), tolerance = 1e-12)
  expect_identical(as.vector(fit$trend), as.vector(trend(y, method = "band-pass", periods = c(6, 32))))
  expect_true("y_irregular" %in% names(as.data.frame(fit)))
  expect_null(trendsplit(y, method = "band-pass", periods = c(2, 32))$irregular)
  expect_null(trendsplit(y, method = "regression")$irregular)
  fixed <- trendsplit(y, method = "band-pass", variant = "fixed", leads = 4)
  expect_identical(is.na(as.vector(fixed$irregular)), is.na(as.vector(fixed$cycle)))
  expect_output(print(fixed), "the fixed band-pass filter, periods 6 to 32, 4 leads and lags")
  expect_error(trendsplit(y, method = "band-pass", periods = c(8, 6)), "2 <= low < high")
})

test_that("a data frame's column of dates as read.csv reads them, or of years, labels the rows", {
  y <- 100 * log(2700 + cumsum(20 + 15 * sin((1:120) / 2)))
  months <- sprintf("%d-%02d-01", 1990 + (0:119) %/% 12, (0:119) %% 12 + 1)
  frame <- data.frame(date = months, gdp = y)
  fit <- trendsplit(frame)
  expect_identical(fit$lambda, 129600)
  expect_identical(trend(frame)$date, months)
  expect_identical(trend(frame)$gdp, as.vector(trend(y, lambda = 129600)))
  years <- data.frame(year = 1950:1989, gdp = y[1:40])
  expect_identical(trendsplit(years)$lambda, 6.25)
  expect_identical(trend(years)$year, 1950:1989)
  counts <- data.frame(count = 1:40, gdp = y[1:40])
  expect_identical(trendsplit(counts)$lambda, 1600)
})
