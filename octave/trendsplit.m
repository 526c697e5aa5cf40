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
%   [TREND, CYCLE] = TRENDSPLIT (Y, NAME, VALUE, ...) and
%   TRENDSPLIT (Y, LAMBDA, NAME, VALUE, ...) take options as name and value
%   pairs, their names in any case or an unambiguous start of one ('freq').
%   The weight is chosen one way only: LAMBDA (or 'Lambda', LAMBDA),
%   'Frequency' or 'CutoffPeriod' (LAMBDA may also be []):
%     'Frequency', N      N observations per year: LAMBDA = 1600 * (N/4)^4
%     'CutoffPeriod', P   the period, in observations, split half and half
%                         between trend and cycle:
%                         LAMBDA = 1 / (4 * (1 - cos(2*pi/P))^2)
%     'OneSided', true    (or 1) the one-sided (real-time) trend: at each date the
%                         trend of the observations up to that date alone;
%                         the first five dates of a span are NaN
%     'Gaps', 'fill'      a NaN between a series' values is a missing date:
%                         the trend runs through it, solving
%                         (W + LAMBDA * D'D) TREND = W * Y with weight 0
%                         there, and CYCLE is NaN there ('refuse', the
%                         default: an error)
%     'Log', true         (or 1) split log(Y) (values above 0): TREND in Y's units,
%                         CYCLE in log points, 100 * (log (Y) - log (TREND))
%     'Bands', LEVEL      the level of the bands below (default 0.9; above
%                         0, at most 0.999999)
%     'Method', 'regression'
%                         the regression filter instead of the smoother: the
%                         trend at date t+H is the least-squares forecast of
%                         Y(t+H) from a constant and Y(t), ..., Y(t-P+1),
%                         fitted over every date where all terms exist; the
%                         cycle is the forecast's error; the first H+P-1
%                         dates are NaN. With 'OneSided' each date's
%                         forecast is fitted on the data up to it; with
%                         'Gaps', 'fill' a missing value drops every row
%                         that uses it. Its settings:
%     'Horizon', H        a whole number from 1 (default 8, two years of
%                         quarters)
%     'Lags', P           a whole number from 0 (default 4; 0 gives the
%                         H-period change, no regression)
%     'Boost', M          the smoother iterated on its own cycle M times
%                         (1: the plain smoother), or 'bic' or 'adf': until
%                         the information criterion is least or a unit-root
%                         test finds the cycle stationary ('Boost_level',
%                         0.01, 0.05 or 0.1; 'Max_iterations', 100)
%     'Method', 'band-pass'
%                         the band-pass filters: the cycle between two periods,
%                         'Periods', [6 32]; 'Variant', 'full-sample' (the
%                         default), 'fixed', 'fixed-random-walk' or
%                         'stationary'; 'Leads', K for the fixed ones.
%                         [TREND, CYCLE, IRREGULAR] = TRENDSPLIT (...) also
%                         gives the periods shorter than the band, when it
%                         starts above 2: TREND + CYCLE + IRREGULAR = Y
%   The settings of a method are checked by the library, in its words.
%
%   LAMBDA 'gcv' or 'reml' (any case) gives each series its own weight, the
%   one that minimises generalised cross-validation or the restricted
%   likelihood of the method's state-space form (Y = TREND + white noise,
%   the trend's second differences white noise of variance SIGMA^2 /
%   LAMBDA), by the library's fixed search over 2^-4 .. 2^44, followed past
%   either end while the criterion falls (to 2^-24 or 2^48, where the
%   warning trendsplit:searchLimit says the limit is reached), the same
%   bits everywhere.
%
%   [TREND, CYCLE, LOWER, UPPER, LAMBDAS] = TRENDSPLIT (...) also gives the
%   pointwise bands of the trend, TREND -+ Z * SIGMA * SQRT (V) with V the
%   diagonal of (I + LAMBDA * D'D)^-1 (of each prefix's for the one-sided
%   trend), Z the normal quantile at (1 + LEVEL) / 2 and SIGMA^2 its
%   restricted-likelihood estimate, and the weight of each series (a row).
%   The bands are not taken with 'Log'.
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
%     trendsplit:gaps         with 'Gaps', 'fill': LAMBDA 0, or 'OneSided' 
%     trendsplit:tooFewRows   the regression filter has fewer rows than P + 2
%     trendsplit:collinear    the regression filter's lags are collinear
%
%   Example:
%     gdp = dlmread ('data/us-real-gdp-quarterly.csv', ',', 1, 1);
%     [trend, cycle] = trendsplit (gdp, 'Frequency', 4);
%
%   This file holds the help text and the tests (test trendsplit runs
%   them); the function is the MEX file trendsplit.mex built from
%   octave/trendsplit_mex.cpp. TRENDSPLIT_REFERENCE names the file of the C
%   library's own results that the first test compares with.
function varargout = trendsplit (varargin)
  error ('trendsplit:notBuilt', ...
         'trendsplit.mex is not built: run bash octave/build.sh and add its folder to the path');
