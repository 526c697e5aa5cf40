"""Every table path against one library call per series, bit for bit.

Random tables of every shape, layout, dtype and span that the package takes,
through trend, cycle and split, with any number of workers: each series of
the result must be exactly what the library's own export gives for that
series alone.
"""

import ctypes
import os

import numpy as np
import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, strategies as st  # noqa: E402

import library_math  # noqa: E402

try:
    import trendsplit
except ImportError as error:
    pytest.skip(f"no trendsplit library to test: {error}", allow_module_level=True)

CPUS = os.cpu_count() or 1
WEIGHTS = [0.0, 6.25, 1600.0, 129600.0, 1e15]


def _export(path, name):
    function = getattr(ctypes.CDLL(path), name)
    function.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)
    function.restype = ctypes.c_int32
    return function


TWO_SIDED = _export(os.environ.get("TRENDSPLIT_LIBRARY") or trendsplit.library_path, "trendsplit")
ONE_SIDED = _export(trendsplit._companion.path, "trendsplit_one_sided")


def alone(values, lamb, want_trend, one_sided):
    """One export call on the span of one series; NaN outside it."""
    values = np.ascontiguousarray(values, dtype=np.float64)
    present = np.flatnonzero(~np.isnan(values))
    first, end = present[0], present[-1] + 1
    span = values[first:end].copy()
    result = np.full(len(values), np.nan)
    out = np.empty_like(span)
    function = ONE_SIDED if one_sided else TWO_SIDED
    assert function(span.ctypes.data, len(span), lamb, out.ctypes.data, want_trend) == 0
    result[first:end] = out
    return result


def alone_of_logarithm(values, lamb, one_sided):
    """The trend and cycle of ln y by one export call on the span, with the
    library's logarithm and exponential: (exp of the trend, 100 (ln y - trend))."""
    logs = library_math.log(values)
    trend = alone(logs, lamb, 1, one_sided)
    return library_math.exp(trend), (logs - trend) * 100.0


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


