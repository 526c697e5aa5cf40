"""The conformance table run by the C API, the Python package and the
command-line tool; the R and Octave runners read the same table.

Each case's expected trend is first checked against an independent
reference: the library's logarithm and exponential step for step
(python/tests/library_math.py), and one trendsplit() call per series
(per prefix for the one-sided trend), with the weight from its formula.
TRENDSPLIT_CONFORMANCE_WRITE=1 writes those digests into the table instead.
"""

import ctypes
import functools
import math
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

import table

# The library's logarithm, as the Python package's tests state it.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python" / "tests"))
from library_math import exp_of as EXP, log_of as LOG  # noqa: E402

LIBRARY = os.environ["TRENDSPLIT_LIBRARY"]
COMPANION = str(Path(LIBRARY).with_name("libtrendsplit_companion.so.1"))
TOOL = os.environ.get("TRENDSPLIT_TOOL")
CASES = table.cases()


def _function(library, name, restype, *argtypes):
    function = getattr(library, name)
    function.restype, function.argtypes = restype, argtypes
    return function


_main = ctypes.CDLL(LIBRARY)
_companion = ctypes.CDLL(COMPANION)
_pointer, _u32, _i32, _double = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32, ctypes.c_double
TRENDSPLIT = _function(_main, "trendsplit", _i32, _pointer, _u32, _double, _pointer, _i32)
WEIGHTED = _function(_companion, "trendsplit_weighted", _i32, _pointer, _pointer, _u32, _double, _pointer, _i32,
                     _pointer, _pointer)



@functools.lru_cache(maxsize=None)
def c_api():
    """The companion's rules and split: (choose_weight, flag, describe, split)."""
    return (_function(_companion, "trendsplit_choose_weight", _i32, _u32, _double, _double, _double, _double,
                      ctypes.c_char_p, ctypes.POINTER(_double), _pointer, _u32),
            _function(_companion, "trendsplit_flag", _i32, _double),
            _function(_companion, "trendsplit_describe", _u32, _i32, ctypes.c_char_p, ctypes.c_char_p, _double,
                      _pointer, _u32),
            _function(_companion, "trendsplit_split", _i32, _pointer, _u32, _u32, _double, _u32, _pointer, _pointer,
                      _pointer, _pointer, _pointer, _pointer, ctypes.c_uint64))


STATUS_CLASS = {1: "too_short", 5: "not_finite", 6: "not_positive", 7: "weight", 8: "flag", 9: "undetermined",
                10: "gaps", 11: "gaps"}


def _call(values, lamb):
    values = np.ascontiguousarray(values, dtype=np.float64)
    out = np.empty_like(values)
    assert TRENDSPLIT(values.ctypes.data, len(values), lamb, out.ctypes.data, 1) == 0
    return out


def _weighted(values, lamb, weights=None):
    """The library's weighted solve, with the weights given or weight 0 at a
    NaN and 1 elsewhere."""
    weights = np.ascontiguousarray(np.where(np.isnan(values), 0.0, 1.0) if weights is None else weights)
    values = np.ascontiguousarray(values)
    out = np.empty_like(values)
    assert WEIGHTED(values.ctypes.data, weights.ctypes.data, len(values), lamb, out.ctypes.data, 1, None, None) == 0
    return out


def _chosen_weight(span, options):
    """The weight the library's search gives the span (its gaps and logarithm
    counting): the weight every front end must split with."""
    choose = _function(_companion, "trendsplit_choose_lambda", _i32, _pointer, _pointer, _u32, _u32, _i32,
                       ctypes.POINTER(_double), _pointer, _pointer, ctypes.c_uint64, _pointer)
    bits = (2 if options.get("log", False) else 0) | (4 if options.get("gaps") == "fill" else 0)
    values, lamb = np.ascontiguousarray(span), _double(0.0)
    assert choose(values.ctypes.data, None, len(values), bits, 1 if options["weight"].lower() == "gcv" else 2,
                  ctypes.byref(lamb), None, None, 0, None) == 0
    return lamb.value


