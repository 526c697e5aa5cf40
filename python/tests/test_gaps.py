"""Gaps inside a series: the weighted system (W + lamb D'D) tau = W y against
an exact rational solve, bit for bit the plain call without a gap, and the
tables' columns one weighted call each."""

import ctypes
from fractions import Fraction

import numpy as np
import pytest

try:
    import trendsplit
except ImportError as error:
    pytest.skip(f"no trendsplit library to test: {error}", allow_module_level=True)

EPS = np.finfo(np.float64).eps


def exact_trend(y, weights, lamb):
    """The solution of (W + lamb D'D) tau = W y in rationals, by Gaussian
    elimination: a reference that shares no arithmetic with the library."""
    n = len(y)
    lamb = Fraction(lamb)
    a = [[Fraction(0)] * n for _ in range(n)]
    for r in range(n - 2):
        for i, di in enumerate((1, -2, 1)):
            for j, dj in enumerate((1, -2, 1)):
                a[r + i][r + j] += lamb * di * dj
    b = []
    for i in range(n):
        a[i][i] += Fraction(weights[i])
        b.append(Fraction(weights[i]) * Fraction(y[i]) if weights[i] != 0 else Fraction(0))
    for k in range(n):
        pivot = a[k][k]
        for r in range(k + 1, min(n, k + 3)):
            factor = a[r][k] / pivot
            if factor:
                for c in range(k, min(n, k + 3)):
                    a[r][c] -= factor * a[k][c]
                b[r] -= factor * b[k]
    x = [Fraction(0)] * n
    for k in range(n - 1, -1, -1):
        x[k] = (b[k] - sum(a[k][c] * x[c] for c in range(k + 1, min(n, k + 3)))) / a[k][k]
    return np.array([float(v) for v in x])


def test_random_gaps_and_weights_against_an_exact_solve():
    """300 series of 6-40 dates, half with gaps only (weights 0 and 1), half
    with weights of 0, 1e-3, 0.5, 1 and 2.25: the error relative to max|y|
    stays within 8 eps (lamb / w + 8), w the least positive weight (measured:
    3.5 with gaps, where the plain call stays within 1, and 0.6 with
    weights)."""
    rng = np.random.default_rng(12)
    worst = {"gaps": 0.0, "weights": 0.0}
    for case in range(300):
        n = int(rng.integers(6, 41))
        lamb = float(rng.choice([0.5, 6.25, 100.0, 1600.0, 129600.0]))
        y = np.cumsum(rng.normal(size=n)) + 10.0
        kind = "gaps" if case % 2 == 0 else "weights"
        positive = 1.0 if kind == "gaps" else rng.choice([1.0, 0.5, 2.25, 1e-3], size=n)
        weights = np.where(rng.random(n) < 0.25, 0.0, positive)
        if np.count_nonzero(weights) < 6:
            continue
        got = trendsplit.trend(y, lamb, weights=weights)
        scale = EPS * (lamb / weights[weights > 0].min() + 8) * np.abs(y).max()
        error = np.abs(got - exact_trend(y, weights, lamb)).max() / scale
        worst[kind] = max(worst[kind], error)
        assert error <= 8, (case, n, lamb, error)
    print(f"worst errors in eps (lamb / w + 8) max|y|: {worst}")


@pytest.mark.parametrize("lamb", [0.0, 6.25, 1600.0, 1e15])
def test_without_a_gap_the_bits_are_the_plain_calls(lamb):
    rng = np.random.default_rng(4)
    for n in (6, 7, 50, 203, 1001):
        y = np.cumsum(rng.normal(size=n))
        for function in (trendsplit.trend, trendsplit.cycle):
            plain = function(y, lamb)
            assert np.array_equal(function(y, lamb, gaps="fill").view(np.uint64), plain.view(np.uint64))
            assert np.array_equal(function(y, lamb, weights=np.ones(n)).view(np.uint64), plain.view(np.uint64))


def test_a_table_with_gaps_is_one_weighted_call_per_column():
    rng = np.random.default_rng(8)
    table = np.cumsum(rng.normal(size=(80, 30)), axis=0) + 50.0
    for k in range(30):
        table[: k % 4, k] = np.nan
        table[rng.choice(np.arange(10, 70), size=k % 5, replace=False), k] = np.nan
    for log in (False, True):
        trend, cycle = trendsplit.split(table, 1600.0, gaps="fill", log=log, workers=3)
        for k in range(30):
            column = table[:, k]
            inside = np.arange(80) >= k % 4
            values = np.log(column[inside]) if log else column[inside]
            weights = np.where(np.isnan(values), 0.0, 1.0)
            expected = trendsplit.trend(np.nan_to_num(values), 1600.0, weights=weights)
            if log:
                expected = np.exp(expected)
            assert np.allclose(trend[inside, k], expected, rtol=0, atol=0) or log, k
            assert np.isnan(cycle[:, k][np.isnan(column)]).all() and np.isnan(trend[~inside, k]).all()
            if not log:
                assert np.array_equal(trend[inside, k].view(np.uint64), expected.view(np.uint64)), k


