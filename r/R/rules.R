# R's values handed to the trendsplit library's rules, and its words.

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
  if (nzchar(attr(weight, "warning"))) warning(attr(weight, "warning"), call. = FALSE)
  as.vector(weight)
}

# The library's bit for an on/off option of the split (one_sided, log):
# the bit for TRUE and the number 1, 0 for FALSE and 0, by the library's
# rule; anything else is refused in its words.
as_option <- function(value, name, option) {
  if ((is.logical(value) || is.numeric(value)) && length(value) == 1 && !is.na(value) && !is.factor(value)) {
    bit <- .Call(trendsplit_r_option, as.integer(option), as.double(value))
    if (bit >= 0) return(bit)
  }
  stop(describe(constants()$bad_flag, name), call. = FALSE)
}

# The gaps option's bit by the library's rule: "refuse" or "fill".
as_gaps <- function(value) {
  bit <- if (is.character(value) && length(value) == 1 && !is.na(value)) .Call(trendsplit_r_gaps, value) else -1L
  if (bit < 0) stop(describe(constants()$bad_gaps, "gaps"), call. = FALSE)
  bit
}

# The version of the trendsplit library the package carries.
trendsplit_version <- function() .Call(trendsplit_r_version)

# Observations per year of a series that carries its frequency: a ts, a zoo
# series indexed by quarters or months or with a numeric index of years;
# by the library's date rule, a zoo or xts series indexed by dates and a
# data frame whose label column holds dates; 0 for every other series,
# which then gets the usual quarterly weight.
series_frequency <- function(x) {
  if (is.ts(x)) return(frequency(x))
  if (is.data.frame(x)) {
    labels <- label_column(x)
    return(if (is.null(labels)) 0 else dates_per_year(x[[labels]]))
  }
  if (!inherits(x, "zoo")) return(0)
  index <- zoo::index(x)
  if (inherits(index, "yearqtr")) return(4)
  if (inherits(index, "yearmon")) return(12)
  if (inherits(x, "zooreg") && is.numeric(index)) return(frequency(x))
  dates_per_year(index)
}

# The observations a year that dates show, by the library's date rule on
# their spacing: Date or date-time values, or labels as texts (a column of
# dates read as text, whole years), which the library reads as the tool
# reads its labels; 0 for anything else.
dates_per_year <- function(dates) {
  if (is.character(dates) || is.factor(dates) || (is.numeric(dates) && !inherits(dates, c("Date", "POSIXt")))) {
    return(.Call(trendsplit_r_labels_per_year, as.character(dates)))
  }
  if (!inherits(dates, c("Date", "POSIXt")) || anyNA(dates)) return(0)
  parts <- as.POSIXlt(dates)
  .Call(trendsplit_r_dates_per_year, as.integer(parts$year + 1900L), as.integer(parts$mon + 1L),
        as.integer(parts$mday))
}
