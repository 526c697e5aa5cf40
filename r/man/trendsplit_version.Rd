\name{trendsplit_version}
\alias{trendsplit_version}
\title{The Version of the trendsplit Library}
\description{
The version of the trendsplit C library that the package compiles and
calls, as the library itself reports it. It is the package's own version.
}
\usage{
trendsplit_version()
}
\value{
A character string such as \code{"1.1.0"}.
}
\examples{
trendsplit_version()
}