def _lower_band(span, lamb, options):
    """The lower edge of the band of the span's trend: the library's call."""
    bands = _function(_companion, "trendsplit_bands", _i32, _pointer, _pointer, _u32, _double, _u32, _double,
                      _pointer, _pointer, _pointer, ctypes.c_uint64, _pointer)
    bits = (1 if options.get("one_sided", False) else 0) | (4 if options.get("gaps") == "fill" else 0)
    values = np.ascontiguousarray(span)
    lower, upper = np.empty(len(values)), np.empty(len(values))
    assert bands(values.ctypes.data, None, len(values), lamb, bits, float(options["level"]), lower.ctypes.data,
                 upper.ctypes.data, None, 0, None) == 0
    return lower


def reference_trend(case):
    """The trend by the formulas and one library call per series or prefix
    (the weighted solve where the series has gaps)."""
    y, options = case.y, case.options
    valued = np.flatnonzero(~np.isnan(y))
    first, end = valued[0], valued[-1] + 1
    span = y[first:end]
    logged = bool(options.get("log", False))
    source = np.array([LOG(v) if not np.isnan(v) else np.nan for v in span]) if logged else span
    if isinstance(options.get("weight"), str) and options["weight"].lower() in ("gcv", "reml"):
        lamb = _chosen_weight(span, options)
    else:
        lamb = table.reference_weight(options, case.per_year)
    if "level" in options:
        part = _lower_band(span, lamb, options)
    elif "weights" in options:
        part = _weighted(source, lamb, options["weights"][first:end])
    elif np.isnan(span).any():
        part = _weighted(source, lamb)
    elif options.get("one_sided", False):
        part = np.full(len(span), np.nan)
        for t in range(5, len(span)):
            part[t] = _call(source[:t + 1], lamb)[t]
    else:
        part = _call(source, lamb)
    if logged:
        part = np.array([EXP(v) for v in part])
    trend = np.full(len(y), np.nan)
    trend[first:end] = part
    return trend


# The settings a request takes beyond the front ends' own, by the library's names.
METHOD_SETTINGS = ("method", "horizon", "lags", "boost", "boost_level", "periods", "variant", "leads")


def by_method(case):
    return any(name in case.options for name in METHOD_SETTINGS)


def request_parts(case):
    """(trend, cycle, irregular) by the library's request, one call on the
    case's series; irregular None when the request has two parts."""
    declare = functools.partial(_function, _companion)
    create = declare("trendsplit_request_create", _pointer)
    free = declare("trendsplit_request_free", None, _pointer)
    set_number = declare("trendsplit_request_set", _i32, _pointer, ctypes.c_char_p, _double)
    set_text = declare("trendsplit_request_set_text", _i32, _pointer, ctypes.c_char_p, ctypes.c_char_p)
    split = declare("trendsplit_request_split", _i32, _pointer, _pointer, _u32, _u32, ctypes.c_uint64, _pointer,
                    _pointer, _pointer, _pointer, _pointer, _pointer, _pointer, ctypes.c_uint64, _pointer)
    parts = declare("trendsplit_request_parts", _u32, _pointer)
    request = create()
    try:
        assert set_number(request, b"per_year", float(case.per_year)) == 0
        if "boost" in case.options:
            assert set_number(request, b"lambda", table.reference_weight(case.options, case.per_year)) == 0
        for name, value in case.options.items():
            name = {"weight": "lambda"}.get(name, name)
            if isinstance(value, np.ndarray):  # a list of numbers, as the library reads it
                value = table.Text(",".join(repr(float(v)) for v in value))
            status = set_text(request, name.encode(), value.encode()) if isinstance(value, str) else \
                set_number(request, name.encode(), float(value))
            assert status == 0, name
        y = np.ascontiguousarray(case.y)
        trend, cycle, irregular = np.empty(len(y)), np.empty(len(y)), np.empty(len(y))
        spans = np.empty(2, np.uint32)
        assert split(request, y.ctypes.data, len(y), 1, 0, trend.ctypes.data, cycle.ctypes.data,
                     irregular.ctypes.data, None, spans[:1].ctypes.data, spans[1:].ctypes.data, None, 0, None) == 0
        return trend, cycle, irregular if parts(request) == 3 else None
    finally:
        free(request)


