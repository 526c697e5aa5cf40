"""The weight the data choose and the trend's bands: the library's smoother
against an exact rational inverse of W + lamb D'D, the front end's calls
against the library's with the chosen weight, and the refusals."""

import ctypes
import math
import pickle
from fractions import Fraction
from statistics import NormalDist

import numpy as np
import pytest

import library_math

try:
    import trendsplit
    from trendsplit import _constants
except ImportError as error:
    pytest.skip(f"no trendsplit library to test: {error}", allow_module_level=True)


def exact_inverse(weights, lamb):
    """(A^-1, det A) of A = W + lamb D'D in rationals, by Gauss-Jordan."""
    n = len(weights)
    lamb = Fraction(lamb)
    a = [[Fraction(0)] * n for _ in range(n)]
    for i, w in enumerate(weights):
        a[i][i] = Fraction(w)
    for r in range(n - 2):
        for i, di in enumerate((1, -2, 1)):
            for j, dj in enumerate((1, -2, 1)):
                a[r + i][r + j] += lamb * di * dj
    inv = [[Fraction(int(i == j)) for j in range(n)] for i in range(n)]
    det = Fraction(1)
    for c in range(n):
        p = next(r for r in range(c, n) if a[r][c] != 0)
        a[c], a[p], inv[c], inv[p] = a[p], a[c], inv[p], inv[c]
        det *= a[c][c] * (-1 if p != c else 1)
        pivot = a[c][c]
        a[c] = [v / pivot for v in a[c]]
        inv[c] = [v / pivot for v in inv[c]]
        for r in range(n):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
                inv[r] = [x - f * y for x, y in zip(inv[r], inv[c])]
    return inv, det


def smoother(y, weights, lamb, options=0):
    """The library's trendsplit_smoother(): (trend, variance, measures)."""
    library = trendsplit._companion.library
    n = len(y)
    trend, variance, measures = np.empty(n), np.empty(n), np.empty(_constants.measures)
    address = lambda a: None if a is None else a.ctypes.data_as(ctypes.c_void_p)
    function = library.trendsplit_smoother
    function.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_uint32,
                         ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint64,
                         ctypes.c_void_p]
    status = function(address(y), address(weights), n, lamb, options, address(trend), address(variance),
                      address(measures), None, 0, None)
    assert status == 0
    return trend, variance, measures


@pytest.mark.parametrize("n, lamb, kind", [(6, 1.0, "plain"), (12, 1600.0, "plain"), (15, 6.25, "gaps"),
                                           (14, 100.0, "weights"), (10, 0.5, "weights")])
def test_diagonal_trace_and_criteria_against_the_exact_inverse(n, lamb, kind):
    rng = np.random.default_rng(n)
    y = np.cumsum(rng.normal(size=n)) + 10.0
    weights = np.ones(n)
    if kind == "gaps":
        y[[4, 5, 9]] = np.nan
        weights[[4, 5, 9]] = 0.0
    if kind == "weights":
        weights = rng.integers(1, 8, size=n) / 4.0
    inv, det = exact_inverse(weights, lamb)
    trend, variance, measures = smoother(y, weights if kind == "weights" else None, lamb,
                                         _constants.gaps if kind == "gaps" else 0)
    diagonal = np.array([float(inv[i][i]) for i in range(n)])
    tolerance = 8 * np.finfo(float).eps * (1 + 16 * lamb)
    assert np.abs(variance - diagonal).max() <= tolerance * diagonal.max()
    rhs = [Fraction(w) * Fraction(v) if w > 0 else Fraction(0) for w, v in zip(weights, y)]
    exact_trend = [sum(inv[i][j] * rhs[j] for j in range(n)) for i in range(n)]
    m = int((weights > 0).sum())
    rss = sum(Fraction(w) * (Fraction(v) - t) ** 2 for w, v, t in zip(weights, y, exact_trend) if w > 0)
    trace = sum(Fraction(w) * inv[i][i] for i, w in enumerate(weights))
    penalty = sum((exact_trend[i + 2] - 2 * exact_trend[i + 1] + exact_trend[i]) ** 2 for i in range(n - 2))
    sigma2 = (rss + Fraction(lamb) * penalty) / (m - 2)
    assert measures[_constants.measure_trace] == pytest.approx(float(trace), rel=tolerance)
    assert measures[_constants.measure_log_det] == pytest.approx(math.log(det), rel=1e-13, abs=1e-13)
    assert measures[_constants.measure_gcv] == pytest.approx(float(m * rss / (m - trace) ** 2), rel=1e-10)
    reml = (m - 2) * math.log(sigma2) + math.log(det) - (n - 2) * math.log(lamb)
    assert measures[_constants.measure_reml] == pytest.approx(reml, rel=1e-12)


