# The penalised second-difference trend filter for R's series, through the
# trendsplit library's own routines.


# The library's numbers (statuses, options, the ways to give a weight), read
# from it once.
constants <- function() {
  if (is.null(cache$constants)) cache$constants <- as.list(.Call(trendsplit_r_constants))
  cache$constants
}
cache <- new.env(parent = emptyenv())

# The library's words for a status or problem.
describe <- function(status, subject = NULL, where = NULL, value = NaN) {
  .Call(trendsplit_r_describe, status, subject, where, as.double(value))
}

# The weight from what the caller gave, by the library's one rule.
choose_weight <- function(lambda, frequency, cutoff_period, series_per_year = 0) {
  k <- constants()
  ways <- list(lambda = lambda, frequency = frequency, cutoff_period = cutoff_period)
  given <- !vapply(ways, is.null, logical(1))
  values <- c(lambda = 0, frequency = 0, cutoff_period = 0)
  if (sum(given) == 1) {
    name <- names(ways)[given]
    value <- ways[[name]]
    if (!is.numeric(value) || length(value) != 1 || is.complex(value) || is.factor(value)) {
      stop(describe(k$bad_weight, name), call. = FALSE)
    }
    values[[name]] <- as.double(value)
  }
  bits <- sum(c(k$by_weight, k$by_frequency, k$by_cutoff)[given])
  weight <- .Call(trendsplit_r_choose_weight, as.integer(bits), values[["lambda"]], values[["frequency"]],
                  values[["cutoff_period"]], as.double(series_per_year))
  if (is.character(weight)) stop(weight, call. = FALSE)
  weight
}

# TRUE or FALSE for R's TRUE and FALSE and the numbers 1 and 0, by the
# library's rule; anything else is refused in its words.
as_flag <- function(value, name) {
  if (is.logical(value) && length(value) == 1 && !is.na(value)) return(value)
  if (is.numeric(value) && length(value) == 1 && !is.complex(value) && !is.factor(value)) {
    flag <- .Call(trendsplit_r_flag, as.double(value))
    if (flag >= 0) return(flag == 1)
  }
  stop(describe(constants()$bad_flag, name), call. = FALSE)
}

# The version of the trendsplit library the package carries.
trendsplit_version <- function() .Call(trendsplit_r_version)

# The values of x as a double matrix whose columns are the series, and what
# is needed to give results back in x's form and to name a date.
as_series <- function(x) {
  refuse <- function(what) {
    stop(sprintf("x must hold real numbers, got %s", what), call. = FALSE)
  }
  if (is.data.frame(x)) {
    for (name in names(x)) {
      column <- x[[name]]
      if (!is.numeric(column) || is.factor(column)) {
        refuse(sprintf("column '%s' of class %s", name, class(column)[1]))
      }
    }
    values <- as.double(unlist(x, use.names = FALSE))
    return(list(values = values, rows = nrow(x), count = ncol(x), names = names(x), dates = NULL))
  }
  core <- if (inherits(x, "zoo")) zoo::coredata(x) else unclass(x)
  if (is.factor(x) || is.character(core) || is.logical(core) || is.complex(core) || !is.numeric(core)) {
    refuse(if (is.factor(x)) "a factor" else typeof(core))
  }
  # The values alone, without attributes, copied only when they are not
  # doubles already.
  values <- if (is.double(core)) as.vector(core) else as.double(core)
  dates <- if (inherits(x, "zoo")) format(zoo::index(x)) else if (is.ts(x)) as.character(as.numeric(time(x))) else NULL
  list(values = values, rows = NROW(core), count = NCOL(core), names = colnames(core), dates = dates)
}

# A result (the values, column after column) in x's form.
like <- function(x, values, rows) {
  if (is.matrix(x) || is.data.frame(x) || (inherits(x, "zoo") && is.matrix(zoo::coredata(x)))) {
    dim(values) <- c(rows, length(values) / max(rows, 1))
  }
  if (is.data.frame(x)) {
    result <- x
    result[] <- as.data.frame(values)
    return(result)
  }
  if (inherits(x, "xts")) {
    return(xts::xts(structure(values, dimnames = dimnames(zoo::coredata(x))), order.by = zoo::index(x)))
  }
  if (inherits(x, "zoo")) {
    core <- zoo::coredata(x)
    return(zoo::zoo(if (is.matrix(core)) structure(values, dimnames = dimnames(core)) else values, zoo::index(x)))
  }
  if (is.ts(x)) {
    return(ts(if (is.matrix(x)) structure(matrix(values, nrow = rows), dimnames = dimnames(x)) else values,
              start = start(x), frequency = frequency(x)))
  }
  if (is.matrix(x)) {
    return(structure(values, dimnames = dimnames(x)))
  }
  if (!is.null(names(x))) names(values) <- names(x)
  values
}


filter_series <- function(x, lambda, one_sided, frequency, cutoff_period, log, with_trend = TRUE,
                          with_cycle = TRUE) {
  weight <- choose_weight(lambda, frequency, cutoff_period)
  k <- constants()
  options <- (if (as_flag(one_sided, "one_sided")) k$one_sided else 0L) + (if (as_flag(log, "log")) k$log else 0L)
  series <- as_series(x)
  values <- series$values
  rows <- series$rows
  name <- function(column) {
    if (series$count == 1) "x" else if (!is.null(series$names)) sprintf("column '%s'", series$names[column])
    else sprintf("column %d", column)
  }
  date <- function(row) {
    if (is.null(series$dates)) sprintf("position %d", row) else sprintf("time %s", series$dates[row])
  }
  result <- .Call(trendsplit_r_split, values, series$count, weight, as.integer(options), with_trend, with_cycle)
  if (is.integer(result)) {
    status <- result[1]
    column <- result[2]
    row <- result[3]
    if (status == k$not_finite || status == k$not_positive) {
      stop(describe(status, name(column), date(row), values[(column - 1) * rows + row]), call. = FALSE)
    }
    stop(describe(status, name(column), NULL, if (status == k$too_short) row else weight), call. = FALSE)
  }
  list(trend = if (is.null(result[[1]])) NULL else like(x, result[[1]], rows),
       cycle = if (is.null(result[[2]])) NULL else like(x, result[[2]], rows))
}

trend_cycle <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log)
}

trend <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log, with_cycle = FALSE)$trend
}

cycle <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log, with_trend = FALSE)$cycle
}