def same_parts(got, expected, name):
    """A front end's cycle or irregular is the request's, bit for bit (None
    for none)."""
    if expected is None:
        assert got is None, name
    else:
        assert np.array_equal(np.asarray(got, dtype=float), expected, equal_nan=True), name


def exact_regression(x, horizon, lags, last):
    """The regression filter fitted in rationals on its rows dated up to
    `last` (the normal equations are exact there): the forecast of each
    such row, by date."""
    from fractions import Fraction
    valued = lambda t: not np.isnan(x[t]) and all(not np.isnan(x[t - horizon - j]) for j in range(lags))
    rows = [t for t in range(horizon + lags - 1, last + 1) if valued(t)]
    if len(rows) < lags + 2:
        return {}
    terms = [[Fraction(1)] + [Fraction(float(x[t - horizon - j])) for j in range(lags)] for t in rows]
    k = lags + 1
    a = [[sum(u[i] * u[j] for u in terms) for j in range(k)] +
         [sum(u[i] * Fraction(float(x[t])) for u, t in zip(terms, rows))] for i in range(k)]
    for c in range(k):
        for r in range(k):
            if r != c:
                factor = a[r][c] / a[c][c]
                a[r] = [u - factor * v for u, v in zip(a[r], a[c])]
    beta = [a[i][k] / a[i][i] for i in range(k)]
    return {t: sum(b * u for b, u in zip(beta, row)) for t, row in zip(rows, terms)}


def check_boosted(case, trend):
    """The iterated smoother's trend against the dense definitions
    (python/tests/test_boosted.py): m* by the dense criterion or test, the
    trend y - (I - S)^m* y, within 10^-11 of the series' scale."""
    from test_boosted import critical_value, dense_adf, dense_criterion, dense_cycles, dense_through_gaps
    o = case.options
    lamb = table.reference_weight(o, case.per_year)
    x = np.array([LOG(v) for v in case.y]) if o.get("log") else case.y
    stop = o["boost"]
    if np.isnan(x).any():
        expected, _ = dense_through_gaps(x, lamb, stop)
        assert np.max(np.abs(trend - expected)) <= 1e-11 * np.nanmax(np.abs(x)), case.name
        return
    if isinstance(stop, int):
        passes = stop
    elif stop.lower() == "bic":
        passes = int(np.argmin(dense_criterion(x, lamb, 100))) + 1
    else:
        level = o.get("boost_level", 0.05)
        cycles = dense_cycles(x, lamb, 100)
        passes = next((m for m, c in enumerate(cycles, 1) if dense_adf(c)[0] < critical_value(dense_adf(c)[1], level)),
                      100)
    expected = x - dense_cycles(x, lamb, passes)[-1]
    got = np.array([LOG(v) for v in trend]) if o.get("log") else trend
    assert np.max(np.abs(got - expected)) <= 1e-11 * np.max(np.abs(x)), case.name


def check_band_pass(case, trend):
    """The band-pass trend, y less the filter of the band 2 .. p_u, against
    the direct sum at 50 digits (python/tests/test_band_pass.py), within a
    few units in the last place of the sum of |w y|."""
    from test_band_pass import direct50
    o = case.options
    f = case.per_year or 4
    periods = tuple(o["periods"]) if "periods" in o else (max(2.0, 1.5 * f), 8.0 * f)
    variant = str(o.get("variant", "full-sample")).lower()
    leads = o.get("leads", round(3 * f))
    x = np.array([LOG(v) for v in case.y]) if o.get("log") else case.y
    got = np.array([LOG(v) if not np.isnan(v) else v for v in trend]) if o.get("log") else trend
    for t, (exact, scale) in enumerate(direct50(x, 2.0, periods[1], variant, leads)):
        if exact is None:
            assert np.isnan(got[t]), (case.name, t)
        else:
            assert abs((x[t] - got[t]) - float(exact)) <= 8 * 2.0 ** -52 * (float(scale) + abs(x[t])), (case.name, t)


