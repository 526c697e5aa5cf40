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

# What the split was made with, in words: the weight, or with a criterion
# the weight it chose for each series.
describe_split <- function(object) {
  if (!is.null(object$method)) {
    return(sprintf("%s%s%s%s", object$method, describe_notes(object$notes),
                   if (object$one_sided) ", one-sided" else "",
                   if (object$log) ", of the logarithm (cycle in log points)" else ""))
  }
  weights <- trimws(formatC(object$lambda, digits = 6, format = "g"))
  weight <- if (is.null(object$criterion)) sprintf("lambda = %s", weights)
            else if (length(weights) == 1) sprintf("lambda = %s (by %s)", weights, object$criterion)
            else sprintf("lambda by %s for each series (%s)", object$criterion,
                         paste(if (is.null(names(object$lambda))) weights
                               else paste(names(object$lambda), weights), collapse = ", "))
  sprintf("%s%s%s", weight, if (object$one_sided) ", one-sided" else "",
          if (object$log) ", of the logarithm (cycle in log points)" else "")
}

# A method's facts about each series in the library's brief words:
# "; m = 10 (by bic)", comma-separated for a table; "" without.
describe_notes <- function(notes) {
  if (is.null(notes) || all(notes == "")) return("")
  paste0("; ", paste0(notes, collapse = ", "))
}

# Pointwise bands of the trend at `level`, from the library: trend -+ z sigma
# sqrt(v[t]) under the method's state-space form (the series as trend plus
# white noise, the trend's second differences white noise of variance
# sigma^2 / lambda). For one series, its two columns named as confint()
# names them ("5 %", "95 %"), in x's form where it can hold two columns; for
# several, a list of those by series. `parm` is not used: the trend's
# parameters are its values, one per date.
confint.trendsplit <- function(object, parm, level = 0.9, ...) {
  k <- constants()
  if (object$log) {
    stop("confint gives the band of the trend of the values themselves; not for a split of the logarithm",
         call. = FALSE)
  }
  if (!is.numeric(level) || length(level) != 1 || is.na(level)) stop(describe(k$bad_weight, "level"), call. = FALSE)
  series <- as_series(object$x)
  series$name <- object$name
  result <- .Call(trendsplit_r_bands, series$values, series$count, as.double(rep_len(object$lambda, series$count)),
                  as.integer(bitwAnd(object$options, bitwNot(k$log))), as.double(level))
  if (is.integer(result) && result[1] == k$bad_level) stop(describe(k$bad_level, "level", NULL, level), call. = FALSE)
  if (is.integer(result)) refuse(result, series, object$lambda)
  percent <- paste(format(100 * c(1 - level, 1 + level) / 2, trim = TRUE, digits = 3), "%")
  band <- function(column) {
    at <- (column - 1) * series$rows + seq_len(series$rows)
    pair <- cbind(result[[1]][at], result[[2]][at])
    colnames(pair) <- percent
    if (is.ts(object$x)) pair <- stats::ts(pair, start = stats::start(object$x), frequency = stats::frequency(object$x))
    if (inherits(object$x, "zoo")) pair <- zoo::zoo(pair, zoo::index(object$x))
    pair
  }
  if (series$count == 1) return(band(1))
  bands <- lapply(seq_len(series$count), band)
  names(bands) <- if (is.null(series$names)) sprintf("%s%d", object$name, seq_len(series$count)) else series$names
  bands
}

# What was split and how, and the first dates of the result: the whole
# series are in x$trend and x$cycle, or as.data.frame(x).
print.trendsplit <- function(x, n = 6, ...) {
  frame <- as.data.frame(x)
  series <- NCOL(if (is.data.frame(x$trend)) series_columns(x$trend) else x$trend)
  cat(sprintf("Trend and cycle of %s: %d series, %d %s; %s\n\n", x$name, series, nrow(frame),
              if (nrow(frame) == 1) "date" else "dates", describe_split(x)))
  print(utils::head(frame, n), ...)
  if (nrow(frame) > n) cat(sprintf("... %d more dates: as.data.frame(), fitted() and residuals() give them all\n",
                                   nrow(frame) - n))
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
# its values, trend and cycle, named NAME, NAME_trend and NAME_cycle, and
# the band-pass filters' irregular, NAME_irregular.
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
    if (!is.null(x$irregular)) frame[[paste0(names[k], "_irregular")]] <- as.vector(columns(x$irregular)[, k])
  }
  as.data.frame(frame, row.names = row.names, optional = optional, stringsAsFactors = FALSE)
}

