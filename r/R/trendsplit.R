# The penalised second-difference trend filter for R's series, through the
# trendsplit library's own routines.


choose_weight <- function(lambda, frequency, cutoff_period) {
  given <- c("lambda", "frequency", "cutoff_period")[
    c(!is.null(lambda), !is.null(frequency), !is.null(cutoff_period))]
  if (length(given) > 1) {
    stop(sprintf("choose the weight one way: lambda, frequency or cutoff_period, not %s and %s",
                 given[1], given[2]), call. = FALSE)
  }
  real_number <- function(value, name) {
    if (!is.numeric(value) || length(value) != 1 || is.complex(value)) {
      stop(sprintf("%s must be one real number", name), call. = FALSE)
    }
    as.double(value)
  }
  if (!is.null(frequency)) {
    per_year <- real_number(frequency, "frequency")
    weight <- .Call(trendsplit_r_frequency_weight, per_year)
    if (is.nan(weight)) {
      stop(sprintf("frequency: expected a whole number of observations per year from 1 to %d, got %s",
                   .Call(trendsplit_r_limits)[2], format(per_year)), call. = FALSE)
    }
    return(weight)
  }
  if (!is.null(cutoff_period)) {
    period <- real_number(cutoff_period, "cutoff_period")
    weight <- .Call(trendsplit_r_cutoff_weight, period)
    if (is.nan(weight)) {
      stop(sprintf("cutoff_period: expected a period of at least 2 observations, got %s", format(period)),
           call. = FALSE)
    }
    problem <- .Call(trendsplit_r_weight_problem, weight)
    if (!is.null(problem)) {
      stop(sprintf("cutoff_period = %s gives lambda = %s, which %s", format(period),
                   format(weight, digits = 17), problem), call. = FALSE)
    }
    return(weight)
  }
  weight <- if (is.null(lambda)) 1600 else real_number(lambda, "lambda")
  problem <- .Call(trendsplit_r_weight_problem, weight)
  if (!is.null(problem)) {
    stop(sprintf("lambda = %s %s", format(weight, digits = 17), problem), call. = FALSE)
  }
  weight
}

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


filter_series <- function(x, lambda, one_sided, frequency, cutoff_period, log, with_cycle = TRUE) {
  weight <- choose_weight(lambda, frequency, cutoff_period)
  if (!is.logical(one_sided) || length(one_sided) != 1 || is.na(one_sided)) {
    stop("one_sided must be TRUE or FALSE", call. = FALSE)
  }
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
  at <- function(row, column) values[(column - 1) * rows + row]
  if (isTRUE(log)) {
    bad <- which(!is.na(values) & values <= 0)
    if (length(bad)) {
      row <- (bad[1] - 1) %% rows + 1
      column <- (bad[1] - 1) %/% rows + 1
      stop(sprintf("%s at %s: %s is not above 0; log = TRUE needs values above 0", name(column), date(row),
                   format(at(row, column), digits = 17)), call. = FALSE)
    }
    values <- base::log(values)
  }
  result <- .Call(trendsplit_r_filter, values, series$count, weight, one_sided, with_cycle || isTRUE(log))
  if (is.integer(result)) {
    status <- result[1]
    column <- result[2]
    row <- result[3]
    if (status == 5L) {
      stop(sprintf("%s has %s at %s, inside its values (only leading and trailing NA are taken as missing)",
                   name(column), format(at(row, column)), date(row)), call. = FALSE)
    }
    if (status == 1L) {
      valued <- sum(!is.na(values[(column - 1) * rows + seq_len(rows)]))
      stop(sprintf("%s has %d observations; at least %d are needed", name(column), valued,
                   .Call(trendsplit_r_limits)[1]), call. = FALSE)
    }
    if (status == 2L) stop("not enough memory for the work arrays", call. = FALSE)
    stop(sprintf("lambda = %s makes the system singular in double precision (a zero pivot)",
                 format(weight, digits = 17)), call. = FALSE)
  }
  trend <- result[[1]]
  cycle <- result[[2]]
  if (isTRUE(log)) {
    cycle <- cycle * 100
    trend <- exp(trend)
  }
  list(trend = like(x, trend, rows), cycle = if (is.null(cycle)) NULL else like(x, cycle, rows))
}

trend_cycle <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log)
}

trend <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log, with_cycle = FALSE)$trend
}

cycle <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL, log = FALSE) {
  filter_series(x, lambda, one_sided, frequency, cutoff_period, log)$cycle
}