def check_regression(case, trend):
    """The request's trend against the exact solve (of ln y with log),
    within 10^-12 of the series' scale (measured: a unit or two in the last
    place): two-sided from the fit on every row, one-sided at each date
    from the fit on the rows up to it; NaN exactly where no row is."""
    o = case.options
    frequency = case.per_year or 4
    horizon, lags = o.get("horizon", 2 * frequency), o.get("lags", frequency)
    x = np.array([LOG(v) if o.get("log") and not np.isnan(v) else v for v in case.y])
    if lags == 0:
        exact = {t: x[t - horizon] for t in range(horizon, len(x)) if not np.isnan(x[t])}
    elif o.get("one_sided"):
        # A date has a trend once lags + 2 rows, its own the last, are there.
        rows = [t for t in range(horizon + lags - 1, len(x)) if not np.isnan(x[t]) and
                all(not np.isnan(x[t - horizon - j]) for j in range(lags))]
        exact = {t: exact_regression(x, horizon, lags, t)[t] for t in rows[lags + 1:]}
    else:
        exact = exact_regression(x, horizon, lags, len(x) - 1)
    got = np.array([LOG(v) if o.get("log") and not np.isnan(v) else v for v in trend])
    assert sorted(exact) == np.flatnonzero(~np.isnan(got)).tolist(), case.name
    for t, value in exact.items():
        assert abs(got[t] - float(value)) <= 1e-12 * np.nanmax(np.abs(x)), (case.name, t)


def test_the_table_is_the_reference():
    """Every expected trend is the independent reference's; with
    TRENDSPLIT_CONFORMANCE_WRITE=1 the table is written from it. The
    smoother's reference is one trendsplit() call per series; another
    method's is the library's request, checked against its exact solve."""
    expected = {}
    for case in CASES:
        if case.digest is not None and by_method(case):
            trend = request_parts(case)[0]
            check = check_boosted if "boost" in case.options else \
                check_band_pass if str(case.options.get("method", "")).lower() == "band-pass" else check_regression
            check(case, trend)
            expected[case.name] = table.digest(trend)
        elif case.digest is not None:
            expected[case.name] = table.digest(reference_trend(case))
    if os.environ.get("TRENDSPLIT_CONFORMANCE_WRITE") == "1":
        lines = table.TABLE.read_text().splitlines(keepends=True)
        for k, line in enumerate(lines):
            fields = line.rstrip("\n").split("\t")
            if not line.startswith("#") and len(fields) == 5 and fields[0] in expected:
                fields[4] = "trend " + expected[fields[0]]
                lines[k] = "\t".join(fields) + "\n"
        table.TABLE.write_text("".join(lines))
    for case in table.cases():
        if case.digest is not None:
            assert case.digest == expected[case.name], case.name


# Each front end's option that fills missing dates, for <fill> in the words.
FILL = {"c": "TRENDSPLIT_GAPS", "python": 'gaps="fill"', "tool": "--gaps fill"}


def _words(case, front_end):
    return case.refusal[1].replace("<fill>", FILL[front_end])


def _outcome_of_error(error, case):
    """Whether an exception is the expected refusal."""
    cls, words = case.refusal[0], _words(case, "python")
    types = (ValueError, TypeError) if cls in ("weight", "flag", "gaps", "date_weight", "setting") else (ValueError,)
    return isinstance(error, types) and words in str(error)


# The C API: the library's rules and its split, for cases given in numbers.
@pytest.mark.parametrize("case", [c for c in CASES if c.runs_on("c") and "level" not in c.options and not any(
    (isinstance(v, table.Text) and k != "gaps") or (isinstance(v, bool) and k in ("weight", "frequency", "cutoff"))
    for k, v in c.options.items())], ids=repr)
