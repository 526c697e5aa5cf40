# The conformance table (cases.tsv) run by the R package: every case must
# give the expected trend, bit for bit, or the expected refusal.
#   Rscript tests/conformance/conformance.R    (TRENDSPLIT_DATA_DIR: the data)
suppressPackageStartupMessages(library(trendsplit))

here <- dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))
lines <- readLines(file.path(here, "cases.tsv"))
lines <- lines[!startsWith(lines, "#")][-1]
data_dir <- Sys.getenv("TRENDSPLIT_DATA_DIR", file.path(here, "..", "..", "data"))

# An option's value as its R type: logical, integer, double or character.
typed <- function(text) {
  if (text %in% c("true", "false")) return(text == "true")
  if (startsWith(text, "'")) return(substr(text, 2, nchar(text) - 1))
  if (grepl(",", text, fixed = TRUE)) return(as.double(strsplit(text, ",", fixed = TRUE)[[1]]))
  if (grepl("^[-+0-9]+$", text)) return(as.integer(text))
  as.double(text)
}

series <- function(text) {
  if (text == "gdp") return(read.csv(file.path(data_dir, "us-real-gdp-quarterly.csv"))[[2]])
  as.double(strsplit(text, " ")[[1]])
}

# Labels beside a series, as read.csv reads them (texts; whole numbers for
# "year-numbers"): table.py's labels(), the days from 2000-01-03, a Monday.
labels_of <- function(kind, count) {
  start <- as.Date("2000-01-03")
  k <- seq_len(count) - 1
  switch(kind,
         "years" = as.character(1900 + k),
         "year-numbers" = as.integer(1900 + k),
         "quarters" = sprintf("%dQ%d", 1950 + k %/% 4, k %% 4 + 1),
         "months" = sprintf("%d-%02d", 1950 + k %/% 12, k %% 12 + 1),
         "month-days" = sprintf("%d-%02d-01", 1950 + k %/% 12, k %% 12 + 1),
         "weeks" = format(start + 7 * k),
         "business-days" = format(start + 7 * (k %/% 5) + k %% 5),
         "days" = format(start + k))
}

# The MD5 of little-endian binary64 values, each missing one as 0x7ff8000000000000.
digest <- function(values) {
  bytes <- writeBin(as.double(values), raw(), endian = "little")
  for (i in which(is.na(values))) bytes[(8 * i - 7):(8 * i)] <- as.raw(c(0, 0, 0, 0, 0, 0, 0xf8, 0x7f))
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(bytes, path)
  unname(tools::md5sum(path))
}

names_in_r <- c(weight = "lambda", frequency = "frequency", cutoff = "cutoff_period", one_sided = "one_sided",
                log = "log", gaps = "gaps")
passed <- 0
failed <- 0
for (line in lines) {
  fields <- strsplit(line, "\t", fixed = TRUE)[[1]]
  if (length(fields) < 5) next
  front_ends <- fields[4]
  if (front_ends != "all" && !("r" %in% strsplit(front_ends, ",")[[1]])) next
  dated <- strsplit(fields[2], "#", fixed = TRUE)[[1]]
  data <- strsplit(dated[1], "@", fixed = TRUE)[[1]]
  arguments <- list(if (length(data) == 2) ts(series(data[1]), start = 2000, frequency = as.integer(data[2]))
                    else series(data[1]))
  if (length(dated) == 2) {
    # A data frame as read.csv gives it: the labels' column, then the series.
    frame <- data.frame(v = arguments[[1]])
    frame <- cbind(setNames(data.frame(labels_of(dated[2], nrow(frame)), stringsAsFactors = FALSE),
                            if (dated[2] == "year-numbers") "year" else "date"), frame)
    arguments[[1]] <- frame
  }
  level <- NULL
  for (pair in strsplit(fields[3], " ")[[1]]) {
    parts <- strsplit(pair, "=", fixed = TRUE)[[1]]
    # A method's settings pass by the library's own names.
    name <- if (parts[1] %in% names(names_in_r)) names_in_r[[parts[1]]] else parts[1]
    if (parts[1] == "level") level <- typed(parts[2]) else arguments[[name]] <- typed(parts[2])
  }
  expect <- fields[5]
  # With a level, the lower edge of the trend's band.
  part <- function() {
    if (is.null(level)) do.call(trend, arguments) else confint(do.call(trendsplit, arguments), level = level)[, 1]
  }
  outcome <- tryCatch(list(trend = part()), error = function(e) list(error = conditionMessage(e)))
  if (is.data.frame(outcome$trend)) outcome$trend <- outcome$trend$v
  ok <- if (startsWith(expect, "trend ")) {
    is.null(outcome$error) && digest(as.vector(outcome$trend)) == sub("^trend ", "", expect)
  } else {
    words <- sub("<fill>", "gaps = \"fill\"", sub("^refuse [a-z_]+ ", "", expect), fixed = TRUE)
    !is.null(outcome$error) && grepl(words, outcome$error, fixed = TRUE)
  }
  if (ok) {
    passed <- passed + 1
  } else {
    failed <- failed + 1
    cat(sprintf("conformance: %s: expected %s, got %s\n", fields[1], expect,
                if (is.null(outcome$error)) digest(as.vector(outcome$trend)) else outcome$error))
  }
}
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = as.integer(failed > 0))