def test_chosen_weight_gives_the_bits_of_the_call_with_it():
    gdp = np.loadtxt(trendsplit_data("us-real-gdp-quarterly.csv"), delimiter=",", skiprows=1, usecols=1)
    for method in ("gcv", "reml"):
        lamb = trendsplit.choose_lambda(gdp, method)
        assert type(lamb) is float and 0.0625 <= lamb <= 2.0 ** 44
        for one_sided in (False, True):
            t, c = trendsplit.split(gdp, lamb=method, one_sided=one_sided)
            want_t, want_c = trendsplit.split(gdp, lamb=lamb, one_sided=one_sided)
            np.testing.assert_array_equal(t, want_t)
            np.testing.assert_array_equal(c, want_c)
        np.testing.assert_array_equal(trendsplit.cycle(gdp, method), trendsplit.cycle(gdp, lamb))
    # The logarithm: the criterion of ln y (close to numpy's logarithm's),
    # and ln y split with its weight.
    chosen = trendsplit.choose_lambda(np.log(gdp))
    _, lamb = trendsplit._chosen_weights(gdp, "gcv", None, None, 0, "refuse", None, _constants.log, None)
    assert lamb[0] == pytest.approx(chosen, rel=1e-6)
    np.testing.assert_array_equal(trendsplit.trend(gdp, "gcv", log=True), trendsplit.trend(gdp, lamb[0], log=True))
    with pytest.raises(ValueError, match="y at position 3: -1 is not above 0"):
        trendsplit.trend(np.r_[gdp[:3], -1.0, gdp[4:]], "gcv", log=True)


def test_each_series_of_a_table_gets_its_own_weight():
    pandas = pytest.importorskip("pandas")
    rng = np.random.default_rng(4)
    walks = np.cumsum(rng.normal(size=(120, 3)), axis=0) + rng.normal(size=(120, 3)) * [0.1, 1.0, 5.0]
    walks[:10, 1] = np.nan  # a series that starts later
    frame = pandas.DataFrame(walks, columns=["a", "b", "c"])
    chosen = trendsplit.choose_lambda(frame, "reml")
    assert list(chosen.index) == ["a", "b", "c"] and len(set(chosen)) == 3
    trend = trendsplit.trend(frame, lamb="reml")
    for name in frame:
        column = frame[name].to_numpy()
        span = ~np.isnan(column)
        assert chosen[name] == trendsplit.choose_lambda(column[span], "reml")
        np.testing.assert_array_equal(trend[name].to_numpy()[span], trendsplit.trend(column[span], chosen[name]))
        assert np.isnan(trend[name].to_numpy()[~span]).all()


@pytest.mark.parametrize("order, workers, options", [
    ("F", 1, {}), ("C", 3, {}), ("F", 2, {"one_sided": True}), ("C", 1, {"log": True}),
    ("F", 4, {"gaps": "fill"}),
])
def test_a_table_chooses_each_weight_in_the_library_on_the_workers(order, workers, options):
    """lamb="gcv" on a table goes through the library's request: each
    column's weight from its own span, then its split, bit for bit one
    choose_lambda() and one trend() call per column, in either layout and
    on any number of workers; .lamb holds the weights."""
    rng = np.random.default_rng(9)
    table = 50.0 + np.cumsum(rng.normal(size=(90, 7)), axis=0) + rng.normal(size=(90, 7)) * np.linspace(0.2, 3, 7)
    table[:6, 2] = np.nan  # a later start
    table[-4:, 5] = np.nan  # an earlier end
    if "gaps" in options:
        table[40, 3] = np.nan
    table = np.asarray(table, order=order)
    parts = trendsplit.split(table, lamb="gcv", workers=workers, **options)
    for k in range(table.shape[1]):
        column = table[:, k]
        span = np.flatnonzero(~np.isnan(column))
        inside = column[span[0]:span[-1] + 1]
        if "log" in options:  # the criterion of ln y, as the package's own search takes it
            chosen = trendsplit._chosen_weights(inside, "gcv", None, None, 0, "refuse", None, _constants.log, None)[1][0]
        else:
            chosen = trendsplit.choose_lambda(inside, "gcv", gaps=options.get("gaps"))
        assert parts.lamb[k] == chosen, k
        alone = trendsplit.split(inside, lamb=chosen, **options)
        np.testing.assert_array_equal(parts.trend[span[0]:span[-1] + 1, k], alone.trend)
        np.testing.assert_array_equal(parts.cycle[span[0]:span[-1] + 1, k], alone.cycle)
        assert np.isnan(parts.trend[:span[0], k]).all() and np.isnan(parts.trend[span[-1] + 1:, k]).all()


