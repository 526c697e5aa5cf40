\name{trendsplit}
\alias{trendsplit}
\alias{trendsplit-package}
\alias{trend_cycle}
\alias{print.trendsplit}
\alias{summary.trendsplit}
\alias{print.summary.trendsplit}
\alias{plot.trendsplit}
\alias{confint.trendsplit}
\alias{as.data.frame.trendsplit}
\alias{fitted.trendsplit}
\alias{residuals.trendsplit}
\title{Split Time Series into Trend and Cycle}
\description{
The penalised second-difference trend filter: the trend \eqn{\tau}{tau} of a
series \eqn{y} minimises
\deqn{\sum_t (y_t - \tau_t)^2 + \lambda \sum_t (\tau_{t+1} - 2\tau_t + \tau_{t-1})^2,}{sum (y[t] - tau[t])^2 + lambda sum (tau[t+1] - 2 tau[t] + tau[t-1])^2,}
that is, it solves \eqn{(I + \lambda D'D)\tau = y}{(I + lambda D'D) tau = y}
with \eqn{D} the second-difference matrix; the cycle is \eqn{y - \tau}{y - tau}.
\code{trendsplit} returns both parts as an object, as \code{decompose} and
\code{stl} do. The results are, bit for bit, those of the trendsplit C
library, whose sources the package compiles; its rules and its messages are
those of the library's other front ends.
}
\usage{
trendsplit(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
           cutoff_period = NULL, log = FALSE, gaps = "refuse", method = NULL, ...)
trend_cycle(x, lambda = NULL, one_sided = FALSE, frequency = NULL,
            cutoff_period = NULL, log = FALSE, gaps = "refuse")

\method{print}{trendsplit}(x, n = 6, \dots)
\method{summary}{trendsplit}(object, \dots)
\method{plot}{trendsplit}(x, which = NULL, main = NULL, level = NULL,
     ylim = NULL, \dots)
\method{confint}{trendsplit}(object, parm, level = 0.9, \dots)
\method{as.data.frame}{trendsplit}(x, row.names = NULL, optional = FALSE, \dots)
\method{fitted}{trendsplit}(object, \dots)
\method{residuals}{trendsplit}(object, \dots)
}
\arguments{
\item{x}{The series: a numeric vector or one-dimensional array, a \code{ts},
an \code{mts} or a matrix (each column a series), a data frame of numeric
columns (one text, factor or \code{Date} column among them, or one of whole
numbers named as a time axis such as \code{year}, labels the rows, names the
dates in messages, gives the weight by the library's date rule as the tool
reads the same file, and is kept as it is), or a \code{zoo} or
\code{xts} object. Integer values are taken as
doubles. Leading and trailing \code{NA} are not data: each series is
filtered over its own span, and those dates stay \code{NA}. For the
methods, a \code{"trendsplit"} object.}
\item{lambda}{The smoothing weight, a finite number from 0 to 1e15. Give the
weight one way only: \code{lambda}, \code{frequency} or
\code{cutoff_period}. When none is given, a series that carries its
frequency (a \code{ts}; a \code{zoo} series indexed by quarters or months,
or a regular one indexed by years; an \code{xts} series of yearly,
quarterly, monthly or weekly periodicity) gets the weight of the
fourth-power rule for it, and any other series 1600, the usual weight for
quarterly data. \code{"gcv"} or \code{"reml"}: each series' own weight,
the one that minimises generalised cross-validation or the restricted
likelihood of the method's state-space form (the series as trend plus white
noise, the trend's second differences white noise of variance
\eqn{\sigma^2/\lambda}{sigma^2 / lambda}), found by the library's fixed
search over \eqn{2^{-4}}{2^-4} to \eqn{2^{44}}{2^44}, followed past either
end while the criterion falls (to \eqn{2^{-24}}{2^-24} or
\eqn{2^{48}}{2^48}, where a warning says the limit is reached), whose result
has the same bits on every platform (\code{"GCV"} and \code{"REML"} in any
case); the split is that of the chosen weight given as
a number.}
\item{one_sided}{\code{TRUE} (or 1) for the one-sided (real-time) trend: at
each date the trend of the observations up to that date alone; the first
five dates of a span have none and are \code{NA}.}
\item{frequency}{Observations per year, a whole number from 1 to 3556: the
weight \eqn{1600 (N/4)^4}{1600 (N/4)^4} (1 gives 6.25, 4 gives 1600, 12
gives 129600).}
\item{cutoff_period}{The period, in observations, at which the filter passes
half of a cycle into the trend and half into the cycle: the weight
\eqn{1 / (4 (1 - \cos(2\pi/P))^2)}{1 / (4 (1 - cos(2 pi / P))^2)}; 40
quarters give about 1649.}
\item{log}{\code{TRUE} (or 1) to filter \code{log(x)} (every value above 0):
the trend comes back in the units of \code{x}, the cycle in log points,
\eqn{100 (\log x - \log trend)}{100 (log x - log trend)}, close to the
percentage deviation from the trend. The logarithm is the library's, so the
bits are those of every other front end.}
\item{gaps}{\code{"refuse"} (the default): an \code{NA} between a series'
first and last value is an error. \code{"fill"}: it is a missing date; the
trend runs through it, solving \eqn{(W + \lambda D'D)\tau = W y}{(W + lambda D'D) tau = W y}
with weight 0 there and 1 elsewhere (the penalty's own interpolation), and
the cycle is \code{NA} there. A series without a gap gives the same bits
either way. Not with \code{one_sided}; \code{lambda} must be above 0.}
\item{method}{\code{NULL} or \code{"smoother"} (in any case): the smoother
above. \code{"band-pass"}: the band-pass filters, the cycle the part between
two periods (\code{periods = c(6, 32)}, in observations; \code{variant}
\code{"full-sample"} (the default: Christiano and Fitzgerald, International
Economic Review, 2003, the drift removed), \code{"fixed"} (Baxter and King,
Review of Economics and Statistics, 1999, \code{leads} K each side),
\code{"fixed-random-walk"} or \code{"stationary"}); the trend is the series less
the band 2 to the longest period, and what is faster than the band, the
irregular, is a third part (\code{irregular}) when the band starts above 2. \code{"regression"}: the regression filter (Hamilton, Review of
Economics and Statistics, 2018): the trend at date \eqn{t+h} is the
least-squares forecast of \eqn{y_{t+h}}{y[t+h]} from a constant and
\eqn{y_t, \ldots, y_{t-p+1}}{y[t], ..., y[t-p+1]}, fitted over every date where
all terms exist (by orthogonal reflections or rotations, never the normal equations); the
cycle is the forecast's error. The first \eqn{h+p-1}{h + p - 1} dates of
each series are \code{NA}. With \code{one_sided = TRUE} each date's
forecast is fitted on the data up to it; with \code{gaps = "fill"} a missing
value drops every regression row that uses it; \code{log} as above.}
\item{\dots}{The method's own settings, by name: for \code{"regression"},
\code{horizon} (\eqn{h}, a whole number from 1; by default two years of the
series' frequency, 8 for quarterly or unknown dates) and \code{lags}
(\eqn{p}, from 0; by default a year, 4 for quarterly; 0 gives the
\eqn{h}-period change \eqn{y_{t+h} - y_t}{y[t+h] - y[t]} with no regression).
For the smoother, \code{boost}: the smoother iterated on its own cycle
(Phillips and Shi, International Economic Review, 2021), a whole number of
passes (1 is the plain smoother, bit for bit), or \code{"bic"} (the passes
that minimise the paper's information criterion) or \code{"adf"} (the first
pass whose cycle an augmented Dickey-Fuller test finds stationary at
\code{boost_level}, 0.01, 0.05 or 0.1); \code{max_iterations} (100) bounds
the rules. \code{print} and \code{summary} give the passes chosen.
The library checks them and refuses them in the same words as every
front end. For \code{print} and \code{plot}, passed on to them.}
\item{object}{A \code{"trendsplit"} object.}
\item{which}{The series to draw, by number; \code{NULL}, the first four.}
\item{ylim}{The limits of the upper panels' vertical axis; \code{NULL}, the
data's (with the band, when drawn).}
\item{n}{How many dates \code{print} shows.}
\item{main}{A title for every panel pair, instead of the series' name and
weight.}
\item{level}{The level of the trend's pointwise bands, above 0 and at most
0.999999: trend \eqn{\mp z \sigma \sqrt{v_t}}{-+ z sigma sqrt(v[t])}, with
\eqn{v_t}{v[t]} the diagonal of \eqn{(I + \lambda D'D)^{-1}}{(I + lambda D'D)^-1}
(for the one-sided trend, of each prefix's) and \eqn{\sigma^2}{sigma^2} its
restricted-likelihood estimate, under the state-space form above. For
\code{plot}, \code{NULL} draws none.}
\item{parm}{Not used: the trend's parameters are its values, one per date.}
\item{row.names, optional}{As for \code{as.data.frame}.}

}
\value{
\code{trendsplit} returns an object of class \code{"trendsplit"}: a list
with \code{x}, \code{trend} and \code{cycle} (each in the form of \code{x}:
a \code{ts} keeps its times and frequency, a \code{zoo} or \code{xts} its
index and attributes, a matrix or data frame its names, any object its
attributes), \code{lambda} (with \code{lambda = "gcv"} or \code{"reml"}, each
series' own), \code{criterion} (that name, or \code{NULL}), \code{one_sided},
\code{log}, \code{options} (the library's bits), \code{irregular} (the
band-pass filters' third part, else \code{NULL}), \code{name} (the
name of \code{x} in the call, when it was a name, else \code{"x"}: a series
without column names is called so) and \code{call}.
\code{trend_cycle} is the same function under its earlier name.
\code{fitted} and \code{\link{trend}} give the trend, \code{residuals} the
cycle; \code{summary} describes the cycle of each series; \code{plot} draws
for each series the data with its trend above and the cycle below, against
the series' own time; \code{as.data.frame} gives one row per date with the
time (for \code{ts}, \code{zoo} and \code{xts}) and, for each series
\code{NAME} (its column name, or the name of \code{x}), the columns
\code{NAME}, \code{NAME_trend} and \code{NAME_cycle} (and
\code{NAME_irregular} beside a band-pass split). \code{confint}
gives the trend's bands at \code{level}: for one series two columns named
as \code{confint} names them (\code{"5 \%"}, \code{"95 \%"}), a \code{ts} or
\code{zoo} object for one; for several, a list of those by series.
}
\details{
A series that is too short (fewer than 6 observations), holds \code{NA}
between its values, has a value of 0 or less under \code{log}, a weight out
of range or given two ways, a flag that is neither \code{TRUE}, \code{FALSE},
1 nor 0, and input that is not numbers (text, factors, logical, complex
values, dates, arrays of more than two dimensions) are errors that name the
series and the date as R prints it.
}
\seealso{
\code{\link{trend}}, \code{\link{trendsplit_version}}.
}
\examples{
# Quarterly real GDP: the weight from the series' frequency (1600).
gdp <- ts(c(2710, 2779, 2776, 2783, 2847, 2834, 2840, 2812, 2858, 2893,
            2916, 2975, 3028, 3032, 3066, 3096, 3144, 3203, 3213, 3272),
          start = c(1959, 1), frequency = 4)
parts <- trendsplit(gdp, log = TRUE)
parts
summary(parts)
head(as.data.frame(parts), 3)
plot(parts)
# Beside it, the regression filter: two years ahead from a year of lags.
trendsplit(gdp, method = "regression", horizon = 4, lags = 2)
# The weight the data choose, and the trend's 90 % band.
chosen <- trendsplit(gdp, lambda = "reml")
chosen
head(confint(chosen, level = 0.9), 3)
plot(chosen, level = 0.9)

# Monthly series: the weight from their frequency, 129600.
monthly <- ts(315 + 3 * sin(1:48 / 2) + 1:48 / 10, start = 1959, frequency = 12)
window(trend(monthly), end = c(1959, 6))

# Several series at once: each column of an mts or a data frame.
both <- ts(cbind(a = cumsum(1:30), b = 30:1), start = 2000, frequency = 4)
residuals(trendsplit(both, lambda = 100))[1:3, ]
trendsplit(data.frame(up = (1:12)^2, down = 12:1), cutoff_period = 8)$trend

# A quarter never published: the trend runs through it.
gappy <- gdp
gappy[7] <- NA
window(trendsplit(gappy, gaps = "fill")$cycle, end = c(1960, 4))
}
