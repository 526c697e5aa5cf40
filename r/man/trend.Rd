\name{trend}
\alias{trend}
\alias{cycle}
\alias{trend_cycle}
\title{Split Time Series into Trend and Cycle}
\description{
The penalised second-difference trend filter: the trend \eqn{\tau}{tau} of a
series \eqn{y} minimises
\deqn{\sum_t (y_t - \tau_t)^2 + \lambda \sum_t (\tau_{t+1} - 2\tau_t + \tau_{t-1})^2,}{sum (y[t] - tau[t])^2 + lambda sum (tau[t+1] - 2 tau[t] + tau[t-1])^2,}
that is, it solves \eqn{(I + \lambda D'D)\tau = y}{(I + lambda D'D) tau = y}
with \eqn{D} the second-difference matrix; the cycle is \eqn{y - \tau}{y - tau}.
The results are, bit for bit, those of the trendsplit C library.
}
\usage{
trend(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
      cutoff_period = NULL, log = FALSE)
cycle(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
      cutoff_period = NULL, log = FALSE)
trend_cycle(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
            cutoff_period = NULL, log = FALSE)
}
\arguments{
\item{x}{The series: a numeric vector, a \code{ts}, an \code{mts} or a
matrix (each column a series), a data frame of numeric columns, or a
\code{zoo} or \code{xts} object. Integer values are taken as doubles.
Leading and trailing \code{NA} are not data: each series is filtered over
its own span, and those dates stay \code{NA}.}
\item{lambda}{The smoothing weight, a finite number from 0 to 1e15; 1600,
the usual weight for quarterly data, when no weight is given. Give the
weight one way only: \code{lambda}, \code{frequency} or
\code{cutoff_period}.}
\item{one_sided}{\code{TRUE} for the one-sided (real-time) trend: at each
date the trend of the observations up to that date alone; the first five
dates of a span have none.}
\item{frequency}{Observations per year, a whole number from 1 to 3556: the weight
\eqn{1600 (N/4)^4}{1600 (N/4)^4} (1 gives 6.25, 4 gives 1600, 12 gives
129600).}
\item{cutoff_period}{The period, in observations, at which the filter passes
half of a cycle into the trend and half into the cycle: the weight
\eqn{1 / (4 (1 - \cos(2\pi/P))^2)}{1 / (4 (1 - cos(2 pi / P))^2)}; 40
quarters give about 1649.}
\item{log}{\code{TRUE} to filter \code{log(x)} (every value above 0): the
trend comes back in the units of \code{x}, the cycle in log points,
\eqn{100 (\log x - \log trend)}{100 (log x - log trend)}, close to the
percentage deviation from the trend. The logarithm is the library's, so the
bits are those of every other front end.}
}
\value{
\code{trend} and \code{cycle} return a result in the form of \code{x} (a
\code{ts} keeps its times and frequency, a \code{zoo} or \code{xts} its
index, a matrix or data frame its names); \code{trend_cycle} returns both,
as a list with elements \code{trend} and \code{cycle}, from one solve. The
cycle is \code{x} minus the trend in double precision, as the library forms
it.
}
\section{Errors}{
A series with fewer than 6 observations, an \code{NA} or infinite value
inside a series' span (the message names the series and the date), a
weight out of range or given two ways, and input that is not numeric
(character, factor, logical or complex) are errors, in the words of the
library's other front ends.
}
\examples{
gdp <- ts(c(2710.3, 2778.8, 2775.5, 2785.2, 2847.7, 2834.4, 2839.0, 2802.6),
          start = c(1959, 1), frequency = 4)
parts <- trend_cycle(gdp, lambda = 1600)
round(parts$cycle, 1)
trend(gdp, frequency = 4)
trend(gdp, cutoff_period = 32, one_sided = TRUE)
}