def test_a_weight_at_the_search_limit_is_said_for_its_series_in_a_table():
    """The squares' restricted likelihood still falls at 2^-24: in a table,
    the warning names that series alone, and .lamb holds its weight."""
    squares = np.arange(30.0) ** 2
    noisy = squares + np.random.default_rng(2).normal(size=30) * 40.0
    with pytest.warns(RuntimeWarning) as said:
        parts = trendsplit.split(np.column_stack([noisy, squares]), lamb="reml")
    limited = [str(w.message) for w in said if "search's limit" in str(w.message)]
    assert len(limited) == 1 and limited[0].startswith("column 1: the weight the data choose, 5.96"), limited
    assert parts.lamb[1] == 2.0 ** -24 and parts.lamb[0] > 2.0 ** -24


def test_bands_are_the_trend_plus_minus_z_sigma_root_of_the_diagonal():
    rng = np.random.default_rng(8)
    y = np.cumsum(rng.normal(size=40)) + rng.normal(size=40)
    lamb, n = 50.0, 40
    inv, _ = exact_inverse(np.ones(n), lamb)
    trend, _, measures = smoother(y, None, lamb)
    z = NormalDist().inv_cdf(0.5 + 0.5 * 0.8)
    lower, upper = trendsplit.bands(y, 0.8, lamb=lamb)
    half = z * np.sqrt(measures[_constants.measure_scale] * np.array([float(inv[i][i]) for i in range(n)]))
    np.testing.assert_allclose(lower, trend - half, rtol=1e-13)
    np.testing.assert_allclose(upper, trend + half, rtol=1e-13)
    # The one-sided band: none at the first five dates, each later one from
    # its prefix's own inverse.
    lower, upper = trendsplit.bands(y, 0.8, lamb=lamb, one_sided=True)
    assert np.isnan(lower[:5]).all() and np.isnan(upper[:5]).all()
    one_sided = trendsplit.trend(y, lamb, one_sided=True)
    for t in (5, 17, 39):
        prefix, _ = exact_inverse(np.ones(t + 1), lamb)
        width = z * math.sqrt(measures[_constants.measure_scale] * float(prefix[t][t]))
        assert upper[t] - one_sided[t] == pytest.approx(width, rel=1e-12)


@pytest.mark.parametrize("call, error, words", [
    (lambda y: trendsplit.choose_lambda(y, "aic"), ValueError, 'method must be "gcv" or "reml", got \'aic\''),
    (lambda y: trendsplit.bands(y, 1.0), ValueError, "level must be above 0 and at most 0.999999; got 1"),
    (lambda y: trendsplit.bands(y, 0.0), ValueError, "level must be above 0 and at most 0.999999; got 0"),
    (lambda y: trendsplit.bands(y, "high"), TypeError, "level must be a real number"),
    (lambda y: trendsplit.trend(y, "gcv", frequency=4), ValueError, "choose the weight one way: lamb, frequency or cutoff_period, not lamb and frequency"),
    (lambda y: trendsplit.trend(y, "gcv", out=np.empty(len(y))), ValueError, "not with out"),
    (lambda y: trendsplit.choose_lambda(y[:5]), ValueError, "y has 5 observations; at least 6 are needed"),
    (lambda y: trendsplit.choose_lambda(np.r_[y[:5], np.nan, y[6:]]), ValueError, 'gaps="fill"'),
])
def test_refusals_in_the_librarys_words(call, error, words):
    y = np.cumsum(np.random.default_rng(2).normal(size=30))
    with pytest.raises(error, match=None) as raised:
        call(y)
    assert words in str(raised.value)


def trendsplit_data(name):
    import os
    here = os.path.dirname(os.path.abspath(__file__))
    for folder in (os.path.join(here, "..", "..", "data"), os.environ.get("TRENDSPLIT_DATA_DIR", "")):
        if os.path.exists(os.path.join(folder, name)):
            return os.path.join(folder, name)
    pytest.skip(f"{name} is not beside the package")