@st.composite
def tables(draw, positive=False):
    """(table as given, its series as float64 columns, axis); with
    `positive`, every value is above 0."""
    # Short series, and long ones (the row-ordered split's narrow blocks);
    # up to several of its wide blocks of columns.
    rows = draw(st.one_of(st.integers(6, 300), st.integers(4090, 4110)))
    columns = draw(st.one_of(st.just(1), st.integers(1, 40), st.integers(CPUS, 2 * CPUS + 3),
                             st.integers(90, 200) if rows <= 300 else st.integers(20, 60)))
    kinds = [np.float64, np.float32, np.int64] if positive else [np.float64, np.float32, np.int64, np.int16, np.bool_]
    dtype = draw(st.sampled_from(kinds))
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    series = np.cumsum(rng.normal(size=(rows, columns)), axis=0) * 10.0 + 100.0
    if positive:
        series = np.exp(series / 100.0) * 50.0 + 1.0
    if dtype == np.bool_:
        series = series > 100.0
    series = series.astype(dtype)
    exact = series.astype(np.float64)
    if np.issubdtype(dtype, np.floating) and draw(st.booleans()):
        # Leading and trailing NaN: every series keeps at least 6 values.
        for k in range(columns):
            lead = draw(st.integers(0, (rows - 6) // 2))
            trail = draw(st.integers(0, rows - 6 - lead))
            exact[:lead, k] = np.nan
            exact[rows - trail:, k] = np.nan
        series = exact.astype(dtype)
    axis = draw(st.sampled_from([0, 1]))
    given_table = series if axis == 0 else series.T
    layout = draw(st.sampled_from(["C", "F", "strided", "reversed"]))
    if layout == "F":
        given_table = np.asfortranarray(given_table)
    elif layout == "C":
        given_table = np.ascontiguousarray(given_table)
    elif layout == "strided":
        wide = np.zeros((given_table.shape[0], 2 * given_table.shape[1]), dtype=given_table.dtype)
        wide[:, ::2] = given_table
        given_table = wide[:, ::2]
    else:
        # Reversed in memory: a view that walks the rows backwards, reversed
        # again so that the values are those of the table.
        flipped = np.ascontiguousarray(given_table[::-1])
        given_table = flipped[::-1]
    return given_table, exact, axis


@settings(max_examples=300, deadline=None, derandomize=True, database=None)
@given(
    table=tables(),
    how=st.sampled_from(["trend", "cycle", "split"]),
    one_sided=st.booleans(),
    workers=st.integers(1, 2 * CPUS),
    lamb=st.sampled_from(WEIGHTS),
    as_frame=st.booleans(),
    use_out=st.booleans(),
    out_as_y=st.booleans(),
    gaps=st.sampled_from(["refuse", "fill"]),
)
def test_every_table_path_gives_one_call_per_series(table, how, one_sided, workers, lamb, as_frame, use_out, out_as_y,
                                                    gaps):
    """Without a gap, gaps="fill" is the same call."""
    if gaps == "fill" and one_sided:
        one_sided = False
    given_table, exact, axis = table
    y = given_table
    if as_frame:
        pandas = pytest.importorskip("pandas")
        y = pandas.DataFrame(given_table, columns=[f"s{k}" for k in range(given_table.shape[1])])
    before = np.array(given_table, copy=True)
    if how == "split":
        trend, cycle = trendsplit.split(y, lamb, one_sided, axis=axis, workers=workers, gaps=gaps)
        results = [(np.asarray(trend), 1), (np.asarray(cycle), 0)]
    else:
        function = getattr(trendsplit, how)
        out = None
        if use_out:
            # Each series contiguous, or, for a float64 array whose series
            # lie side by side, laid out as it is.
            series_order = "F" if axis == 0 else "C"
            side_by_side = (not as_frame and given_table.dtype == np.float64 and min(given_table.shape) >= 2 and
                            (given_table.flags.c_contiguous if axis == 0 else given_table.flags.f_contiguous))
            order = "C" if axis == 0 else "F"
            out = np.full(given_table.shape, -7.25, order=order if side_by_side and out_as_y else series_order)
        result = function(y, lamb, one_sided, out=out, axis=axis, workers=workers, gaps=gaps)
        assert out is None or result is out
        results = [(np.asarray(result), int(how == "trend"))]
    for result, want_trend in results:
        assert result.shape == given_table.shape
        by_series = result if axis == 0 else result.T
        for k in range(exact.shape[1]):
            expected = alone(exact[:, k], lamb, want_trend, one_sided)
            assert same_bits(by_series[:, k], expected), f"series {k}"
    assert np.array_equal(np.asarray(given_table), before, equal_nan=True), "y was modified"


@settings(max_examples=60, deadline=None, derandomize=True, database=None)
@given(
    rows=st.integers(6, 300),
    seed=st.integers(0, 2**32 - 1),
    lead=st.integers(0, 5),
    trail=st.integers(0, 5),
    one_sided=st.booleans(),
    want_trend=st.sampled_from([0, 1]),
    in_place=st.booleans(),
    lamb=st.sampled_from(WEIGHTS),
)
def test_one_series_and_out(rows, seed, lead, trail, one_sided, want_trend, in_place, lamb):
    rng = np.random.default_rng(seed)
    y = np.concatenate([np.full(lead, np.nan), np.cumsum(rng.normal(size=rows)), np.full(trail, np.nan)])
    expected = alone(y, lamb, want_trend, one_sided)
    function = trendsplit.trend if want_trend else trendsplit.cycle
    out = y.copy() if in_place else np.full_like(y, -7.25)
    given_y = out if in_place else y
    assert function(given_y, lamb, one_sided, out=out) is out
    assert same_bits(out, expected)
    assert same_bits(function(y, lamb, one_sided), expected)


@settings(max_examples=100, deadline=None, derandomize=True, database=None)
@given(
    table=tables(positive=True),
    how=st.sampled_from(["trend", "cycle", "split"]),
    one_sided=st.booleans(),
    workers=st.integers(1, 2 * CPUS),
    lamb=st.sampled_from(WEIGHTS),
)
def test_the_logarithm_gives_one_call_per_series(table, how, one_sided, workers, lamb):
    given_table, exact, axis = table
    if how == "split":
        results = dict(zip(("trend", "cycle"), trendsplit.split(given_table, lamb, one_sided, axis=axis,
                                                              workers=workers, log=True)))
    else:
        results = {how: getattr(trendsplit, how)(given_table, lamb, one_sided, axis=axis, workers=workers, log=True)}
    for part, result in results.items():
        by_series = result if axis == 0 else result.T
        for k in range(exact.shape[1]):
            expected = alone_of_logarithm(exact[:, k], lamb, one_sided)[0 if part == "trend" else 1]
            assert same_bits(by_series[:, k], expected), f"{part} of series {k}"


# The request's methods, each as the package names its settings.
METHODS = [
    {"method": "regression"}, {"method": "regression", "horizon": 3, "lags": 2, "one_sided": True},
    {"method": "regression", "lags": 0}, {"boost": 3}, {"boost": "adf"}, {"boost": "bic", "max_iterations": 8},
    {"method": "band-pass"}, {"method": "band-pass", "variant": "fixed", "leads": 2},
    {"method": "band-pass", "variant": "stationary", "periods": (3, 12)}, {"lamb": "gcv"}, {"lamb": "reml"},
]


@pytest.mark.filterwarnings("ignore:.*at the search's limit")
@settings(max_examples=120, deadline=None, derandomize=True, database=None)
@given(table=tables(), settings_given=st.sampled_from(METHODS), workers=st.integers(1, 2 * CPUS))
def test_every_method_of_a_table_gives_one_call_per_series(table, settings_given, workers):
    """Each method's table, in every layout and on any number of workers
    (more than its columns included), against the same request on each
    series alone: trend, cycle and irregular, bit for bit, and the same
    weights chosen."""
    given_table, exact, axis = table
    if exact.shape[0] > 300 and ("boost" in settings_given or "lamb" in settings_given):
        exact, given_table = exact[:300], (given_table[:300] if axis == 0 else given_table[:, :300])
    try:
        parts = trendsplit.split(given_table, axis=axis, workers=workers, **settings_given)
    except ValueError as refused:  # a series too short for the method: refused alike alone
        k = next(k for k in range(exact.shape[1]) if _refused(exact[:, k], settings_given))
        with pytest.raises(ValueError):
            trendsplit.split(exact[:, k], **settings_given)
        return
    trend, cycle = (np.asarray(part) if axis == 0 else np.asarray(part).T for part in parts)
    irregular = None if parts.irregular is None else (np.asarray(parts.irregular) if axis == 0
                                                      else np.asarray(parts.irregular).T)
    for k in range(exact.shape[1]):
        alone_parts = trendsplit.split(exact[:, k], **settings_given)
        assert same_bits(trend[:, k], alone_parts.trend), f"trend of series {k}"
        assert same_bits(cycle[:, k], alone_parts.cycle), f"cycle of series {k}"
        assert (irregular is None) == (alone_parts.irregular is None)
        if irregular is not None:
            assert same_bits(irregular[:, k], alone_parts.irregular), f"irregular of series {k}"
        if "lamb" in settings_given:
            assert np.ravel(parts.lamb)[k] == alone_parts.lamb, f"weight of series {k}"


def _refused(values, settings_given):
    try:
        trendsplit.split(values, **settings_given)
    except ValueError:
        return True
    return False
