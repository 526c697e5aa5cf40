% The MEX function against what an Octave user writes: a sparse solve of
% (I + lambda D'D) tau = y with spdiags and \. Median of repeated calls.
%   cd build/octave && octave --no-gui --quiet --no-history ../../bench/octave_speed.m   (see the README)
lambda = 1600;
sizes = [1e3 1e4 1e5 1e6];
printf ("| n | trendsplit (MEX) | sparse spdiags + \\ | sparse ÷ MEX |\n|---:|---:|---:|---:|\n");
for n = sizes
  y = cumsum (randn (n, 1)) + 100;
  repeats = max (5, round (2e6 / n));
  times = zeros (repeats, 2);
  for r = 1:repeats
    tic; t = trendsplit (y, lambda); times(r, 1) = toc;
    tic;
    D = spdiags (repmat ([1 -2 1], n - 2, 1), [0 1 2], n - 2, n);
    s = (speye (n) + lambda * (D' * D)) \ y;
    times(r, 2) = toc;
  end
  m = median (times);
  printf ("| %d | %.3f ms | %.3f ms | %.1fx |\n", n, 1e3 * m(1), 1e3 * m(2), m(2) / m(1));
end
