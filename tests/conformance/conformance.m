% The conformance table (cases.tsv) run by the Octave/MATLAB function: every
% case must give the expected trend, bit for bit, or the expected refusal.
%   octave --eval 'conformance' with this folder and the MEX file on the
%   path; TRENDSPLIT_DATA_DIR names the data folder.
function conformance ()
  here = fileparts (mfilename ('fullpath'));
  text = fileread (fullfile (here, 'cases.tsv'));
  lines = strsplit (text, "\n");
  lines = lines(~cellfun (@isempty, lines) & ~strncmp (lines, '#', 1));
  lines = lines(2:end);
  names = struct ('weight', '', 'frequency', 'Frequency', 'cutoff', 'CutoffPeriod', 'one_sided', 'OneSided', ...
                  'log', 'Log', 'gaps', 'Gaps');
  passed = 0;
  failed = 0;
  for k = 1:numel (lines)
    fields = strsplit (lines{k}, "\t", 'CollapseDelimiters', false);
    if (numel (fields) < 5 || ~(strcmp (fields{4}, 'all') || any (strcmp (strsplit (fields{4}, ','), 'octave'))))
      continue;
    end
    lambda = [];
    options = {};
    level = [];
    pairs = strsplit (strtrim (fields{3}), ' ');
    for p = 1:numel (pairs)
      if (isempty (pairs{p}))
        continue;
      end
      at = strfind (pairs{p}, '=');
      name = pairs{p}(1:at - 1);
      value = typed (pairs{p}(at + 1:end));
      if (strcmp (name, 'weight'))
        lambda = value;
      elseif (strcmp (name, 'level'))
        level = value;
      elseif (isfield (names, name))
        options(end + 1:end + 2) = {names.(name), value};
      else
        % A method's setting, by the library's name with a capital, as
        % MATLAB's name-value pairs are written.
        options(end + 1:end + 2) = {[upper(name(1)) name(2:end)], value};
      end
    end
    expect = fields{5};
    try
      if (isempty (level))
        got = trendsplit (series (fields{2}), lambda, options{:});
      else
        % The lower edge of the trend's band.
        [~, ~, got] = trendsplit (series (fields{2}), lambda, options{:}, 'Bands', level);
      end
      ok = strncmp (expect, 'trend ', 6) && strcmp (digest (got), expect(7:end));
      outcome = digest (got);
    catch failure
      words = strrep (regexprep (expect, '^refuse [a-z_]+ ', ''), '<fill>', '''Gaps'', ''fill''');
      ok = strncmp (expect, 'refuse ', 7) && ~isempty (strfind (failure.message, words));
      outcome = failure.message;
    end
    if (ok)
      passed = passed + 1;
    else
      failed = failed + 1;
      printf ('conformance: %s: expected %s, got %s\n', fields{1}, expect, outcome);
    end
  end
  printf ('%d passed, %d failed\n', passed, failed);
  if (failed > 0)
    error ('conformance:failed', '%d conformance cases failed', failed);
  end
end

% An option's value as its type: logical, int32, double or char.
function value = typed (text)
  if (any (strcmp (text, {'true', 'false'})))
    value = strcmp (text, 'true');
  elseif (text(1) == "'")
    value = text(2:end - 1);
  elseif (any (text == ','))
    value = str2double (strsplit (text, ','));
  elseif (all (ismember (text, '+-0123456789')))
    value = int32 (str2double (text));
  else
    value = str2double (text);
  end
end

function y = series (text)
  if (strcmp (text, 'gdp'))
    y = dlmread (fullfile (getenv ('TRENDSPLIT_DATA_DIR'), 'us-real-gdp-quarterly.csv'), ',', 1, 1);
  else
    y = str2double (strsplit (text, ' '))';
  end
end

% The MD5 of little-endian binary64 values, each missing one as 0x7ff8000000000000.
function text = digest (values)
  bytes = typecast (double (values(:))', 'uint8');
  for i = find (isnan (values(:)))'
    bytes(8 * i - 7:8 * i) = uint8 ([0 0 0 0 0 0 248 127]);
  end
  text = hash ('md5', char (bytes));
end
