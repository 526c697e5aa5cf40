% The quarterly US real GDP series split into trend and cycle, printed and
% drawn with Octave's plot to a PNG file.
%   octave --no-gui --quiet --no-history octave/example_gdp.m OUTPUT.png   (trendsplit.mex on the path)
arguments = argv ();
output = 'build/octave/us-real-gdp-split.png';
if ! isempty (arguments)
  output = arguments{end};
end
% The quarters (1959Q1, ...) as decimal years, and the values.
file = fopen ('data/us-real-gdp-quarterly.csv');
fgetl (file);
columns = textscan (file, '%s %f', 'Delimiter', ',');
fclose (file);
quarters = char (columns{1});
years = str2num (quarters(:, 1:4)) + (str2num (quarters(:, 6)) - 1) / 4;
gdp = columns{2};
[trend, cycle] = trendsplit (gdp, 'Frequency', 4, 'Log', true);
printf ('%8s %10s %12s %12s\n', 'quarter', 'real_gdp', 'trend', 'cycle');
for k = 1:3
  printf ('%8s %10.1f %12.1f %12.2f\n', quarters(k, :), gdp(k), trend(k), cycle(k));
end

% Without a display, the gnuplot toolkit draws into files.
if ! any (strcmp (available_graphics_toolkits (), 'qt')) || isempty (getenv ('DISPLAY'))
  warning ('off', 'Octave:gnuplot-graphics');
  graphics_toolkit ('gnuplot');
end
figure ('visible', 'off', 'position', [0 0 900 600]);
subplot (2, 1, 1);
plot (years, gdp, years, trend, 'linewidth', 2);
xlim ([years(1) years(end)]);
title (sprintf ('US real GDP, %s to %s: trend of the logarithm, \\lambda = 1600', ...
                strtrim (quarters(1, :)), strtrim (quarters(end, :))));
ylabel ('billions of chained 2005 dollars');
legend ('real GDP', 'trend', 'location', 'northwest');
subplot (2, 1, 2);
plot (years, cycle, years, 0 * years, 'k--');
xlim ([years(1) years(end)]);
title ('cycle');
xlabel ('year');
ylabel ('log points, 100 (ln y - ln trend)');
print ('-dpng', '-r100', output);
printf ('Wrote %s\n', output);