end

%!function same = same_bits (a, b)
%!  same = isequal (size (a), size (b)) && isequal (typecast (a(:), 'uint64'), typecast (b(:), 'uint64'));
%!endfunction

%!function y = gdp ()
%!  % The source tree's data folder: named by TRENDSPLIT_DATA_DIR, or beside
%!  % this file's folder (octave/ in the tree, build/octave once built).
%!  here = fileparts (which ('trendsplit.m'));
%!  folders = {getenv('TRENDSPLIT_DATA_DIR'), fullfile(here, '..', 'data'), fullfile(here, '..', '..', 'data')};
%!  for k = 1:numel (folders)
%!    file = fullfile (folders{k}, 'us-real-gdp-quarterly.csv');
%!    if (! isempty (folders{k}) && exist (file, 'file'))
%!      y = dlmread (file, ',', 1, 1);
%!      return;
%!    end
%!  end
%!  error ('trendsplit:noData', ['these tests read data/us-real-gdp-quarterly.csv of the source tree: ' ...
%!         'set TRENDSPLIT_DATA_DIR to its data folder']);
%!endfunction

%!testif ; ! isempty (getenv ('TRENDSPLIT_REFERENCE'))
%! % Every case of the C build, bit for bit, two-sided and one-sided: the
%! % file of its results that tests/bindings/reference.sh writes, named by
%! % TRENDSPLIT_REFERENCE (the test command sets it; without it this block
%! % is skipped).
%! file = fopen (getenv ('TRENDSPLIT_REFERENCE'), 'r', 'ieee-le');
%! assert (file >= 0, 'TRENDSPLIT_REFERENCE names no file of the C library''s results');
%! cases = fread (file, 1, 'double');
%! compared = 0;
%! for k = 1:cases
%!   head = fread (file, 3, 'double');
%!   n = head(1);
%!   y = fread (file, n, 'double');
%!   expected = fread (file, n, 'double');
%!   got = trendsplit (y, head(2), 'OneSided', head(3) ~= 0);
%!   assert (same_bits (got, expected), sprintf ('case %d (n = %d, lambda = %g)', k, n, head(2)));
%!   compared = compared + 1;
%! end
%! fclose (file);
%! assert (compared >= 300);

%!test
%! % The cycle is y minus the trend in binary64; a row keeps its orientation.
%! y = gdp ();
%! [t, c] = trendsplit (y);
%! assert (same_bits (c, y - t));
%! [tr, cr] = trendsplit (y');
%! assert (same_bits (tr, t') && same_bits (cr, c'));

%!test
%! % A matrix: each column alone; leading and trailing NaN stay NaN.
%! y = gdp ();
%! m = [y, y / 2, flipud(y)];
%! m(1:7, 2) = NaN;
%! m(end-4:end, 3) = NaN;
%! t = trendsplit (m, 1600);
%! assert (same_bits (t(:, 1), trendsplit (y, 1600)));
%! assert (all (isnan (t(1:7, 2))) && same_bits (t(8:end, 2), trendsplit (y(8:end) / 2, 1600)));
%! assert (all (isnan (t(end-4:end, 3))));

%!test
%! % single, integer and logical input are converted to double.
%! y = round (gdp ());
%! assert (same_bits (trendsplit (int32 (y)), trendsplit (y)));
%! assert (same_bits (trendsplit (single (y)), trendsplit (double (single (y)))));
%! assert (same_bits (trendsplit (y > 5000, 6.25), trendsplit (double (y > 5000), 6.25)));

%!test
%! % The weight three ways, from the rules every front end applies; lambda
%! % may be left out before the options, whose names match in any case.
%! y = gdp ();
%! assert (same_bits (trendsplit (y, 'Frequency', 4), trendsplit (y, 1600)));
%! assert (same_bits (trendsplit (y, 'frequency', 4), trendsplit (y, 1600)));
%! assert (same_bits (trendsplit (y, 'CUTOFFPERIOD', 40, 'onesided', 1), trendsplit (y, [], 'CutoffPeriod', 40, 'OneSided', true)));
%! assert (same_bits (trendsplit (y, [], 'Frequency', 4), trendsplit (y, 1600)));
%! assert (same_bits (trendsplit (y, [], 'Frequency', 12), trendsplit (y, 129600)));
%! assert (same_bits (trendsplit (y, [], 'CutoffPeriod', 40), trendsplit (y, 1649.3272094319982)));
%! assert (same_bits (trendsplit (y), trendsplit (y, 1600)));

%!test
%! % Log: the trend in y's units, the cycle in log points; the library's own
%! % logarithm and exponential, within two units in the last place of
%! % Octave's (their bits are the conformance table's).
%! y = gdp ();
%! l = trendsplit (log (y));
%! [t, c] = trendsplit (y, 1600, 'Log', true);
%! assert (t, exp (l), -1e-14);
%! assert (c, (log (y) - l) * 100, 1e-11);

