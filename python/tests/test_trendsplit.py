"""The Python package against the library's own results and a dense solve."""

import ctypes
import os
import shutil
import subprocess
import sys
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import library_math

try:
    import trendsplit
except ImportError as error:
    pytest.skip(f"no trendsplit library to test: {error}", allow_module_level=True)

# The library the package loaded, found the way it finds it.
LIBRARY = os.environ.get("TRENDSPLIT_LIBRARY") or trendsplit.library_path
DATA = Path(os.environ.get("TRENDSPLIT_DATA_DIR", Path(__file__).resolve().parents[2] / "data"))
PACKAGE = Path(trendsplit.__file__).parent
COMPANION = trendsplit._companion.path
EPS = np.finfo(np.float64).eps


def gdp():
    return np.loadtxt(DATA / "us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1)


def library_call(y, lamb, want_trend):
    """The library called directly, without the package."""
    function = ctypes.CDLL(LIBRARY).trendsplit
    function.restype = ctypes.c_int32
    y = np.ascontiguousarray(y, dtype=np.float64)
    out = np.empty_like(y)
    status = function(
        y.ctypes.data_as(ctypes.c_void_p), ctypes.c_uint32(len(y)), ctypes.c_double(lamb),
        out.ctypes.data_as(ctypes.c_void_p), ctypes.c_int32(want_trend),
    )
    assert status == 0
    return out


def dense_trend(y, lamb):
    n = len(y)
    d = np.zeros((n - 2, n))
    for r in range(n - 2):
        d[r, r:r + 3] = (1.0, -2.0, 1.0)
    return np.linalg.solve(np.eye(n) + lamb * d.T @ d, y)


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def test_gdp_split_matches_library_and_dense_solve():
    y = gdp()
    assert len(y) == 203
    trend, cycle = trendsplit.split(y, 1600.0)
    assert same_bits(trend, library_call(y, 1600.0, 1))
    assert same_bits(cycle, library_call(y, 1600.0, 0))
    assert same_bits(cycle, trendsplit.cycle(y, 1600.0))
    # Both solves err by at most about eps * cond * |y|, cond < 1 + 16 * lamb.
    tolerance = 8 * EPS * (1 + 16 * 1600.0) * np.abs(y).max()
    assert np.abs(trend - dense_trend(y, 1600.0)).max() <= tolerance


@pytest.mark.parametrize("lamb", [0.5, 10.0, 1600.0, 1e5])
def test_trend_agrees_with_dense_solve(lamb):
    rng = np.random.default_rng(7)
    y = np.cumsum(rng.normal(size=60)) + 50.0
    tolerance = 8 * EPS * (1 + 16 * lamb) * np.abs(y).max()
    assert np.abs(trendsplit.trend(y, lamb) - dense_trend(y, lamb)).max() <= tolerance


@pytest.mark.parametrize(
    "make_input",
    [
        pytest.param(lambda y: [float(v) for v in y], id="list of floats"),
        pytest.param(lambda y: np.round(y).astype(np.int32), id="int32 array"),
        pytest.param(lambda y: np.repeat(y, 2)[::2], id="strided view"),
        pytest.param(lambda y: y.astype(">f8"), id="big-endian array"),
        pytest.param(lambda y: np.asfortranarray(y.astype(np.float32)), id="float32 array"),
        pytest.param(lambda y: np.frombuffer(y.tobytes()), id="read-only float64 array"),
    ],
)
def test_every_input_kind_gives_the_float64_result(make_input):
    y = gdp()
    given = make_input(y)
    as_float64 = np.array(given, dtype=np.float64)
    before = np.array(given, copy=True)
    for function in (trendsplit.trend, trendsplit.cycle):
        result = function(given, 1600.0)
        assert result.dtype == np.float64 and result.flags.c_contiguous
        assert same_bits(result, function(as_float64, 1600.0))
    trendsplit.split(given, 1600.0)
    assert np.array_equal(np.asarray(given), before), "the input was modified"


def test_float64_input_is_left_untouched():
    y = gdp()
    before = y.copy()
    trendsplit.trend(y)
    trendsplit.cycle(y)
    trendsplit.split(y)
    assert same_bits(y, before)


def test_pandas_series_keeps_index_and_names_the_parts():
    pandas = pytest.importorskip("pandas")
    index = pandas.period_range("1959Q1", periods=203, freq="Q")
    y = pandas.Series(gdp(), index=index, name="gdp")
    trend, cycle = trendsplit.split(y)
    assert isinstance(trend, pandas.Series) and isinstance(cycle, pandas.Series)
    assert trend.index.equals(index) and cycle.index.equals(index)
    assert (trend.name, cycle.name) == ("gdp_trend", "gdp_cycle")
    assert same_bits(trend.to_numpy(), trendsplit.trend(gdp()))
    assert trendsplit.cycle(pandas.Series(gdp())).name == "cycle"


@pytest.mark.parametrize(
    "y, error, message",
    [
        ([1.0] * 5, ValueError, "at least 6"),
        ([], ValueError, "at least 6"),
        (np.ones((6, 2, 2)), ValueError, "one- or two-dimensional"),
        (5.0, ValueError, "one- or two-dimensional"),
        (np.broadcast_to(np.float64(1.0), (2**32,)), ValueError, "at most 4294967295"),
        (np.ones(8, dtype=complex), TypeError, "real numbers"),
        (["1", "2", "3", "4", "5", "6"], TypeError, "real numbers"),
        ("123456", TypeError, "got str '123456'"),
        (np.array(["1", "2", "3", "4", "5", "6"], dtype=object), TypeError, "got str '1' at position 0"),
        (np.array([1.0, 2.0, "x", 4.0, 5.0, 6.0], dtype=object), TypeError, "got str 'x' at position 2"),
        ([1.0, 2.0, None, 4.0, 5.0, 6.0], TypeError, "got NoneType None at position 2"),
        (np.ma.masked_array(np.arange(8.0), mask=[0, 0, 0, 1, 0, 0, 0, 0]), TypeError, "masked array"),
    ],
    ids=["five", "empty", "three-dimensional", "scalar", "too long", "complex", "strings", "str",
         "object array of numeric strings", "object array with text", "None", "masked array"],
)
def test_bad_input_raises(y, error, message):
    with pytest.raises(error, match=message):
        trendsplit.trend(y)


def test_series_of_numeric_strings_raises():
    pandas = pytest.importorskip("pandas")
    with pytest.raises(TypeError, match="got str '1' at position 0"):
        trendsplit.trend(pandas.Series(["1", "2", "3", "4", "5", "6"]))


def test_object_array_of_numbers_is_read():
    y = gdp()
    assert same_bits(trendsplit.trend(np.array(list(y), dtype=object)), trendsplit.trend(y))


@pytest.mark.parametrize(
    "lamb, error, message",
    [
        ("1600", TypeError, "lamb must be a real number"),
        (True, TypeError, "lamb must be a real number"),
        (3e15, ValueError, r"lamb = 3000000000000000 is above 1e15: in double precision"),
        (10**400, ValueError, "lamb = Inf is above 1e15"),
        (float("inf"), ValueError, "lamb = Inf is above 1e15"),
        (-0.5, ValueError, "lamb = -0.5 is negative; the weight must be a finite number from 0 to 1e15"),
        (-1, ValueError, "lamb = -1 is negative"),
        (float("-inf"), ValueError, "lamb = -Inf is negative"),
        (float("nan"), ValueError, "lamb = NaN is not a number; the weight must be a finite number from 0 to 1e15"),
    ],
    ids=["text", "bool", "above 1e15", "huge integer", "infinite", "negative", "minus one",
         "minus infinity", "NaN"],
)
def test_bad_weight_raises(lamb, error, message):
    for function in (trendsplit.trend, trendsplit.cycle, trendsplit.split):
        with pytest.raises(error, match=message):
            function(gdp(), lamb)


def test_weight_rule_is_the_tools(tmp_path):
    """The tool and the package refuse a weight with the same words."""
    tool = os.environ.get("TRENDSPLIT_TOOL")
    if not tool:
        pytest.skip("TRENDSPLIT_TOOL names no tool to compare with")
    data = tmp_path / "y.csv"
    data.write_text("t,y\n" + "".join(f"{t},{v}\n" for t, v in enumerate(gdp())))
    for lamb in ("-0.5", "nan", "2e15"):
        done = subprocess.run([tool, "--lambda", lamb, str(data)], capture_output=True, text=True)
        with pytest.raises(ValueError) as raised:
            trendsplit.trend(gdp(), float(lamb))
        problem = str(raised.value).split(" ", 3)[3]
        assert done.returncode == 2 and problem in done.stderr, (done.stderr, problem)


def test_smallest_and_largest_weights_are_accepted():
    assert np.isfinite(trendsplit.trend(gdp(), 1e15)).all()
    assert same_bits(trendsplit.trend(gdp(), -0.0), gdp())


@pytest.mark.parametrize("status, error, message", [
    (2, MemoryError, "y: not enough memory for the work arrays"),
    (3, trendsplit.SingularSystemError, "singular in double precision"),
])
def test_library_failures_become_exceptions(monkeypatch, status, error, message):
    # Series contiguous go through the split, series side by side (C order)
    # through the row-ordered one.
    for name in ("split", "split_rows"):
        monkeypatch.setattr(trendsplit._companion, name, lambda *arguments: status)
    with pytest.raises(error, match=message):
        trendsplit.trend(gdp())
    for table in (np.column_stack([gdp(), gdp()]), np.asfortranarray(np.column_stack([gdp(), gdp()]))):
        with pytest.raises(error):
            trendsplit.trend(table)


def test_failed_call_in_place_leaves_y_intact(monkeypatch):
    """A weight that the library finds singular (the front ends refuse it
    before) leaves y as it was, one-sided and two-sided."""
    monkeypatch.setattr(trendsplit, "_weight", lambda lamb, frequency, cutoff_period: lambda per_year: lamb)
    monkeypatch.setattr(trendsplit, "_short_way", lambda *arguments: None)  # it applies the rule itself
    for one_sided in (False, True):
        y = gdp()
        with pytest.raises(trendsplit.SingularSystemError):
            trendsplit.cycle(y, -1.0, one_sided=one_sided, out=y)
        assert same_bits(y, gdp())


def run_import(tmp_path, environment):
    """Imports a copy of the package in a fresh interpreter; returns
    (exit status, what it printed)."""
    env = {k: v for k, v in os.environ.items() if k not in ("TRENDSPLIT_LIBRARY", "LD_LIBRARY_PATH", "LIBRARY_PATH")}
    env.update(environment)
    env["PYTHONPATH"] = str(tmp_path)
    done = subprocess.run(
        [sys.executable, "-c", "import trendsplit; print(trendsplit.library_path); print(trendsplit.trend(range(6)))"],
        env=env, cwd=tmp_path, capture_output=True, text=True,
    )
    return done.returncode, done.stdout + done.stderr


@pytest.fixture
def package_copy(tmp_path):
    shutil.copytree(PACKAGE, tmp_path / "trendsplit", ignore=shutil.ignore_patterns("__pycache__", "*.so*"))
    return tmp_path


def test_library_found_through_the_environment(package_copy):
    status, output = run_import(package_copy, {"TRENDSPLIT_LIBRARY": LIBRARY})
    assert status == 0, output
    assert output.splitlines()[0] == LIBRARY


def test_library_of_another_version_is_refused(package_copy):
    constants = package_copy / "trendsplit" / "_constants.py"
    constants.write_text(constants.read_text().replace(f'version = "{trendsplit.__version__}"', 'version = "0.9.0"'))
    status, output = run_import(package_copy, {"TRENDSPLIT_LIBRARY": LIBRARY})
    assert status != 0
    assert f"is version {trendsplit.__version__}; this package is version 0.9.0" in output, output


def test_only_the_public_names_are_listed():
    assert dir(trendsplit) == sorted(trendsplit.__all__ + ["__version__"])


def test_library_found_beside_the_package(package_copy):
    beside = package_copy / "trendsplit" / "libtrendsplit.so.1"
    shutil.copy(LIBRARY, beside)
    shutil.copy(COMPANION, package_copy / "trendsplit" / "libtrendsplit_companion.so.1")
    status, output = run_import(package_copy, {})
    assert status == 0, output
    assert output.splitlines()[0] == str(beside)


def test_library_found_by_the_system_search(package_copy):
    directory = os.path.dirname(LIBRARY)
    if not os.path.exists(os.path.join(directory, "libtrendsplit.so")):
        pytest.skip(f"{directory} has no libtrendsplit.so link, which the system's search looks for")
    status, output = run_import(package_copy, {"LD_LIBRARY_PATH": directory, "LIBRARY_PATH": directory})
    assert status == 0, output
    assert output.splitlines()[0] == "libtrendsplit.so.1"


def test_import_error_says_where_it_looked(package_copy):
    status, output = run_import(package_copy, {})
    assert status != 0
    assert "ImportError: cannot find the trendsplit shared library" in output
    assert str(package_copy / "trendsplit" / "libtrendsplit.so.1") in output
    assert "find_library" in output


@pytest.mark.parametrize("name", ["missing.so", "libm.so.6"], ids=["no such file", "no trendsplit in it"])
def test_explicit_path_that_fails_is_reported(package_copy, name):
    path = name if name.startswith("libm") else str(package_copy / name)
    status, output = run_import(package_copy, {"TRENDSPLIT_LIBRARY": path})
    assert status != 0
    assert "ImportError: cannot load the trendsplit library from TRENDSPLIT_LIBRARY=" in output and name in output


def one_sided_by_prefixes(y, lamb):
    """The definition: the last value of the library's trend of each prefix."""
    expected = np.full(len(y), np.nan)
    for t in range(5, len(y)):
        expected[t] = library_call(y[:t + 1], lamb, 1)[t]
    return expected


def test_one_sided_gdp_matches_each_prefix_bit_for_bit():
    y = gdp()
    expected = one_sided_by_prefixes(y, 1600.0)
    trend, cycle = trendsplit.split(y, 1600.0, one_sided=True)
    assert same_bits(trend, expected)
    assert same_bits(trendsplit.trend(y, 1600.0, one_sided=True), expected)
    assert same_bits(cycle, y - expected)
    assert same_bits(trendsplit.cycle(y, 1600.0, one_sided=True), y - expected)
    assert np.isnan(trend[:5]).all() and not np.isnan(trend[5:]).any()


def test_one_sided_series_keeps_its_index():
    pandas = pytest.importorskip("pandas")
    index = pandas.period_range("1959Q1", periods=203, freq="Q")
    trend = trendsplit.trend(pandas.Series(gdp(), index=index, name="gdp"), one_sided=True)
    assert trend.index.equals(index) and trend.name == "gdp_trend"
    assert same_bits(trend.to_numpy(), one_sided_by_prefixes(gdp(), 1600.0))


@pytest.mark.parametrize("function, want_trend", [(trendsplit.trend, 1), (trendsplit.cycle, 0)])
def test_out_receives_the_result_and_may_be_y(function, want_trend):
    y = gdp()
    expected = library_call(y, 1600.0, want_trend)
    out = np.full_like(y, -7.25)
    assert function(y, 1600.0, out=out) is out and same_bits(out, expected)
    in_place = y.copy()
    assert function(in_place, 1600.0, out=in_place) is in_place and same_bits(in_place, expected)


@pytest.mark.parametrize(
    "make_out, error, message",
    [
        (lambda y: [0.0] * len(y), TypeError, "numpy array"),
        (lambda y: np.empty(len(y), dtype=np.float32), TypeError, "float64"),
        (lambda y: np.empty(2 * len(y))[::2], TypeError, "C-contiguous"),
        (lambda y: np.empty(len(y) + 1), ValueError, "shape"),
        (lambda y: y[1:], ValueError, "shape"),
    ],
    ids=["list", "float32", "strided", "too long", "shorter view of y"],
)
def test_bad_out_raises(make_out, error, message):
    y = np.concatenate([gdp(), [1.0]])[:-1].copy()
    with pytest.raises(error, match=message):
        trendsplit.trend(y, out=make_out(y))


@pytest.mark.parametrize("axis", [0, 1])
def test_out_takes_a_table_apart_or_in_place(axis):
    table = uneven_table() if axis == 0 else uneven_table().T
    order = "F" if axis == 0 else "C"
    expected = trendsplit.cycle(table, 1600.0, axis=axis)
    out = np.full(table.shape, -7.25, order=order)
    assert trendsplit.cycle(table, 1600.0, out=out, axis=axis) is out and same_bits(out, expected)
    in_place = np.array(table, order=order)
    assert trendsplit.cycle(in_place, 1600.0, out=in_place, axis=axis) is in_place
    assert same_bits(in_place, expected)
    # Or laid out as y, whose series lie side by side (C order).
    side_by_side = np.full(table.shape, -7.25, order="C" if order == "F" else "F")
    assert trendsplit.cycle(table, 1600.0, out=side_by_side, axis=axis) is side_by_side
    assert same_bits(side_by_side, expected)
    wrong = np.empty((table.shape[0], 2 * table.shape[1]))[:, ::2]
    with pytest.raises(TypeError, match=f"{order}-contiguous \\(each series contiguous\\)"):
        trendsplit.cycle(table, 1600.0, out=wrong, axis=axis)


def test_out_takes_a_dataframe_result():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(uneven_table(), columns=["us", "half", "reversed", "root"])
    out = np.empty(frame.shape, order="F")
    assert trendsplit.trend(frame, out=out) is out
    assert same_bits(out, trendsplit.trend(uneven_table()))


def test_out_overlapping_y_in_part_raises():
    buffer = np.concatenate([gdp(), gdp()])
    with pytest.raises(ValueError, match="overlaps"):
        trendsplit.trend(buffer[:203], out=buffer[1:204])


# Tables: each series over its own span, as the library filters it alone.
def expected_by_span(values, lamb, want_trend):
    values = np.asarray(values, dtype=np.float64)
    present = np.flatnonzero(~np.isnan(values))
    expected = np.full(len(values), np.nan)
    first, end = present[0], present[-1] + 1
    expected[first:end] = library_call(values[first:end], lamb, want_trend)
    return expected


def uneven_table():
    """Four quarterly series that start and end at different dates."""
    y = gdp()
    table = np.column_stack([y, y * 0.5 + 100.0, y[::-1].copy(), np.sqrt(y)])
    table[:7, 1] = np.nan
    table[-12:, 2] = np.nan
    table[:3, 3] = np.nan
    table[-1:, 3] = np.nan
    return table


@pytest.mark.parametrize("workers", [1, 3, None])
def test_two_dimensional_columns_and_rows_match_each_series_alone(workers):
    table = uneven_table()
    for function, want_trend in ((trendsplit.trend, 1), (trendsplit.cycle, 0)):
        by_column = function(table, 1600.0, workers=workers)
        by_row = function(table.T.copy(), 1600.0, axis=1, workers=workers)
        assert by_column.shape == table.shape and same_bits(by_row, by_column.T)
        for k in range(table.shape[1]):
            assert same_bits(by_column[:, k], expected_by_span(table[:, k], 1600.0, want_trend))
    trend, cycle = trendsplit.split(table, 1600.0, workers=workers)
    assert same_bits(trend, trendsplit.trend(table, 1600.0)) and same_bits(cycle, table - trend)


def test_one_series_with_leading_and_trailing_nan():
    y = np.concatenate([[np.nan, np.nan], gdp(), [np.nan]])
    assert same_bits(trendsplit.trend(y, 1600.0), expected_by_span(y, 1600.0, 1))
    assert same_bits(trendsplit.cycle(y, 1600.0), expected_by_span(y, 1600.0, 0))
    one_sided = trendsplit.trend(y, 1600.0, one_sided=True)
    assert np.isnan(one_sided[:7]).all() and same_bits(one_sided[2:-1], trendsplit.trend(gdp(), 1600.0, one_sided=True))


def test_dataframe_keeps_index_and_columns():
    pandas = pytest.importorskip("pandas")
    index = pandas.period_range("1959Q1", periods=203, freq="Q")
    frame = pandas.DataFrame(uneven_table(), index=index, columns=["us", "half", "reversed", "root"])
    trend, cycle = trendsplit.split(frame, 1600.0)
    for part in (trend, cycle):
        assert isinstance(part, pandas.DataFrame)
        assert part.index.equals(index) and list(part.columns) == list(frame.columns)
    assert same_bits(trend.to_numpy(), trendsplit.trend(uneven_table(), 1600.0))
    assert same_bits(cycle.to_numpy(), trendsplit.cycle(uneven_table(), 1600.0))


def with_value(table, row, column, value):
    table = table.copy()
    table[row, column] = value
    return table


@pytest.mark.parametrize(
    "given, axis, message",
    [
        (with_value(uneven_table(), 50, 0, np.nan), 0, "column 0 has NaN at position 50"),
        (with_value(uneven_table(), 60, 3, np.inf), 0, "column 3 has Inf at position 60"),
        (with_value(uneven_table(), 100, 2, np.nan).T, 1, "row 2 has NaN at position 100"),
        (np.vstack([uneven_table()[:8], uneven_table()[-4:]]), 0, "column 1 has 5 observations; at least 6"),
    ],
    ids=["NaN inside", "infinity inside", "NaN inside a row", "short span"],
)
def test_bad_spans_name_the_series(given, axis, message):
    with pytest.raises(ValueError, match=message):
        trendsplit.trend(given, 1600.0, axis=axis)


def test_dataframe_errors_name_the_column_and_index_label():
    pandas = pytest.importorskip("pandas")
    index = pandas.period_range("1959Q1", periods=203, freq="Q")
    frame = pandas.DataFrame(uneven_table(), index=index, columns=["us", "half", "reversed", "root"])
    frame.iloc[40, 2] = np.nan
    with pytest.raises(ValueError, match=r"column 'reversed' has NaN at index Period\('1969Q1', 'Q-DEC'\)"):
        trendsplit.cycle(frame)


def test_long_format_groupby_transform():
    pandas = pytest.importorskip("pandas")
    table = uneven_table()
    long = pandas.DataFrame({
        "id": np.repeat(["us", "half", "reversed", "root"], 203),
        "value": table.T.ravel(),
    }).dropna()
    trend = long.groupby("id")["value"].transform(trendsplit.trend)
    for k, name in enumerate(["us", "half", "reversed", "root"]):
        column = table[:, k]
        expected = expected_by_span(column, 1600.0, 1)
        assert same_bits(trend[long["id"] == name].to_numpy(), expected[~np.isnan(column)])


def test_dataframe_rows_are_series_with_axis_one():
    pandas = pytest.importorskip("pandas")
    table = uneven_table()[:40]
    frame = pandas.DataFrame(table.T.copy(), index=["us", "half", "reversed", "root"])
    trend = trendsplit.trend(frame, 1600.0, axis=1)
    assert isinstance(trend, pandas.DataFrame) and trend.index.equals(frame.index)
    for k in range(4):
        assert same_bits(trend.iloc[k].to_numpy(), expected_by_span(table[:, k], 1600.0, 1))
    frame.iloc[2, 30] = np.nan
    with pytest.raises(ValueError, match="row 'reversed' has NaN at column 30"):
        trendsplit.trend(frame, 1600.0, axis=1)


def test_nullable_dtypes_take_pd_na_as_missing():
    pandas = pytest.importorskip("pandas")
    values = list(gdp()[:30])
    frame = pandas.DataFrame({
        "float": pandas.array([None, None] + values[2:], dtype="Float64"),
        "int": pandas.array([int(v) for v in values[:-1]] + [None], dtype="Int64"),
    })
    trend = trendsplit.trend(frame, 1600.0)
    expected_float = expected_by_span([np.nan, np.nan] + values[2:], 1600.0, 1)
    expected_int = expected_by_span([float(int(v)) for v in values[:-1]] + [np.nan], 1600.0, 1)
    assert same_bits(trend["float"].to_numpy(), expected_float)
    assert same_bits(trend["int"].to_numpy(), expected_int)
    inside = pandas.Series(pandas.array(values[:10] + [None] + values[11:], dtype="Float64"))
    with pytest.raises(ValueError, match="y has NaN at index 10, inside its values"):
        trendsplit.trend(inside)


@pytest.mark.parametrize("axis", [1.0, "0", True, 2, -3, None], ids=["float", "str", "bool", "two", "minus three",
                                                                     "None"])
def test_axis_must_be_zero_or_one(axis):
    with pytest.raises(ValueError, match="axis must be the integer 0 .* or 1 .*, got"):
        trendsplit.trend(uneven_table(), axis=axis)


def test_axis_counts_from_the_end_as_numpys_do():
    """axis=-1 is y's last axis (each row of a table a series; the one axis
    of a single series), -2 the one before it; -2 has no place in a series."""
    table = uneven_table()
    assert same_bits(trendsplit.trend(table.T, axis=-1), trendsplit.trend(table, axis=0).T)
    assert same_bits(trendsplit.trend(table, axis=-2), trendsplit.trend(table, axis=0))
    series = table[:, 0]
    assert same_bits(trendsplit.trend(series, axis=-1), trendsplit.trend(series))
    with pytest.raises(ValueError, match="axis must be"):
        trendsplit.trend(series, axis=-2)


@pytest.mark.parametrize(
    "make",
    [
        lambda buffer: (buffer[:203], buffer[1:204]),
        lambda buffer: (buffer[1:204], buffer[:203]),
    ],
    ids=["y starts first", "out starts first"],
)
def test_out_overlapping_y_in_part_raises_for_arrays_and_series(make):
    pandas = pytest.importorskip("pandas")
    buffer = np.concatenate([gdp(), gdp()])
    y, out = make(buffer)
    before = buffer.copy()
    for given_y in (y, pandas.Series(y, copy=False)):
        with pytest.raises(ValueError, match="overlaps"):
            trendsplit.trend(given_y, out=out)
    assert same_bits(buffer, before)


def test_never_more_threads_than_series_or_processors(monkeypatch):
    started = []
    real = trendsplit._filter.concurrent.futures.ThreadPoolExecutor

    def recording(max_workers, **options):
        started.append(max_workers)
        return real(max_workers=max_workers, **options)

    monkeypatch.setattr(trendsplit._filter.concurrent.futures, "ThreadPoolExecutor", recording)
    table = np.cumsum(np.ones((20, 3)), axis=0)
    assert same_bits(trendsplit.trend(table, workers=20000), trendsplit.trend(table, workers=1))
    assert all(count <= min(3, os.cpu_count()) for count in started)
    trendsplit.trend(np.ones((20, 500)), workers=20000)
    assert all(count <= os.cpu_count() for count in started)


def companion_function(name, restype, *argtypes):
    function = getattr(ctypes.CDLL(COMPANION), name)
    function.restype, function.argtypes = restype, argtypes
    return function


@pytest.mark.parametrize(
    "choice, weight",
    [
        ({}, 1600.0),
        ({"lamb": 6.25}, 6.25),
        ({"frequency": 4}, 1600.0),
        ({"frequency": 12}, 129600.0),
        ({"cutoff_period": 40}, None),
        ({"cutoff_period": 32.0}, None),
        ({"cutoff_period": 8}, None),
    ],
    ids=["default", "lamb", "quarterly", "monthly", "40 quarters", "32 quarters", "8 quarters"],
)
def test_the_weight_chosen_three_ways(choice, weight):
    if weight is None:
        cutoff = companion_function("trendsplit_cutoff_weight", ctypes.c_double, ctypes.c_double)
        weight = cutoff(float(choice["cutoff_period"]))
    y = gdp()
    assert same_bits(trendsplit.trend(y, **choice), library_call(y, weight, 1))
    assert same_bits(trendsplit.split(y, **choice)[1], library_call(y, weight, 0))


def test_cutoff_period_of_forty_quarters_is_about_the_usual_weight():
    cutoff = companion_function("trendsplit_cutoff_weight", ctypes.c_double, ctypes.c_double)
    assert abs(cutoff(40.0) - 1649.33) < 0.01
    assert abs(trendsplit.gain(40.0, cutoff(40.0)) - 0.5) < 1e-12


@pytest.mark.parametrize(
    "choice, error, message",
    [
        ({"lamb": 1600, "frequency": 4}, ValueError, "choose the weight one way: lamb, frequency or cutoff_period, "
                                                     "not lamb and frequency"),
        ({"frequency": 4, "cutoff_period": 40}, ValueError, "not frequency and cutoff_period"),
        ({"frequency": 0}, ValueError, "frequency: expected a whole number of observations per year from 1 to 3556, "
                                       "got 0"),
        ({"frequency": 3557}, ValueError, "from 1 to 3556, got 3557"),
        ({"frequency": 4.5}, ValueError, "got 4.5"),
        ({"frequency": True}, TypeError, "frequency must be a real number"),
        ({"cutoff_period": 1.5}, ValueError, "cutoff_period: expected a finite period of at least 2 observations, got 1.5"),
        ({"cutoff_period": 1e6}, ValueError, r"cutoff_period = 1000000 gives the weight .*, which is above 1e15"),
        ({"cutoff_period": "40"}, TypeError, "cutoff_period must be a real number"),
    ],
    ids=["lamb and frequency", "frequency and cutoff", "frequency 0", "frequency too high", "frequency not whole", "frequency a bool",
         "cutoff below 2", "cutoff too long", "cutoff text"],
)
def test_weight_choices_refused(choice, error, message):
    with pytest.raises(error, match=message):
        trendsplit.trend(gdp(), **choice)


def test_gain_of_trend_and_cycle():
    periods = np.array([[2.0, 4.0], [40.0, 1e9]])
    values = trendsplit.gain(periods, 1600.0)
    assert values.shape == (2, 2) and values[1, 1] > 0.999999 and values[0, 0] < 1e-4
    expected = 1.0 / (1.0 + 4 * 1600.0 * (1 - np.cos(2 * np.pi / 40.0)) ** 2)
    assert abs(values[1, 0] - expected) < 1e-12
    with pytest.raises(ValueError, match="at least 2 observations"):
        trendsplit.gain([1.0, 8.0])


def test_log_filters_the_logarithm():
    y = gdp()
    logs = library_math.log(y)
    trend_of_logs = library_call(logs, 1600.0, 1)
    expected_trend, expected_cycle = library_math.exp(trend_of_logs), (logs - trend_of_logs) * 100.0
    assert same_bits(trendsplit.trend(y, log=True), expected_trend)
    assert same_bits(trendsplit.cycle(y, log=True), expected_cycle)
    trend, cycle = trendsplit.split(y, log=True)
    assert same_bits(trend, expected_trend) and same_bits(cycle, expected_cycle)
    table = np.column_stack([np.concatenate([[np.nan], y[1:]]), y])
    both = trendsplit.cycle(table, log=True)
    assert np.isnan(both[0, 0]) and same_bits(both[:, 1], expected_cycle)


@pytest.mark.parametrize("value", [0.0, -3.0])
def test_log_refuses_values_of_zero_or_less(value):
    y = gdp()
    y[17] = value
    with pytest.raises(ValueError, match=f"y at position 17: {value:g} is not above 0; the logarithm needs values above 0"):
        trendsplit.trend(y, log=True)


def test_repeated_column_labels_are_split_by_position():
    pandas = pytest.importorskip("pandas")
    table = uneven_table()[:, :2]
    frame = pandas.DataFrame(table, columns=["x", "x"])
    trend = trendsplit.trend(frame)
    assert list(trend.columns) == ["x", "x"]
    assert same_bits(trend.to_numpy(), trendsplit.trend(table))
    frame.iloc[50, 1] = np.nan
    with pytest.raises(ValueError, match="column 'x' has NaN at index 50"):
        trendsplit.trend(frame)


@pytest.mark.parametrize("axis, hint", [(0, "pass axis=1 if each row is"), (1, "pass axis=0 if each column is")])
def test_short_series_of_a_table_hint_at_the_axis(axis, hint):
    panel = np.cumsum(np.ones((3, 200)), axis=1)
    with pytest.raises(ValueError, match=f"has 3 observations; at least 6 are needed .*{hint}"):
        trendsplit.trend(panel if axis == 0 else panel.T, axis=axis)


@pytest.mark.parametrize("make_index, weight", [
    (lambda pandas, n: pandas.period_range("1990Q1", periods=n, freq="Q"), 1600.0),
    (lambda pandas, n: pandas.period_range("1990-01", periods=n, freq="M"), 129600.0),
    (lambda pandas, n: pandas.date_range("1990-01-31", periods=n, freq="M"), 129600.0),
    (lambda pandas, n: pandas.period_range("1950", periods=n, freq="A"), 6.25),
    (lambda pandas, n: pandas.date_range("1990-01-31", periods=n, freq="BM"), 129600.0),
    (lambda pandas, n: pandas.date_range("1990-03-30", periods=n, freq="BQ"), 1600.0),
    (lambda pandas, n: pandas.date_range("1990-01-01", periods=n, freq="B"), 28561000000.0),
    (lambda pandas, n: pandas.date_range("1990-01-01", periods=n, freq="D"), 1600.0),
    (lambda pandas, n: pandas.RangeIndex(n), 1600.0),
    # The library's date rule reads the dates themselves, as the tool reads
    # its labels: month starts without a frequency, weeks, dates in no order.
    (lambda pandas, n: pandas.DatetimeIndex([f"{1990 + k // 12}-{k % 12 + 1:02d}-01" for k in range(n)]), 129600.0),
    (lambda pandas, n: pandas.date_range("1990-01-01", periods=n, freq="W-MON"), 1600.0 * 13.0 ** 4),
    (lambda pandas, n: pandas.DatetimeIndex([f"{1990 + (k * 7) % n}-01-01" for k in range(n)]), 1600.0),
], ids=["quarters", "months", "month ends", "years", "business month ends", "business quarter ends",
        "business days", "days (no rule)", "no dates", "month starts, no frequency", "weeks", "years in no order"])
@pytest.mark.filterwarnings("ignore:the series has")
def test_a_pandas_index_with_a_frequency_chooses_the_weight(make_index, weight):
    pandas = pytest.importorskip("pandas")
    y = gdp()[:120]
    series = pandas.Series(y, index=make_index(pandas, len(y)))
    assert same_bits(trendsplit.trend(series).to_numpy(), library_call(y, weight, 1))
    frame = pandas.DataFrame({"a": y, "b": y[::-1]}, index=series.index)
    assert same_bits(trendsplit.trend(frame)["b"].to_numpy(), library_call(y[::-1], weight, 1))
    assert same_bits(trendsplit.trend(series, 6.25).to_numpy(), library_call(y, 6.25, 1))


def test_a_thread_that_cannot_start_is_a_memory_error(monkeypatch):
    executor = trendsplit._filter.concurrent.futures.ThreadPoolExecutor(max_workers=2)
    submitted = []

    def submit(function, *arguments):
        if submitted:
            raise RuntimeError("can't start new thread")
        submitted.append(arguments)
        return executor.submit(function, *arguments)

    monkeypatch.setattr(trendsplit._filter, "_executor", type("Pool", (), {"submit": staticmethod(submit)})())
    monkeypatch.setattr(trendsplit._filter, "_executor_pid", os.getpid())
    with pytest.raises(MemoryError, match="could not start a worker thread .*workers=1"):
        # Three ranges: the calling thread takes the first, a thread the
        # second, and the third finds none to start.
        trendsplit.trend(np.cumsum(np.ones((50, 8)), axis=0), workers=3)
    executor.shutdown()


def test_of_several_refused_ranges_the_first_in_order_is_raised(monkeypatch):
    """Four ranges of two columns; the second and the fourth hold a gap. The
    threads end in the reverse of their order, so the fourth range's
    refusal comes first in time; the second's is raised."""
    executor = trendsplit._filter.concurrent.futures.ThreadPoolExecutor(max_workers=3)
    submitted = []

    def submit(function, *arguments):
        delay = 0.3 - 0.1 * len(submitted)
        submitted.append(arguments)

        def late():
            time.sleep(delay)
            return function(*arguments)
        return executor.submit(late)

    monkeypatch.setattr(trendsplit._filter, "_executor", type("Pool", (), {"submit": staticmethod(submit)})())
    monkeypatch.setattr(trendsplit._filter, "_executor_pid", os.getpid())
    table = np.cumsum(np.ones((50, 8)), axis=0)
    table[20, 2] = table[30, 7] = np.nan
    with pytest.raises(ValueError, match="^column 2 has NaN at position 20"):
        trendsplit.trend(table, workers=4)
    assert [arguments[:2] for arguments in submitted] == [(2, 4), (4, 6), (6, 8)]
    executor.shutdown()


def test_a_refusal_leaves_out_as_it_was():
    table = uneven_table()
    table[100, 3] = np.nan
    out = np.full(table.shape, -7.25, order="F")
    with pytest.raises(ValueError, match="column 3 has NaN"):
        trendsplit.trend(table, out=out, workers=4)
    assert (out == -7.25).all()


def test_the_pool_is_made_anew_in_a_forked_child():
    """A child forked after the pool started gets a pool of its own: the
    parent's threads do not exist there, and a lock one of them held at the
    fork would never be released."""
    code = (
        "import os, numpy as np, trendsplit\n"
        "trendsplit._filter._VALUES_A_THREAD = 1  # a thread for every worker, small as the table is\n"
        "table = np.cumsum(np.ones((40, 8)), axis=0)\n"
        "expected = trendsplit.trend(table, workers=4)\n"
        "parents = trendsplit._filter._executor\n"
        "child = os.fork()\n"
        "if child == 0:\n"
        "    same = np.array_equal(trendsplit.trend(table, workers=4), expected)\n"
        "    own = trendsplit._filter._executor is not parents\n"
        "    os._exit(0 if same and own else 1)\n"
        "_, status = os.waitpid(child, 0)\n"
        "raise SystemExit(os.waitstatus_to_exitcode(status))\n"
    )
    env = dict(os.environ, PYTHONPATH=str(PACKAGE.parent))
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr


def test_a_default_weight_that_leaves_few_digits_is_used_with_a_warning():
    """A weight from the series' own frequency that leaves fewer than 8
    significant digits (weekly: 45697600) is used, with the library's
    warning naming cutoff_period; a monthly one, or a weight given, is not
    warned of."""
    pandas = pytest.importorskip("pandas")
    y = gdp()[:120]
    weekly = pandas.Series(y, index=pandas.date_range("1990-01-07", periods=len(y), freq="W"))
    with pytest.warns(RuntimeWarning, match=r"the series has 52 observations per year, whose weight 45697600 "
                                            r"leaves about 6 significant digits of the trend; give cutoff_period"):
        got = trendsplit.trend(weekly)
    assert same_bits(got.to_numpy(), library_call(y, 45697600.0, 1))
    monthly = pandas.Series(y, index=pandas.period_range("1990-01", periods=len(y), freq="M"))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        trendsplit.trend(monthly)
        trendsplit.trend(weekly, 1600.0)
        trendsplit.trend(weekly, frequency=52)


def test_a_plain_vector_in_a_loop_gives_the_librarys_bits_and_words():
    """One float64 vector with every option at its default (the call made
    once per firm in a loop) goes through the library's split in one call:
    the same bits as one export call on its span, for any length and weight
    given any way, and the same refusals in the same words as any other
    input."""
    rng = np.random.default_rng(17)
    for n in (6, 7, 50, 1001):
        for lamb in (None, 0, 6.25, 1600, 1600.0, 1e15):
            y = np.cumsum(rng.standard_normal(n)) + 100.0
            weight = 1600.0 if lamb is None else float(lamb)
            trend, cycle = trendsplit.split(y, lamb)
            assert same_bits(trend, library_call(y, weight, 1)) and same_bits(cycle, library_call(y, weight, 0))
            assert same_bits(trendsplit.trend(y, lamb), trend) and same_bits(trendsplit.cycle(y, lamb), cycle)
    padded = np.concatenate(([np.nan, np.nan], gdp(), [np.nan]))
    inside = trendsplit.trend(padded, 1600.0)
    assert np.isnan(inside[[0, 1, -1]]).all() and same_bits(inside[2:-1], library_call(gdp(), 1600.0, 1))
    refusals = [
        (np.array([1.0, 2.0, np.nan, 4.0, 5.0, 6.0, 7.0]), 1600.0, "y has NaN at position 2, inside its values"),
        (np.ones(5), 1600.0, "y has 5 observations; at least 6 are needed"),
        (np.ones(8), -1.0, "lamb = -1 is negative"),
        (np.ones(8), float("nan"), "lamb = NaN is not a number"),
    ]
    for y, lamb, words in refusals:
        for call in (trendsplit.trend, trendsplit.cycle, trendsplit.split):
            with pytest.raises(ValueError, match=words):
                call(y, lamb)


def test_a_dataframe_column_of_dates_is_its_labels():
    """A DataFrame as read_csv gives it: its one column of texts, dates or
    whole years named as a time axis is the labels (the weight from their
    spacing, as the tool reads the same file), kept in its place; the
    other columns are the series. A gap is named by its label."""
    pandas = pytest.importorskip("pandas")
    y = gdp()[:120]
    months = [f"{1990 + k // 12}-{k % 12 + 1:02d}-01" for k in range(120)]
    frame = pandas.DataFrame({"date": months, "gdp": y, "twice": 2.0 * y})
    result = trendsplit.trend(frame)
    assert list(result.columns) == ["date", "gdp", "twice"] and list(result["date"]) == months
    assert same_bits(result["gdp"].to_numpy(), library_call(y, 129600.0, 1))
    assert trendsplit.split(frame).lamb == 129600.0
    years = pandas.DataFrame({"gdp": y[:40], "year": np.arange(1950, 1990)})
    assert same_bits(trendsplit.trend(years)["gdp"].to_numpy(), library_call(y[:40], 6.25, 1))
    counts = pandas.DataFrame({"count": np.arange(40), "gdp": y[:40]})  # whole numbers, not named as dates
    assert trendsplit.trend(counts).shape == (40, 2) and trendsplit.split(counts).lamb == 1600.0
    gap = frame.copy()
    gap.loc[50, "gdp"] = np.nan
    with pytest.raises(ValueError, match="column 'gdp' has NaN at date '1994-03-01'"):
        trendsplit.trend(gap)
    with pytest.raises(TypeError, match="y has 2 columns that could label its rows .*: 'date', 'note'; one labels"):
        trendsplit.trend(frame.assign(note="x"))
