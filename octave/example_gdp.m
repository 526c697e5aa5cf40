% The quarterly US real GDP series split into trend and cycle, printed and
% drawn with Octave's plot to a PNG file.
%   octave --no-gui --quiet octave/example_gdp.m OUTPUT.png   (trendsplit.mex on the path)
arguments = argv ();
output = 'build/octave/us-real-gdp-split.png';
if ! isempty (arguments)
  output = arguments{end};
end
data = dlmread ('data/us-real-gdp-quarterly.csv', ',', 1, 1);
[trend, cycle] = trendsplit (data, 1600);
printf ('%10s %12s %12s\n', 'real_gdp', 'trend', 'cycle');
printf ('%10.1f %12.1f %12.1f\n', [data(1:3), trend(1:3), cycle(1:3)]');

% Without a display, the gnuplot toolkit draws into files.
if ! any (strcmp (available_graphics_toolkits (), 'qt')) || isempty (getenv ('DISPLAY'))
  warning ('off', 'Octave:gnuplot-graphics');
  graphics_toolkit ('gnuplot');
end
years = 1959 + (0:numel (data) - 1)' / 4;
figure ('visible', 'off');
subplot (2, 1, 1);
plot (years, data, years, trend, 'linewidth', 2);
legend ('real GDP', 'trend (\lambda = 1600)', 'location', 'northwest');
subplot (2, 1, 2);
plot (years, cycle, years, 0 * years, 'k--');
legend ('cycle', 'location', 'southwest');
print ('-dpng', '-r100', output);
printf ('Wrote %s\n', output);