%!test
%! % The version of the library the function is built from.
%! assert (ischar (trendsplit ('version')) && ~isempty (regexp (trendsplit ('version'), '^\d+\.\d+\.\d+$')));

%!error <y has 5 observations; at least 6 are needed> trendsplit ([1 2 3 4 5])
%!error <y has 0 observations; at least 6 are needed> trendsplit ([])
%!error <y has 0 observations; at least 6 are needed> trendsplit (zeros (0, 3))
%!error <y has 0 observations; at least 6 are needed> trendsplit (zeros (1, 0))
%!error <column 1 has 3 observations; at least 6 are needed \(each column of y is a series\)> trendsplit (rand (3, 4))
%!error <column 2 at position 3: 0 is not above 0; the logarithm needs values above 0> trendsplit ([1:8; 1 2 0 4:8]', 1600, 'Log', true)
%!error <OneSided must be true or false \(or 1 or 0\)> trendsplit (1:8, 'OneSided', NaN)
%!error <lambda must be a real number, got a 1x2 double array> trendsplit (1:8, [1 2])
%!error <got a 2x4x2 double array> trendsplit (ones (2, 4, 2))
%!error <Frequency: expected a whole number of observations per year from 1 to 3556, got 4.5> trendsplit (1:8, 'Frequency', 4.5)
%!error <usage: \[trend, cycle, lower, upper, lambda\] = trendsplit \(y, lambda, 'OneSided', tf, 'Log', tf, 'Gaps', 'fill', 'Bands', level\)> trendsplit ()
%!error id=trendsplit:tooShort trendsplit ([NaN 1 2 3 4 5 NaN])
%!error id=trendsplit:notFinite trendsplit ([1 2 3 NaN 5 6 7 8])
%!error <column 2 has Inf at position 3> trendsplit ([1:8; 1 2 Inf 4:8]')
%!error id=trendsplit:notPositive trendsplit ([1 2 -3 4 5 6 7], 1600, 'Log', true)
%!error <is negative; the weight must be a finite number from 0 to 1e15> trendsplit (1:8, -1)
%!error <is above 1e15> trendsplit (1:8, 2e15)
%!error <is not a number> trendsplit (1:8, NaN)
%!error <not lambda and Frequency> trendsplit (1:8, 1600, 'Frequency', 4)
%!error <Frequency: expected a whole number of observations per year from 1 to 3556> trendsplit (1:8, [], 'Frequency', 0)
%!error <CutoffPeriod: expected a finite period of at least 2 observations> trendsplit (1:8, [], 'CutoffPeriod', 1)
%!error id=trendsplit:badInput trendsplit (complex (1:8, 1))
%!error id=trendsplit:badInput trendsplit (sparse (1:8))
%!error id=trendsplit:badInput trendsplit ('abcdefgh')
%!error id=trendsplit:badOption trendsplit (1:8, 1600, 'Sideways', true)
%!error <Gaps must be "refuse" or "fill"> trendsplit (1:8, 'Gaps', 'interpolate')
%!error <y is missing at position 4, and a weight of 0 leaves its trend there undetermined> trendsplit ([1 2 3 NaN 5 6 7 8], 0, 'Gaps', 'fill')
%!error <inside its values \(only leading and trailing missing values are not data\); 'Gaps', 'fill' fills them as missing dates> trendsplit ([1 2 3 NaN 5 6 7 8])
%!error <unknown option 'Sideways': Lambda, OneSided, Log, Frequency, CutoffPeriod, Gaps or Bands> trendsplit (1:8, 1600, 'Sideways')
%!error <unknown option 'Sideways'> trendsplit (1:8, 1600, 'Sideways', true)
%!error <options come in pairs: a name, then its value; Log has no value> trendsplit (1:8, 1600, 'Log')
%!error <option 'l' is ambiguous: Lambda or Log> trendsplit (1:8, 'l', 1)
%!error <give lambda once> trendsplit (1:8, 1600, 'Lambda', 1600)

%!test
%! % Names as MATLAB's parsers take them: 'Lambda' as a pair, any case, an
%! % unambiguous start; the gaps option's value in any case.
%! y = gdp ();
%! assert (same_bits (trendsplit (y, 'Lambda', 6.25), trendsplit (y, 6.25)));
%! assert (same_bits (trendsplit (y, 'freq', 12), trendsplit (y, 'Frequency', 12)));
%! assert (same_bits (trendsplit (y, 6.25, 'ONESIDED', true), trendsplit (y, 6.25, 'OneSided', 1)));
%! assert (same_bits (trendsplit (y, 'cut', 40, 'lo', true), trendsplit (y, 'CutoffPeriod', 40, 'Log', true)));
%! y(20) = NaN;
%! assert (same_bits (trendsplit (y, 'Gaps', 'Fill'), trendsplit (y, 'Gaps', 'fill')));

%!test
%! % Gaps: the trend through a missing date, the cycle NaN there; without a
%! % gap the same bits as without the option.
%! y = gdp ();
%! assert (same_bits (trendsplit (y, 'Gaps', 'fill'), trendsplit (y)));
%! y(20) = NaN;
%! [t, c] = trendsplit (y, 'gaps', 'fill');
%! assert (all (isfinite (t)) && isnan (c(20)) && sum (isnan (c)) == 1);

%!test
%! % The weight the data choose: the split with that weight, bit for bit;
%! % each column its own.
%! y = gdp ();
%! [t, c, lo, up, lam] = trendsplit (y, 'gcv');
%! [t2, c2] = trendsplit (y, lam);
%! assert (same_bits (t, t2) && same_bits (c, c2));
%! assert (lam > 0.0625 && lam < 1600);
%! [~, ~, ~, ~, both] = trendsplit ([y, cumsum(y)], 'REML');
%! assert (size (both), [1, 2]);
%! [~, ~, ~, ~, alone] = trendsplit (cumsum (y), 'reml');
%! assert (both(2), alone);

%!warning <y: the weight the data choose, 5.9604644775390625e-08, is at the search's limit>
%! [~, ~, ~, ~, lam] = trendsplit (((0:29) .^ 2)', 'reml');
%! assert (lam, 2 ^ -24);

%!test
%! % A matrix's bands under the weight from the data: each column's those of
%! % the column alone, under its own weight.
%! y = gdp ();
%! m = [y, cumsum(y)];
%! for criterion = {'gcv', 'reml'}
%!   [~, ~, lo, up, lam] = trendsplit (m, criterion{1}, 'Bands', 0.8);
%!   assert (lam(1) != lam(2));
%!   for k = 1:2
%!     [~, ~, lo1, up1] = trendsplit (m(:, k), criterion{1}, 'Bands', 0.8);
%!     assert (same_bits (lo(:, k), lo1) && same_bits (up(:, k), up1), sprintf ('%s, column %d', criterion{1}, k));
%!   end
%! end

%!test
%! % The bands: trend -+ z sigma sqrt (diag (inv (I + lambda D'D))) of a
%! % dense solve.
%! y = cumsum (sin (1:40)') + (1:40)' / 4;
%! lambda = 40; n = numel (y);
%! d = diff (eye (n), 2);
%! a = inv (eye (n) + lambda * (d' * d));
%! tau = a * y;
%! sigma2 = (sum ((y - tau) .^ 2) + lambda * sum ((d * tau) .^ 2)) / (n - 2);
%! half = 1.6448536269514729 * sqrt (sigma2 * diag (a));
%! [t, ~, lo, up] = trendsplit (y, lambda, 'Bands', 0.9);
%! assert (lo, tau - half, 1e-9);
%! assert (up, tau + half, 1e-9);
%! [~, ~, lo] = trendsplit (y, lambda, 'OneSided', true);
%! assert (all (isnan (lo(1:5))) && all (isfinite (lo(6:end))));

%!error <Bands must be above 0 and at most 0.999999; got 5> trendsplit ((1:20)', 10, 'Bands', 5)
%!test
%! % The regression filter: quarterly defaults (8 and 4), the first 11 dates
%! % empty, trend + cycle = y, and the fit against the least squares of \.
%! y = 5000 + cumsum (4 + sin ((1:80)' * 0.7) + 0.1 * (1:80)' .^ 0.5);
%! [t, c] = trendsplit (y, 'Method', 'regression');
%! [t2, c2] = trendsplit (y, 'method', 'Regression', 'horizon', 8, 'LAGS', 4);
%! assert (same_bits (t, t2) && same_bits (c, c2));
%! assert (all (isnan (t(1:11))) && ~any (isnan (t(12:end))));
%! assert (t(12:end) + c(12:end), y(12:end), 1e-9);
%! rows = (12:80)';
%! x = [ones(numel (rows), 1), y(rows - 8), y(rows - 9), y(rows - 10), y(rows - 11)];
%! assert (t(rows), x * (x \ y(rows)), 1e-8 * max (abs (y)));
%!error <horizon must be a whole number from 1 to 100000; got 0> trendsplit ((1:40)', 'Method', 'regression', 'Horizon', 0)
%!error <horizon is a setting of the regression filter, not of the smoother> trendsplit ((1:40)', 'Horizon', 8)
%!error <unknown option 'Horizn'> trendsplit ((1:40)', 1600, 'Horizn', 8)
%!error <lags are collinear> trendsplit ((1:40)', 'Method', 'regression', 'Horizon', 2, 'Lags', 2)
%!error <needs at least 6 regression rows> trendsplit ((1:16)' .^ 1.5, 'Method', 'regression')
%!error <bands and weights are the smoother's> [t, c, l] = trendsplit ((1:40)' .^ 1.5, 'Method', 'regression')
%!test
%! % The band-pass filters' three parts add up to the series; a band from 2 has no irregular.
%! y = 100 * log (2700 + cumsum (20 + 15 * sin ((1:80)' / 2)));
%! [t, c, r] = trendsplit (y, 'Method', 'band-pass', 'Periods', [6 32]);
%! assert (t + c + r, y, 1e-12 * max (abs (y)));
%! [t2, c2] = trendsplit (y, 'Method', 'band-pass', 'Periods', [6 32]);
%! assert (isequal (t2, t) && isequal (c2, c));
%! [~, ~, fixed] = trendsplit (y, 'Method', 'band-pass', 'Variant', 'fixed', 'Leads', 4);
%! assert (all (isnan (fixed([1:4, end-3:end]))) && ~any (isnan (fixed(5:end-4))));
%!error <the band-pass filters give the trend, the cycle and the irregular>
%! [t, c, r, l] = trendsplit ((1:40)' .^ 1.5, 'Method', 'band-pass');
%!error <by another method trendsplit gives the trend and the cycle>
%! [t, c, r] = trendsplit ((1:40)' .^ 1.5, 'Method', 'band-pass', 'Periods', [2 32]);
%!test
%! % The iterated smoother: one pass is the plain smoother, three the dense iteration.
%! y = 100 * log (gdp ());
%! assert (same_bits (trendsplit (y, 'Boost', 1), trendsplit (y)));
%! n = numel (y);
%! d = diff (eye (n), 2);
%! s = inv (eye (n) + 1600 * (d' * d));
%! c = y;
%! for m = 1:3
%!   c = c - s * c;
%! end
%! [t, c3] = trendsplit (y, 'Boost', 3);
%! assert (c3, c, 1e-10 * max (abs (y)));
%!error <boost is not taken with one_sided> trendsplit ((1:40)' .^ 1.5, 'Boost', 2, 'OneSided', true)
%!error <Bands must be above 0 and at most 0.999999; got NaN> [t, c] = trendsplit ((1:20)', 10, 'Bands', NaN)
%!error <Bands must be above 0 and at most 0.999999; got 0> [t, c] = trendsplit ((1:20)', 'Bands', 0)
%!error <Bands must be above 0 and at most 0.999999; got 1>
%! [~, ~, lo] = trendsplit ((1:20)', 10, 'Bands', 1);
%!error <not with 'Log'>
%! [~, ~, lo] = trendsplit ((1:20)', 10, 'Log', true);
%!error <choose the weight one way: lambda, Frequency or CutoffPeriod, not lambda and Frequency>
%! trendsplit ((1:20)', 'gcv', 'Frequency', 4);