# For each series (up to `which`), two panels: the data with its trend, and
# the cycle around zero, against the series' own time; with `level`, the
# trend's band (confint()) shaded around the trend.
plot.trendsplit <- function(x, which = NULL, main = NULL, level = NULL, ylim = NULL, ...) {
  bands <- if (is.null(level)) NULL else confint(x, level = level)
  if (!is.null(bands) && is.matrix(unclass(bands)) && !is.list(unclass(bands))) bands <- list(bands)
  frame <- as.data.frame(x)
  labels <- if (is.data.frame(x$x)) label_column(x$x) else NULL
  names <- setdiff(names(frame), c("time", labels))
  names <- names[!grepl("_(trend|cycle|irregular)$", names)]
  if (is.null(which)) which <- seq_len(min(4, length(names)))
  dated <- !is.null(labels) && inherits(frame[[labels]], c("Date", "POSIXt"))
  at <- if (!is.null(frame$time)) frame$time else if (dated) frame[[labels]] else seq_len(nrow(frame))
  old <- graphics::par(mfcol = c(2, length(which)), mar = c(3, 4, 2.5, 1), mgp = c(2, 0.7, 0))
  on.exit(graphics::par(old))
  cycle_label <- if (x$log) "cycle (log points)" else "cycle"
  for (k in which) {
    name <- names[k]
    title <- if (is.null(main)) sprintf("%s: trend, %s", name, describe_split(x)) else main
    band <- if (is.null(bands)) NULL else unclass(as.matrix(bands[[k]]))
    graphics::plot(at, frame[[name]], type = "l", col = "grey45", xlab = "", ylab = name, main = title,
                   cex.main = 0.9,
                   ylim = if (!is.null(ylim)) ylim else if (is.null(band)) NULL
                          else range(c(frame[[name]], band), na.rm = TRUE),
                   ...)
    if (!is.null(band)) {
      graphics::polygon(c(at, rev(at)), c(band[, 1], rev(band[, 2])), col = grDevices::adjustcolor("#c2410c", 0.25),
                        border = NA)
    }
    graphics::lines(at, frame[[paste0(name, "_trend")]], col = "#c2410c", lwd = 2)
    graphics::legend("topleft", legend = c(name, "trend", if (!is.null(band)) sprintf("%g %% band", 100 * level)),
                     col = c("grey45", "#c2410c", if (!is.null(band)) grDevices::adjustcolor("#c2410c", 0.25)),
                     lwd = c(1, 2, if (!is.null(band)) 8), bty = "n", cex = 0.8)
    # The cycle, and with `level` the band the trend's band leaves it: on
    # the cycle's own scale it shows where the band is too thin to see
    # around the levels.
    cycle <- frame[[paste0(name, "_cycle")]]
    cycle_band <- if (is.null(band)) NULL else frame[[name]] - band[, 2:1]
    graphics::plot(at, cycle, type = "l", col = "#1d4ed8", xlab = "time", ylab = cycle_label, main = "",
                   ylim = range(c(cycle, cycle_band), na.rm = TRUE), ...)
    if (!is.null(cycle_band)) {
      graphics::polygon(c(at, rev(at)), c(cycle_band[, 1], rev(cycle_band[, 2])),
                        col = grDevices::adjustcolor("#1d4ed8", 0.2), border = NA)
    }
    graphics::abline(h = 0, lty = 2)
  }
  invisible(x)
}

# The fit as the tidy-data generics give models (tidy() and glance() of the
# generics package, which broom and its users call; registered when that
# package is loaded): one row per date and series, and one row per series.
tidy.trendsplit <- function(x, ...) {
  frame <- as.data.frame(x)
  names <- setdiff(names(frame), c("time", if (is.data.frame(x$x)) label_column(x$x)))
  names <- names[!grepl("_(trend|cycle|irregular)$", names)]
  when <- if (!is.null(frame$time)) frame$time else if (is.data.frame(x$x) && !is.null(label_column(x$x)))
    frame[[label_column(x$x)]] else seq_len(nrow(frame))
  rows <- lapply(names, function(name) {
    data.frame(series = name, time = when, value = frame[[name]], trend = frame[[paste0(name, "_trend")]],
               cycle = frame[[paste0(name, "_cycle")]], stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

glance.trendsplit <- function(x, ...) {
  table <- summary(x)$cycle
  weights <- rep_len(as.vector(x$lambda), nrow(table))
  data.frame(series = rownames(table), lambda = weights,
             criterion = if (is.null(x$criterion)) NA_character_ else x$criterion,
             one_sided = x$one_sided, log = x$log, observations = as.integer(table[, "observations"]),
             cycle_sd = unname(table[, "sd"]), row.names = NULL, stringsAsFactors = FALSE)
}