def test_c_api(case):
    CHOOSE, FLAG, DESCRIBE, SPLIT = c_api()
    GAPS = _function(_companion, "trendsplit_gaps", _i32, ctypes.c_char_p)
    o = case.options
    ways = [("weight", 1), ("frequency", 2), ("cutoff", 4)]
    given = sum(bit for name, bit in ways if name in o)
    lamb, message = _double(0.0), ctypes.create_string_buffer(512)
    status = CHOOSE(given, *(float(o.get(name, 0.0)) for name, _ in ways), 0.0, None, ctypes.byref(lamb), message,
                    len(message))
    text = message.value.decode()
    flags = 0
    for name, bit in (("one_sided", 1), ("log", 2)):
        if status == 0 and name in o:
            flag = FLAG(float(o[name]))
            if flag < 0:
                status = 8
                text_buffer = ctypes.create_string_buffer(256)
                DESCRIBE(8, name.encode(), None, 0.0, text_buffer, len(text_buffer))
                text = text_buffer.value.decode()
            flags |= bit if flag == 1 else 0
    if status == 0 and "gaps" in o:
        gaps = GAPS(str(o["gaps"]).encode())
        if gaps < 0:
            status = 11
            text_buffer = ctypes.create_string_buffer(256)
            DESCRIBE(11, b"gaps", None, 0.0, text_buffer, len(text_buffer))
            text = text_buffer.value.decode()
        flags |= max(gaps, 0)
    trend = np.empty(len(case.y))
    if status == 0 and "weights" in o:
        # A weight per date: the weighted solve, its refusals in the
        # library's words.
        y, weights, failed = np.ascontiguousarray(case.y), np.ascontiguousarray(o["weights"]), _u32(0)
        status = WEIGHTED(y.ctypes.data, weights.ctypes.data, len(y), lamb.value, trend.ctypes.data, 1, None,
                          ctypes.byref(failed))
        problem = {4: 14, 7: 16}.get(status)
        if problem is not None:
            text_buffer = ctypes.create_string_buffer(512)
            DESCRIBE(problem, b"weights", b"position %d" % failed.value, float(weights[failed.value]), text_buffer,
                     len(text_buffer))
            text, status = text_buffer.value.decode(), "date_weight"
    elif status == 0:
        y = np.ascontiguousarray(case.y)
        first, end, failed = np.empty(1, np.uint32), np.empty(1, np.uint32), np.zeros(2, np.uint32)
        status = SPLIT(y.ctypes.data, len(y), 1, lamb.value, flags, trend.ctypes.data, None, first.ctypes.data,
                       end.ctypes.data, failed.ctypes.data, None, 0)
        if status != 0:
            text_buffer = ctypes.create_string_buffer(512)
            value = float(failed[1]) if status == 1 else float(y[min(failed[1], len(y) - 1)])
            DESCRIBE(status, b"y", b"position %d" % failed[1], value, text_buffer, len(text_buffer))
            text = text_buffer.value.decode()
            if status == 5 and math.isnan(value):  # as a host names its fill option
                DESCRIBE(12, FILL["c"].encode(), None, 0.0, text_buffer, len(text_buffer))
                text += "; " + text_buffer.value.decode()
    if case.digest is not None:
        assert status == 0, text
        assert table.digest(trend) == case.digest
    else:
        cls, words = case.refusal[0], _words(case, "c")
        assert STATUS_CLASS.get(status, status) == cls and words in text, (status, text)


# The Python package.
def _python_arguments(options):
    names = {"weight": "lamb", "frequency": "frequency", "cutoff": "cutoff_period", "one_sided": "one_sided",
             "log": "log", "gaps": "gaps", "level": "level", "weights": "weights"}
    return {names.get(k, k): (str(v) if isinstance(v, table.Text) else v) for k, v in options.items()}


