# What a "trendsplit" object answers to: printing, a summary, a chart, a
# data frame, and its parts through stats' fitted() and residuals().

fitted.trendsplit <- function(object, ...) object$trend

residuals.trendsplit <- function(object, ...) object$cycle

# The name of each series of a split (the columns of `table`, one of its
# parts as a matrix): its column names, or the name of what was split.
series_names <- function(object, table) {
  names <- colnames(table)
  if (!is.null(names)) return(names)
  if (ncol(table) == 1) object$name else sprintf("%s%d", object$name, seq_len(ncol(table)))
}

# What the split was made with, in words.
describe_split <- function(object) {
  sprintf("lambda = %s%s%s", trimws(formatC(object$lambda, digits = 6, format = "g")), if (object$one_sided) ", one-sided" else "",
          if (object$log) ", of the logarithm (cycle in log points)" else "")
}

print.trendsplit <- function(x, ...) {
  cat("Trend and cycle,", describe_split(x), "\n\nTrend:\n")
  print(x$trend, ...)
  cat("\nCycle:\n")
  print(x$cycle, ...)
  invisible(x)
}

summary.trendsplit <- function(object, ...) {
  cycle <- as.matrix(unclass(if (inherits(object$cycle, "zoo")) zoo::coredata(object$cycle) else object$cycle))
  if (is.data.frame(object$cycle)) cycle <- as.matrix(series_columns(object$cycle))
  names <- series_names(object, cycle)
  table <- t(apply(cycle, 2, function(values) {
    values <- values[!is.na(values)]
    c(observations = length(values), quantile(values, c(0, 0.25, 0.5, 0.75, 1), names = FALSE),
      sd = stats::sd(values))
  }))
  dimnames(table) <- list(names, c("observations", "min", "q1", "median", "q3", "max", "sd"))
  structure(list(description = describe_split(object), cycle = table), class = "summary.trendsplit")
}

print.summary.trendsplit <- function(x, ...) {
  cat("Trend and cycle,", x$description, "\n\nThe cycle of each series:\n")
  print(x$cycle, ...)
  invisible(x)
}

# One row per date: the time (for ts and zoo series), then for each series
# its values, trend and cycle, named NAME, NAME_trend and NAME_cycle.
as.data.frame.trendsplit <- function(x, row.names = NULL, optional = FALSE, ...) {
  columns <- function(part) {
    values <- if (inherits(part, "zoo")) zoo::coredata(part) else unclass(part)
    as.matrix(if (is.data.frame(part)) series_columns(part) else values)
  }
  data <- columns(x$x)
  names <- series_names(x, data)
  frame <- list()
  if (is.ts(x$x)) frame$time <- as.numeric(time(x$x))
  if (inherits(x$x, "zoo")) frame$time <- zoo::index(x$x)
  if (is.data.frame(x$x) && !is.null(label_column(x$x))) frame[[label_column(x$x)]] <- x$x[[label_column(x$x)]]
  for (k in seq_len(ncol(data))) {
    frame[[names[k]]] <- as.vector(data[, k])
    frame[[paste0(names[k], "_trend")]] <- as.vector(columns(x$trend)[, k])
    frame[[paste0(names[k], "_cycle")]] <- as.vector(columns(x$cycle)[, k])
  }
  as.data.frame(frame, row.names = row.names, optional = optional, stringsAsFactors = FALSE)
}

# For each series (up to `which`), two panels: the data with its trend, and
# the cycle around zero, against the series' own time.
plot.trendsplit <- function(x, which = seq_len(min(4, NCOL(x$trend))), main = NULL, ...) {
  frame <- as.data.frame(x)
  labels <- if (is.data.frame(x$x)) label_column(x$x) else NULL
  names <- setdiff(names(frame), c("time", labels))
  names <- names[!grepl("_(trend|cycle)$", names)]
  dated <- !is.null(labels) && inherits(frame[[labels]], c("Date", "POSIXt"))
  at <- if (!is.null(frame$time)) frame$time else if (dated) frame[[labels]] else seq_len(nrow(frame))
  old <- graphics::par(mfcol = c(2, length(which)), mar = c(3, 4, 2.5, 1), mgp = c(2, 0.7, 0))
  on.exit(graphics::par(old))
  cycle_label <- if (x$log) "cycle (log points)" else "cycle"
  for (k in which) {
    name <- names[k]
    title <- if (is.null(main)) sprintf("%s: trend, %s", name, describe_split(x)) else main
    graphics::plot(at, frame[[name]], type = "l", col = "grey45", xlab = "", ylab = name, main = title,
                   cex.main = 0.9, ...)
    graphics::lines(at, frame[[paste0(name, "_trend")]], col = "#c2410c", lwd = 2)
    graphics::legend("topleft", legend = c(name, "trend"), col = c("grey45", "#c2410c"), lwd = c(1, 2),
                     bty = "n", cex = 0.8)
    graphics::plot(at, frame[[paste0(name, "_cycle")]], type = "l", col = "#1d4ed8", xlab = "time",
                   ylab = cycle_label, main = "", ...)
    graphics::abline(h = 0, lty = 2)
  }
  invisible(x)
}
