# A caller's series as the library's table, and results back in the
# caller's form; the names of series and dates for messages.

# The values of x as doubles, column after column, with what is needed to
# name a series and a date.
as_series <- function(x) {
  refuse <- function(what) stop(sprintf("x must hold real numbers, got %s", what), call. = FALSE)
  if (is.data.frame(x)) {
    labels <- label_column(x)
    series <- series_columns(x)
    for (name in names(series)) {
      column <- series[[name]]
      if (!is.numeric(column) || is.factor(column) || is.object(column)) {
        refuse(sprintf("column '%s' of class %s", name, class(column)[1]))
      }
    }
    return(list(values = as.double(unlist(series, use.names = FALSE)), rows = nrow(x), count = ncol(series),
                names = names(series), dates = if (is.null(labels)) NULL else format(x[[labels]])))
  }
  core <- if (inherits(x, "zoo")) zoo::coredata(x) else x
  if (length(dim(core)) > 2) {
    stop(sprintf("x must be a vector, a matrix or a table of series, got a %d-dimensional array",
                 length(dim(core))), call. = FALSE)
  }
  if (is.factor(x)) refuse("a factor")
  # Dates, times and durations are numbers with a meaning that is not a level.
  if (is.object(core) && !inherits(x, c("ts", "zoo"))) refuse(sprintf("an object of class %s", class(core)[1]))
  if (!is.numeric(core) || is.complex(core)) refuse(typeof(core))
  # A one-dimensional array (what tapply() gives) is split like its vector.
  list(values = as.double(core), rows = NROW(core), count = NCOL(core),
       names = if (length(dim(core)) == 2) colnames(core) else NULL, dates = date_texts(x))
}

# How a message names column `column` of `series` (as_series()'s, with the
# caller's name of x as its name): x's name for one series, else the
# column's name or number.
series_label <- function(series, column) {
  if (series$count == 1) if (is.null(series$name)) "x" else series$name
  else if (!is.null(series$names)) sprintf("column '%s'", series$names[column])
  else sprintf("column %d", column)
}

# The column of a data frame that labels its rows: its only text, factor or
# date column, or NULL (none, or several, which are then refused as series).
label_column <- function(frame) {
  # Texts and dates, and whole numbers in a column whose name says it holds
  # dates (year), by the library's rule, as every front end reads a table.
  time_axis <- .Call(trendsplit_r_names_time_axis, as.character(names(frame)))
  labels <- names(frame)[vapply(seq_along(frame), function(k) {
    column <- frame[[k]]
    is.character(column) || is.factor(column) || inherits(column, c("Date", "POSIXt")) ||
      (time_axis[k] && is.numeric(column) && all(is.na(column) | column == round(column)))
  }, logical(1))]
  if (length(labels) == 1) labels else NULL
}

# The columns of a data frame that are series: all but its label column.
series_columns <- function(frame) frame[setdiff(names(frame), label_column(frame))]

# Each date of x as R prints it (1960 Q3, Jan 1960, 2020-01-31), or NULL.
date_texts <- function(x) {
  if (inherits(x, "zoo")) return(format(zoo::index(x)))
  if (!is.ts(x)) return(NULL)
  times <- as.numeric(time(x))
  years <- floor(times + 1e-8)
  period <- stats::cycle(x)
  if (is.matrix(period)) period <- period[, 1]
  switch(as.character(frequency(x)),
         "4" = sprintf("%d Q%d", years, period),
         "12" = sprintf("%s %d", month.abb[period], years),
         format(times))
}

# A result (doubles, column after column) in x's form: every attribute and
# class of x kept, its values replaced.
like <- function(x, values) {
  result <- x
  if (is.data.frame(x)) {
    series <- names(series_columns(x))
    result[series] <- split(values, rep(seq_along(series), each = nrow(x)))
  } else {
    result[] <- values
  }
  result
}