@pytest.mark.parametrize("case", [c for c in CASES if c.runs_on("python")], ids=repr)
def test_python(case):
    trendsplit = pytest.importorskip("trendsplit")
    arguments = _python_arguments(case.options)
    y = case.y
    if case.dates:
        # A DataFrame as read from a CSV file: the labels' column, then the series.
        pandas = pytest.importorskip("pandas")
        name = "year" if case.dates == "year-numbers" else "date"
        y = pandas.DataFrame({name: case.labels(), "v": y})
        part = lambda: trendsplit.trend(y, **arguments)["v"]  # noqa: E731
    elif case.per_year:
        pandas = pytest.importorskip("pandas")
        frequency = {1: "A", 4: "Q", 12: "M"}[case.per_year]
        y = pandas.Series(y, index=pandas.period_range("2000", periods=len(y), freq=frequency))
    # With a level, the lower edge of the trend's band.
    if not case.dates:
        part = (lambda: trendsplit.bands(y, **arguments)[0]) if "level" in arguments else \
            (lambda: trendsplit.trend(y, **arguments))
    if case.digest is not None:
        assert table.digest(np.asarray(part())) == case.digest
        if by_method(case) and "level" not in arguments:  # a method's other parts: the request's
            _, cycle, irregular = request_parts(case)
            parts = trendsplit.split(y, **arguments)
            of_series = (lambda part: part if part is None or not case.dates else part["v"])
            same_parts(of_series(parts.cycle), cycle, "cycle")
            same_parts(of_series(parts.irregular), irregular, "irregular")
    else:
        with pytest.raises(Exception) as caught:
            part()
        assert _outcome_of_error(caught.value, case), repr(caught.value)


# The command-line tool: every option is text there; a boolean is the bare
# flag (true) or the flag given false.
def _tool_arguments(options):
    names = {"weight": "--lambda", "frequency": "--frequency", "cutoff": "--cutoff-period",
             "one_sided": "--one-sided", "log": "--log", "gaps": "--gaps", "level": "--bands"}
    names.update({name: "--" + name.replace("_", "-") for name in options if name not in names})
    arguments = []
    for key, option in options.items():
        if isinstance(option, bool):
            arguments.append(names[key] if option else names[key] + "=false")
        elif isinstance(option, np.ndarray):
            arguments.append(f"{names[key]}=" + ",".join(repr(float(v)) for v in option))
        else:
            text = str(option) if isinstance(option, table.Text) else repr(option).replace("nan", "NaN").replace(
                "inf", "Inf")
            arguments.append(f"{names[key]}={text}")
    return arguments


@pytest.mark.skipif(TOOL is None, reason="TRENDSPLIT_TOOL names no command-line tool")
@pytest.mark.parametrize("case", [c for c in CASES if c.runs_on("tool")], ids=repr)
def test_tool(case):
    with tempfile.TemporaryDirectory() as folder:
        path = Path(folder) / "series.csv"
        dates = case.labels() or [f"r{k}" for k in range(len(case.y))]
        rows = "".join(f"{date},{'NaN' if math.isnan(v) else repr(v).replace('inf', 'Inf')}\n"
                       for date, v in zip(dates, case.y))
        axis = "year" if case.dates == "year-numbers" else "date" if case.dates else "t"
        path.write_text(f"{axis},v\n" + rows)
        # A method's every part, for its cycle and irregular; the smoother's trend.
        every_part = by_method(case) and case.digest is not None
        done = subprocess.run([TOOL, *([] if every_part else ["--trend-only"]), *_tool_arguments(case.options),
                               str(path)], capture_output=True, text=True)
    if case.digest is not None:
        assert done.returncode == 0, done.stderr
        lines = done.stdout.splitlines()
        header = lines[0].split(",")
        # With a level, the lower edge of the trend's band.
        column = 3 if "level" in case.options else 2
        if not every_part:
            axis = header[0]
            assert lines[0] == (f"{axis},v,trend,trend_lower,trend_upper" if column == 3 else f"{axis},v,trend")
        read = lambda k: np.array([float(line.split(",")[k]) if line.split(",")[k] else math.nan for line in lines[1:]])
        assert table.digest(read(column)) == case.digest
        if every_part:
            _, cycle, irregular = request_parts(case)
            assert header[1:4] == ["v", "trend", "cycle"], header
            same_parts(read(3), cycle, "cycle")
            same_parts(read(4) if header[4:] == ["irregular"] else None, irregular, "irregular")
    else:
        assert done.returncode == 2 and _words(case, "tool") in done.stderr, done.stderr