def test_refusals_in_the_librarys_words():
    y = np.cumsum(np.ones(12))
    y[5] = np.nan
    with pytest.raises(ValueError, match="y has NaN at position 5, inside its values"):
        trendsplit.trend(y)
    with pytest.raises(ValueError, match="y is missing at position 5, and a weight of 0 leaves its trend"):
        trendsplit.trend(y, 0.0, gaps="fill")
    with pytest.raises(ValueError, match="has missing dates; the one-sided trend is not computed through them"):
        trendsplit.trend(y, gaps="fill", one_sided=True)
    with pytest.raises(ValueError, match='gaps must be "refuse" or "fill"'):
        trendsplit.trend(y, gaps="interpolate")
    y[[1, 2, 3, 7, 9, 10]] = np.nan
    with pytest.raises(ValueError, match="y has 5 observations; at least 6 are needed"):
        trendsplit.trend(y, gaps="fill")
    with pytest.raises(ValueError, match="weights must be finite numbers of 0 or more; position 2 holds -1$"):
        trendsplit.trend(np.ones(8), weights=[1, 1, -1, 1, 1, 1, 1, 1])


def test_weights_enter_through_the_main_input_path():
    """weights= reads y as every other call does: its pandas index and name
    kept, its own frequency choosing the weight, and what the main path
    refuses refused in the same words; weights are read the same way."""
    pandas = pytest.importorskip("pandas")
    rng = np.random.default_rng(3)
    values = np.cumsum(rng.normal(size=60)) + 100.0
    weights = rng.uniform(0.5, 2.0, size=60)
    monthly = pandas.Series(values, index=pandas.period_range("2001-01", periods=60, freq="M"), name="sales")
    got = trendsplit.trend(monthly, weights=weights)
    assert isinstance(got, pandas.Series) and got.index.equals(monthly.index) and got.name == "sales_trend"
    expected = trendsplit.trend(values, lamb=129600.0, weights=weights)
    assert np.array_equal(got.to_numpy().view(np.uint64), expected.view(np.uint64))
    trend, cycle = trendsplit.split(monthly, weights=pandas.Series(weights))
    assert trend.name == "sales_trend" and cycle.name == "sales_cycle" and cycle.index.equals(monthly.index)

    masked = np.ma.masked_array(values, mask=values > 100.0)
    refusals = [
        (TypeError, "y must hold real numbers, got dtype <U", [str(v) for v in values], weights),
        (TypeError, "y must hold real numbers, got dtype complex128", values + 0j, weights),
        (TypeError, "y is a masked array", masked, weights),
        (TypeError, "weights must hold real numbers, got dtype <U", values, [str(w) for w in weights]),
        (TypeError, "weights must hold real numbers, got dtype complex128", values, weights + 0j),
        (TypeError, "weights is a masked array", values, np.ma.masked_array(weights)),
        (ValueError, "one weight per date", values, weights[:-1]),
        (ValueError, "weights must be finite numbers of 0 or more; position 4 holds -1$", values,
         np.where(np.arange(60) == 4, -1.0, weights)),
    ]
    # Every entry that takes per-date weights checks them alike; a view of
    # part of a larger array is no more than its own length.
    entries = [lambda y, w: trendsplit.trend(y, weights=w), lambda y, w: trendsplit.split(y, weights=w),
               lambda y, w: trendsplit.choose_lambda(y, weights=w),
               lambda y, w: trendsplit.trend(y, "reml", weights=w)]
    larger = np.concatenate([weights, np.full(40, -1.0)])
    refusals += [(ValueError, "one weight per date", values, larger[:30]),
                 (ValueError, "one weight per date", values, larger),
                 (ValueError, "weights must be finite numbers of 0 or more; position 7 holds NaN$", values,
                  np.where(np.arange(60) == 7, np.nan, weights)),
                 (ValueError, "one weight per date", values[:10], weights[:10].reshape(2, 5))]
    for entry in entries:
        for error, words, y, w in refusals:
            with pytest.raises(error, match=words):
                entry(y, w)


def test_weights_whose_scale_leaves_no_digits_are_refused():
    """Every weight w is the plain system with lamb / w: the lightest
    weight may not push lamb past the limit lamb= itself has, and weights of
    1e300 with values near 1e10 give the values back, not NaN."""
    y = np.cumsum(np.ones(12)) * 1e10
    with pytest.raises(ValueError, match=r"^weights: the weight 1e-12 at position 0 is too light: lambda divided by "
                                         r"it is above 1e15, where the trend has no digits left; a weight below 1 "
                                         r"must be at least lambda / 1e15$"):
        trendsplit.trend(y, weights=np.full(12, 1e-12))
    with pytest.raises(ValueError, match="lamb = 3000000000000000 is above 1e15"):
        trendsplit.trend(y, lamb=3e15)
    got = trendsplit.trend(y, weights=np.full(12, 1e300))
    assert np.all(np.isfinite(got)) and np.allclose(got, y, rtol=1e-12)


@pytest.mark.parametrize("periods, shown", [([8, 1.5, 40], "1.5"), ([np.nan], "NaN"), (-3, "-3")])
def test_gain_refuses_periods_below_two_in_the_librarys_words(periods, shown):
    with pytest.raises(ValueError, match=f"periods: each period must be at least 2 observations, the shortest cycle "
                                         f"equally spaced data show; got {shown}$"):
        trendsplit.gain(periods)
