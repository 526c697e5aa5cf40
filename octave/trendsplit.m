% TRENDSPLIT  Split time series into a smooth trend and a cycle.
%
%   [TREND, CYCLE] = TRENDSPLIT (Y) splits the equally spaced series Y into
%   its trend, the solution of (I + LAMBDA * D'D) TREND = Y with D the
%   second-difference matrix (the penalised second-difference trend filter),
%   and its cycle, Y - TREND, with LAMBDA = 1600, the usual weight for
%   quarterly data.
%
%   [TREND, CYCLE] = TRENDSPLIT (Y, LAMBDA) uses the smoothing weight LAMBDA,
%   a finite number from 0 to 1e15: the larger, the smoother the trend
%   (6.25 is usual for annual data, 129600 for monthly).
%
%   Options, as name and value pairs after LAMBDA (give [] for LAMBDA to
%   choose the weight another way; one way only):
%     'Frequency', N      N observations per year: LAMBDA = 1600 * (N/4)^4
%     'CutoffPeriod', P   the period, in observations, split half and half
%                         between trend and cycle:
%                         LAMBDA = 1 / (4 * (1 - cos(2*pi/P))^2)
%     'OneSided', true    the one-sided (real-time) trend: at each date the
%                         trend of the observations up to that date alone;
%                         the first five dates of a span are NaN
%     'Log', true         split log(Y) (values above 0): TREND in Y's units,
%                         CYCLE in log points, 100 * (log (Y) - log (TREND))
%
%   V = TRENDSPLIT ('version') is the version of the trendsplit library the
%   function is built from.
%
%   Y is a vector (the results keep its orientation) or a matrix whose
%   columns are series. Y is converted to double when it is single, an
%   integer class or logical. Leading and trailing NaN are not data: each
%   series is filtered over its own span and the NaN stay NaN. The results
%   are, bit for bit, those of the trendsplit C library.
%
%   Errors, with their identifiers:
%     trendsplit:tooShort     a series with fewer than 6 observations
%     trendsplit:notFinite    a NaN or Inf inside a series' span
%     trendsplit:notPositive  with 'Log', a value of 0 or less
%     trendsplit:badWeight    a weight out of range, or chosen two ways
%     trendsplit:badInput     complex, sparse or non-numeric Y
%     trendsplit:badOption    an unknown option or a bad option value
%     trendsplit:singular     a weight that makes the system singular
%
%   Example:
%     gdp = dlmread ('data/us-real-gdp-quarterly.csv', ',', 1, 1);
%     [trend, cycle] = trendsplit (gdp, 1600);
%
%   This file holds the help text; the function is the MEX file
%   trendsplit.mex built from octave/trendsplit_mex.cpp.
function varargout = trendsplit (varargin)
  error ('trendsplit:notBuilt', ...
         'trendsplit.mex is not built: run bash octave/build.sh and add its folder to the path');
end
