# The penalised second-difference trend filter for R's series, through the
# trendsplit library's own routines.

# Both parts of x, from one solve of each system, as a "trendsplit" object.
trendsplit <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL,
                       log = FALSE, gaps = "refuse", method = NULL, ...) {
  # One series is named as the caller named it, when that is a name.
  name <- caller_name(substitute(x))
  parts <- split_series(x, lambda, one_sided, frequency, cutoff_period, log, gaps, with_trend = TRUE,
                        with_cycle = TRUE, name = name, method = method, settings = list(...))
  structure(list(x = x, trend = parts$trend, cycle = parts$cycle, lambda = parts$lambda,
                 criterion = parts$criterion, one_sided = parts$one_sided, log = parts$log,
                 options = parts$options, method = parts$method, facts = parts$facts,
                 irregular = parts$irregular, notes = parts$notes, name = name,
                 call = match.call()),
            class = "trendsplit")
}

# The same, under its earlier name.
trend_cycle <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL,
                        log = FALSE, gaps = "refuse") {
  result <- trendsplit(x, lambda, one_sided, frequency, cutoff_period, log, gaps)
  result$name <- caller_name(substitute(x))
  result$call <- match.call()
  result
}

# The trend of a series, or the trend part of a split.
trend <- function(x, ...) UseMethod("trend")

trend.default <- function(x, lambda = NULL, one_sided = FALSE, frequency = NULL, cutoff_period = NULL,
                          log = FALSE, gaps = "refuse", method = NULL, ...) {
  split_series(x, lambda, one_sided, frequency, cutoff_period, log, gaps, with_trend = TRUE,
               with_cycle = FALSE, name = caller_name(substitute(x)), method = method, settings = list(...))$trend
}

# The name of the caller's series in messages: the name it was passed by,
# or "x" for an expression.
caller_name <- function(expression) if (is.name(expression)) as.character(expression) else "x"

trend.trendsplit <- function(x, ...) x$trend

# The criterion that lambda names by the library's rule ("gcv" or "reml", in
# any case), as its lower-case name, or NULL for a weight.
data_criterion <- function(lambda) {
  if (!is.character(lambda) || length(lambda) != 1 || is.na(lambda)) return(NULL)
  k <- constants()
  number <- .Call(trendsplit_r_criterion, lambda)
  if (number == k$gcv) "gcv" else if (number == k$reml) "reml" else NULL
}

# The error for a refusal of the library on series `series` (as_series()'s),
# given as the integer vector (status, column, row or count), 1-based.
refuse <- function(result, series, weight) {
  k <- constants()
  status <- result[1]
  column <- result[2]
  row <- result[3]
  rows <- series$rows
  name <- function(column) series_label(series, column)
  date <- function(row) {
    if (is.null(series$dates)) sprintf("position %d", row) else sprintf("time %s", series$dates[row])
  }
  if (status == k$not_finite || status == k$not_positive || status == k$undetermined) {
    value <- series$values[(column - 1) * rows + row]
    message <- describe(status, name(column), date(row), value)
    if (status == k$not_finite && is.na(value)) {
      # R's NA is a NaN to the library; the user wrote NA.
      if (!is.nan(value)) message <- sub(" has NaN at ", " has NA at ", message, fixed = TRUE)
      message <- paste0(message, "; ", describe(k$fill_hint, "gaps = \"fill\""))
    }
    stop(message, call. = FALSE)
  }
  message <- describe(status, name(column), NULL, if (status == k$too_short) row else weight[1])
  if (status == k$too_short && series$count > 1 && rows < k$min_count) {
    message <- paste0(message, " (each column of x is a series)")
  }
  stop(message, call. = FALSE)
}

# The weight of each series by the criterion its data choose, over its own
# span, for the split under `options` (the gaps and logarithm count, the
# one-sided trend takes the two-sided weight). A weight given another way
# too is refused in the rule's words.
chosen_weights <- function(series, criterion, frequency, cutoff_period, options) {
  k <- constants()
  if (!is.null(frequency) || !is.null(cutoff_period)) choose_weight(1, frequency, cutoff_period)
  result <- .Call(trendsplit_r_choose_lambda, series$values, series$count,
                  as.integer(bitwAnd(options, bitwNot(k$one_sided))), k[[criterion]])
  if (is.integer(result)) refuse(result, series, 0)
  for (column in which(attr(result, "at_limit"))) {
    warning(describe(k$at_search_limit, series_label(series, column), NULL, result[column]), call. = FALSE)
  }
  result <- as.vector(result)
  if (series$count > 1 && !is.null(series$names)) names(result) <- series$names
  result
}

