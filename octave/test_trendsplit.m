% Tests of the trendsplit MEX function, run by Octave's test function:
%   test ('test_trendsplit')
% TRENDSPLIT_REFERENCE names the file of cases with the C library's own
% results (tests/bindings/reference_values.c writes it).
function test_trendsplit ()
end

%!function same = same_bits (a, b)
%!  same = isequal (size (a), size (b)) && isequal (typecast (a(:), 'uint64'), typecast (b(:), 'uint64'));
%!endfunction

%!function y = gdp ()
%!  y = dlmread (fullfile (getenv ('TRENDSPLIT_DATA_DIR'), 'us-real-gdp-quarterly.csv'), ',', 1, 1);
%!endfunction

%!test
%! % Every case of the C build, bit for bit, two-sided and one-sided.
%! file = fopen (getenv ('TRENDSPLIT_REFERENCE'), 'r', 'ieee-le');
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
%! % The weight three ways, from the rules every front end applies.
%! y = gdp ();
%! assert (same_bits (trendsplit (y, [], 'Frequency', 4), trendsplit (y, 1600)));
%! assert (same_bits (trendsplit (y, [], 'Frequency', 12), trendsplit (y, 129600)));
%! assert (same_bits (trendsplit (y, [], 'CutoffPeriod', 40), trendsplit (y, 1649.3272094319982)));
%! assert (same_bits (trendsplit (y), trendsplit (y, 1600)));

%!test
%! % Log: the trend in y's units, the cycle in log points.
%! y = gdp ();
%! l = trendsplit (log (y));
%! [t, c] = trendsplit (y, 1600, 'Log', true);
%! assert (same_bits (t, exp (l)) && same_bits (c, (log (y) - l) * 100));

%!test
%! % The version of the library the function is built from.
%! assert (ischar (trendsplit ('version')) && ~isempty (regexp (trendsplit ('version'), '^\d+\.\d+\.\d+$')));

%!error <y has 5 observations; at least 6 are needed> trendsplit ([1 2 3 4 5])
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