def test_a_tables_bands_are_each_series_own():
    pandas = pytest.importorskip("pandas")
    rng = np.random.default_rng(6)
    walks = np.cumsum(rng.normal(size=(90, 40)), axis=0)
    walks[:7, 3] = np.nan  # a series that starts later
    frame = pandas.DataFrame(walks, columns=[f"s{k}" for k in range(40)])
    for lamb in (1600.0, "gcv"):
        lower, upper = trendsplit.bands(frame, 0.9, lamb=lamb)
        assert list(lower.columns) == list(frame.columns) and (lower.index == frame.index).all()
        for name in frame:
            low, high = trendsplit.bands(frame[name].to_numpy(), 0.9, lamb=lamb)
            np.testing.assert_array_equal(lower[name].to_numpy(), low)
            np.testing.assert_array_equal(upper[name].to_numpy(), high)


def test_the_weight_from_the_data_with_a_weight_per_date():
    """With weights=, the chosen weight minimises the weighted criterion (no
    weight of a fine grid does better), and trend(..., "gcv", weights=) is
    the weighted trend under it."""
    rng = np.random.default_rng(12)
    y = np.cumsum(np.cumsum(rng.normal(size=80))) * 0.1 + rng.normal(size=80)
    weights = rng.integers(1, 9, size=80) / 4.0
    lamb = trendsplit.choose_lambda(y, "gcv", weights=weights)
    _, _, chosen = smoother(y, weights, lamb)
    grid = [smoother(y, weights, 2.0 ** u)[2][_constants.measure_gcv] for u in np.arange(-4.0, 44.0, 0.05)]
    assert chosen[_constants.measure_gcv] <= min(grid) * (1 + 1e-4)
    np.testing.assert_array_equal(trendsplit.trend(y, "gcv", weights=weights),
                                  trendsplit.trend(y, lamb, weights=weights))


def test_a_weight_at_the_searchs_limit_is_said():
    """The squares' restricted likelihood still falls at 2^-24: the weight
    there, with a warning in the library's words; the split under it."""
    y = np.arange(30.0) ** 2
    with pytest.warns(RuntimeWarning, match=r"^y: the weight the data choose, 5.9604644775390625e-08, is at the "
                                            r"search's limit: the criterion still falls there"):
        assert trendsplit.choose_lambda(y, "reml") == 2.0 ** -24
    with pytest.warns(RuntimeWarning, match="at the search's limit"):
        trend = trendsplit.trend(y, "reml")
    np.testing.assert_array_equal(trend, trendsplit.trend(y, 2.0 ** -24))


def test_split_gives_the_weights_it_used():
    """split's result unpacks as (trend, cycle) and carries the weight: each
    series' own with a criterion, in choose_lambda's form, so that no second
    search is needed; the given or default weight otherwise."""
    pandas = pytest.importorskip("pandas")
    rng = np.random.default_rng(8)
    frame = pandas.DataFrame(np.cumsum(rng.normal(size=(70, 3)), axis=0) + rng.normal(size=(70, 3)),
                             columns=["a", "b", "c"])
    result = trendsplit.split(frame, "reml")
    trend, cycle = result
    assert result.trend is trend and result.cycle is cycle
    pandas.testing.assert_series_equal(result.lamb, trendsplit.choose_lambda(frame, "reml"))
    assert trendsplit.split(frame["b"].to_numpy(), "gcv").lamb == trendsplit.choose_lambda(frame["b"], "gcv")
    assert trendsplit.split(frame, 100.0).lamb == 100.0
    assert trendsplit.split(frame["a"].to_numpy()).lamb == 1600.0
    assert trendsplit.split(frame["a"].to_numpy(), frequency=12).lamb == 129600.0
    assert trendsplit.split(frame["a"].to_numpy(), weights=np.ones(70), frequency=1).lamb == 6.25
    # It travels as a tuple does: pickled (multiprocessing, a cluster), whole.
    again = pickle.loads(pickle.dumps(result))
    assert isinstance(again, trendsplit.Split) and len(again) == 2
    pandas.testing.assert_series_equal(again.lamb, result.lamb)
    pandas.testing.assert_frame_equal(again.trend, trend)


def test_the_librarys_logarithm_is_the_one_stated_in_the_tests():
    """The library's logarithm and exponential, as the tests state them step
    for step, are within about two units in the last place of Python's; the
    split of the logarithm is their bits (test_trendsplit, the conformance
    table)."""
    rng = np.random.default_rng(4)
    for x in np.exp(rng.uniform(-700.0, 700.0, size=2000)):
        assert library_math.log_of(x) == pytest.approx(math.log(x), rel=5e-16, abs=1e-300)
    for x in rng.uniform(-700.0, 700.0, size=2000):
        assert library_math.exp_of(x) == pytest.approx(math.exp(x), rel=5e-16)
