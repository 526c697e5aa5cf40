\name{trend}
\alias{trend}
\alias{trend.default}
\alias{trend.trendsplit}
\title{The Trend of a Series}
\description{
The trend part of \code{\link{trendsplit}}, computed alone, or taken from a
\code{"trendsplit"} object.
}
\usage{
trend(x, ...)
\method{trend}{default}(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
      cutoff_period = NULL, log = FALSE, gaps = "refuse", method = NULL, ...)
\method{trend}{trendsplit}(x, ...)
}
\arguments{
\item{x}{A series, as for \code{\link{trendsplit}}, or a \code{"trendsplit"}
object.}
\item{lambda, one_sided, frequency, cutoff_period, log, gaps, method}{As for
\code{\link{trendsplit}}.}
\item{\dots}{For \code{trend.default}, the method's own settings, as for
\code{\link{trendsplit}}; otherwise not used.}
}
\value{
The trend, in the form of the series.
}
\examples{
trend(c(1, 3, 2, 5, 4, 6, 8, 7), lambda = 6.25)
parts <- trendsplit(c(1, 3, 2, 5, 4, 6, 8, 7), lambda = 6.25)
identical(trend(parts), fitted(parts))
}