# The split itself: the weight by the library's rule (from the series' own
# frequency when none is given; each series' own with lambda = "gcv" or
# "reml"), the flags by its rule, and its split.
split_series <- function(x, lambda, one_sided, frequency, cutoff_period, log, gaps, with_trend, with_cycle,
                         name = "x", method = NULL, settings = list()) {
  if (!is.null(method) || length(settings) > 0) {
    parts <- request_split(x, method, settings, lambda, one_sided, frequency, cutoff_period, log, gaps, name)
    if (!is.null(parts)) return(parts)
  }
  k <- constants()
  criterion <- data_criterion(lambda)
  if (is.null(criterion)) weight <- choose_weight(lambda, frequency, cutoff_period, series_frequency(x))
  options <- bitwOr(bitwOr(as_option(one_sided, "one_sided", k$one_sided), as_option(log, "log", k$log)),
                    as_gaps(gaps))
  if (!is.null(criterion)) {
    # Each series' own weight, chosen and split by the library's request.
    if (!is.null(frequency) || !is.null(cutoff_period)) choose_weight(1, frequency, cutoff_period)
    parts <- request_split(x, "smoother", list(lambda = criterion), lambda, one_sided, NULL, NULL, log, gaps, name)
    parts$options <- options
    return(parts)
  }
  series <- as_series(x)
  series$name <- name
  if (!is.null(criterion)) weight <- chosen_weights(series, criterion, frequency, cutoff_period, options)
  result <- .Call(trendsplit_r_split, series$values, series$count, as.double(weight), as.integer(options),
                  with_trend, with_cycle)
  if (is.integer(result)) refuse(result, series, weight)
  list(trend = if (is.null(result[[1]])) NULL else like(x, result[[1]]),
       cycle = if (is.null(result[[2]])) NULL else like(x, result[[2]]),
       lambda = weight, criterion = criterion, options = options,
       one_sided = bitwAnd(options, k$one_sided) != 0, log = bitwAnd(options, k$log) != 0)
}

# The split by a method other than the smoother, through the library's
# request: the method and its settings (by the library's names) as given,
# then the smoother's options for it to take or refuse. NULL when the
# request names the smoother, whose own path splits.
request_split <- function(x, method, settings, lambda, one_sided, frequency, cutoff_period, log, gaps, name) {
  given <- c(list(method = method), settings)
  if (is.null(names(given)) || any(names(given) == "")) {
    stop("the settings of a method are given by name (horizon = 8, lags = 4)", call. = FALSE)
  }
  given <- given[!vapply(given, is.null, TRUE)]
  run <- function(values, count, settings, labels, dates) {
    result <- .Call(trendsplit_r_request, values, as.integer(count), names(settings), unname(settings), labels,
                    dates)
    if (is.character(result)) request_refusal(result)
    result
  }
  # The plain smoother (no setting of its own) splits by its own path.
  smoother <- is.null(run(numeric(0), 0L, given, character(0), NULL))
  if (smoother && all(names(given) == "method")) return(NULL)
  series <- as_series(x)
  series$name <- name
  per_year <- if (!is.null(frequency)) frequency else series_frequency(x)
  others <- if (smoother) {
    # The smoother's weight by the package's rule, or a criterion's name for
    # the library to refuse with its settings.
    list(per_year = series_frequency(x), one_sided = one_sided, log = log, gaps = gaps,
         lambda = if (is.null(data_criterion(lambda))) choose_weight(lambda, frequency, cutoff_period,
                                                                     series_frequency(x)) else lambda)
  } else {
    list(per_year = per_year, one_sided = one_sided, log = log, gaps = gaps, lambda = lambda,
         cutoff_period = cutoff_period)
  }
  labels <- vapply(seq_len(series$count), function(column) series_label(series, column), "")
  dates <- if (is.null(series$dates)) NULL else sprintf("time %s", series$dates)
  result <- run(series$values, series$count, c(given, others[!vapply(others, is.null, TRUE)]), labels, dates)
  facts <- result[[4]]
  chosen <- if ("lambda" %in% rownames(facts)) unname(facts["lambda", ])
  if (!is.null(chosen)) {
    # Each series' own weight: said where it lies at the search's limit.
    k <- constants()
    for (column in which(facts["at_limit", ] == 1)) {
      warning(describe(k$at_search_limit, labels[column], NULL, chosen[column]), call. = FALSE)
    }
    if (series$count > 1 && !is.null(series$names)) names(chosen) <- series$names
  }
  list(trend = like(x, result[[1]]), cycle = like(x, result[[2]]),
       lambda = if (!is.null(chosen)) chosen else if (smoother) others$lambda,
       criterion = if (!is.null(chosen)) data_criterion(lambda), options = 0L,
       one_sided = isTRUE(as.logical(one_sided)), log = isTRUE(as.logical(log)),
       method = if (is.null(chosen)) result[[3]], facts = if (nrow(result[[4]]) > 0 && is.null(chosen)) result[[4]],
       irregular = if (!is.null(result[[5]])) like(x, result[[5]]), notes = if (is.null(chosen)) result[[6]])
}

# The error for a refusal of the request, in the library's words.
request_refusal <- function(words) {
  k <- constants()
  message <- as.vector(words)
  value <- attr(words, "value")
  if (identical(attr(words, "status"), k$not_finite) && is.na(value)) {
    # R's NA is a NaN to the library; the user wrote NA.
    if (!is.nan(value)) message <- sub(" has NaN at ", " has NA at ", message, fixed = TRUE)
    message <- paste0(message, "; ", describe(k$fill_hint, "gaps = \"fill\""))
  }
  stop(message, call. = FALSE)
}
