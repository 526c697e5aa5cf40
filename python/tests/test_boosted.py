"""The iterated (boosted) smoother: the passes against a dense (I - S)^m y
and an exact rational solve, the criterion's traces against a dense
eigendecomposition, and each stopping rule against a straightforward dense
implementation of its definition."""

import math
from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

import trendsplit

DATA = Path(__file__).resolve().parents[2] / "data"


def gdp():
    return np.loadtxt(DATA / "us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1)


def walk(n, seed, drift=0.0):
    return np.cumsum(drift + np.random.default_rng(seed).standard_normal(n))


def smoother_matrix(n, lamb):
    d = np.diff(np.eye(n), 2, axis=0)
    return np.linalg.inv(np.eye(n) + lamb * d.T @ d), d


def dense_cycles(y, lamb, passes):
    """c(1) .. c(passes) by dense products."""
    s, _ = smoother_matrix(len(y), lamb)
    cycles, c = [], y
    for _ in range(passes):
        c = c - s @ c
        cycles.append(c)
    return cycles


def dense_criterion(y, lamb, largest):
    """IC(1) .. IC(largest) of the definition, the traces from a dense
    eigendecomposition of D'D."""
    n = len(y)
    _, d = smoother_matrix(n, lamb)
    e = np.linalg.eigvalsh(d.T @ d)
    shares = lamb * e / (1.0 + lamb * e)
    cycles = dense_cycles(y, lamb, largest)
    plain = cycles[0] @ cycles[0]
    return np.array([c @ c / plain + math.log(n) * np.sum(1.0 - shares ** m) / np.sum(shares)
                     for m, c in enumerate(cycles, 1)])


def dense_adf(c):
    """The statistic of the unit-root rule as its definition states it:
    Dc[t] on 1, c[t-1] and p lagged differences, p by BIC over 0 .. pmax on
    the last T differences, by a dense least-squares solve."""
    n = len(c)
    largest = int(math.floor(12.0 * (n / 100.0) ** 0.25))
    dc = np.diff(c)  # dc[t - 1] = c[t] - c[t - 1]
    rows = range(largest + 1, n)
    count = len(rows)
    best, chosen = math.inf, None
    for p in range(largest + 1):
        x = np.array([[1.0, c[t - 1]] + [dc[t - j - 1] for j in range(1, p + 1)] for t in rows])
        target = np.array([dc[t - 1] for t in rows])
        beta, *_ = np.linalg.lstsq(x, target, rcond=None)
        rss = np.sum((target - x @ beta) ** 2)
        bic = count * math.log(rss / count) + (p + 2) * math.log(count)
        if bic < best:
            best, chosen = bic, (x, target, beta, rss)
    x, target, beta, rss = chosen
    variance = rss / (count - x.shape[1]) * np.linalg.inv(x.T @ x)[1, 1]
    return beta[1] / math.sqrt(variance), count


def critical_value(rows, level):
    b = {0.01: (-3.43035, -6.5393, -16.786, -79.433), 0.05: (-2.86154, -2.8903, -4.234, -40.040),
         0.1: (-2.56677, -1.5384, -2.809, 0.0)}[level]
    return b[0] + b[1] / rows + b[2] / rows ** 2 + b[3] / rows ** 3


def dense_through_gaps(y, lamb, passes):
    """(trend, cycle) of m passes through missing dates by dense solves of
    (W + lamb D'D) tau = W c, W 0 at a missing date: the cycle at the
    observed dates, the trend there y - c, at a missing date the passes'
    trends added up."""
    n = len(y)
    observed = ~np.isnan(y)
    d = np.diff(np.eye(n), 2, axis=0)
    a = np.diag(observed.astype(float)) + lamb * d.T @ d
    cycle, missing_trend = np.where(observed, y, 0.0), np.zeros(n)
    for _ in range(passes):
        tau = np.linalg.solve(a, np.where(observed, cycle, 0.0))
        missing_trend += np.where(observed, 0.0, tau)
        cycle = np.where(observed, cycle - tau, 0.0)
    return np.where(observed, y - cycle, missing_trend), np.where(observed, cycle, np.nan)


def test_passes_through_missing_dates():
    """A fixed number of passes takes missing dates (gaps="fill"): against
    the dense weighted iteration; the rules refuse them."""
    y = 100.0 * np.log(gdp())[:120]
    y[[30, 31, 77]] = np.nan
    for passes in (2, 5):
        trend, cycle = trendsplit.split(y, 1600.0, boost=passes, gaps="fill")
        expected_trend, expected_cycle = dense_through_gaps(y, 1600.0, passes)
        assert np.max(np.abs(trend - expected_trend)) <= 1e-11 * np.nanmax(np.abs(y))
        assert np.array_equal(np.isnan(cycle), np.isnan(expected_cycle))
        assert np.nanmax(np.abs(cycle - expected_cycle)) <= 1e-11 * np.nanmax(np.abs(y))
    with pytest.raises(ValueError, match="boost is not taken with gaps"):
        trendsplit.trend(y, 1600.0, boost="bic", gaps="fill")


def test_one_pass_is_the_plain_smoother_bit_for_bit():
    y = gdp()
    plain = trendsplit.split(y, 1600.0)
    once = trendsplit.split(y, 1600.0, boost=1)
    assert np.array_equal(plain[0], once[0]) and np.array_equal(plain[1], once[1])
    fit = trendsplit.boosted(y, stop=1, lamb=1600.0)
    assert np.array_equal(fit.trend, plain[0]) and fit.iterations == 1 and fit.stopped_by is None


@pytest.mark.parametrize("passes", [2, 3, 7, 20])
def test_passes_against_the_dense_iteration(passes):
    """The trend y - (I - S)^m y within 10^-12 of the series' scale."""
    y = 100.0 * np.log(gdp())
    trend, cycle = trendsplit.split(y, 1600.0, boost=passes)
    expected = dense_cycles(y, 1600.0, passes)[-1]
    assert np.max(np.abs(cycle - expected)) <= 1e-12 * np.max(np.abs(y))
    assert np.max(np.abs(trend - (y - expected))) <= 1e-12 * np.max(np.abs(y))


def test_passes_against_an_exact_rational_solve():
    """n = 12, lambda = 6.25, m up to 20: (I - S)^m y in rationals."""
    y = [3.0, 5.0, 4.0, 8.0, 7.0, 11.0, 9.0, 14.0, 12.0, 17.0, 15.0, 21.0]
    n, lamb = len(y), Fraction(25, 4)
    d = [[Fraction((1, -2, 1)[j - i]) if 0 <= j - i <= 2 else Fraction(0) for j in range(n)] for i in range(n - 2)]
    a = [[(i == j) + lamb * sum(d[k][i] * d[k][j] for k in range(n - 2)) for j in range(n)] for i in range(n)]

    def solve(rhs):
        m = [row[:] + [value] for row, value in zip(a, rhs)]
        for c in range(n):
            for r in range(n):
                if r != c and m[r][c] != 0:
                    f = m[r][c] / m[c][c]
                    m[r] = [u - f * v for u, v in zip(m[r], m[c])]
        return [m[i][n] / m[i][i] for i in range(n)]

    cycle = [Fraction(v) for v in y]
    for passes in range(1, 21):
        trend = solve(cycle)
        cycle = [c - t for c, t in zip(cycle, trend)]
        got = trendsplit.cycle(np.array(y), 6.25, boost=passes)
        error = max(abs(float(Fraction(float(g)) - e)) for g, e in zip(got, cycle))
        assert error <= 64 * passes * 2.0 ** -52 * max(abs(v) for v in y), passes


@pytest.mark.parametrize("n", [6, 7, 40, 203, 300])
def test_the_criterion_against_a_dense_eigendecomposition(n):
    """The criterion's path, whose penalty is the trace tr(B_m) from the
    eigenvalues of D'D, against the definition with numpy's eigenvalues:
    within 10^-12 relative."""
    y = walk(n, n, drift=0.3)
    fit = trendsplit.boosted(y, stop="bic", lamb=1600.0, max_iterations=40)
    expected = dense_criterion(y, 1600.0, len(fit.path))
    assert np.allclose(fit.path, expected, rtol=1e-12, atol=0), np.max(np.abs(fit.path / expected - 1))


@pytest.mark.parametrize("name,y,lamb", [
    ("random walk", walk(200, 1), 1600.0),
    ("random walk with drift", walk(300, 2, drift=0.5), 1600.0),
    ("a cycle that keeps a unit root", walk(160, 3) + np.cumsum(walk(160, 4)) * 0.05, 1e5),
    ("GDP, 100 ln y", 100.0 * np.log(gdp()), 1600.0),
])
def test_each_rule_against_its_dense_definition(name, y, lamb):
    """The criterion's m* is the smallest minimiser over 1 .. M of the dense
    path; the test's m* is the first m whose dense statistic is below the
    critical value, and the statistic agrees to 10^-9."""
    largest = 30
    by_criterion = trendsplit.boosted(y, stop="bic", lamb=lamb, max_iterations=largest)
    path = dense_criterion(y, lamb, largest)
    assert by_criterion.iterations == int(np.argmin(path)) + 1, name
    assert by_criterion.stopped_by == "bic" and by_criterion.bound_reached == (by_criterion.iterations == largest)
    by_test = trendsplit.boosted(y, stop="adf", lamb=lamb, max_iterations=largest)
    cycles = dense_cycles(y, lamb, by_test.iterations)
    for m, c in enumerate(cycles, 1):
        statistic, rows = dense_adf(c)
        assert abs(by_test.path[m - 1] - statistic) <= 1e-9 * abs(statistic), (name, m)
        rejected = statistic < critical_value(rows, 0.05)
        assert rejected == (m == by_test.iterations and not by_test.bound_reached), (name, m)
    assert by_test.critical == pytest.approx(critical_value(len(y) - int(12 * (len(y) / 100) ** 0.25) - 1, 0.05))


def test_the_critical_value_surface():
    assert critical_value(100, 0.05) == pytest.approx(-2.8909, abs=5e-5)


def test_a_table_iterates_each_series_alone():
    table = np.column_stack([walk(120, k, drift=0.2) for k in range(5)])
    table[:7, 3] = np.nan
    fit = trendsplit.boosted(table, stop="bic", lamb=1600.0)
    for k in range(5):
        alone = trendsplit.boosted(table[:, k], stop="bic", lamb=1600.0)
        assert np.array_equal(fit.trend[:, k], alone.trend, equal_nan=True)
        assert fit.iterations[k] == alone.iterations


@pytest.mark.parametrize("call,error,words", [
    (lambda y: trendsplit.trend(y, boost=0), ValueError,
     'boost must be a whole number from 1 to 1000, or "bic" or "adf"; got 0'),
    (lambda y: trendsplit.trend(y, boost="aic"), ValueError, 'got "aic"'),
    (lambda y: trendsplit.trend(y, boost=2, one_sided=True), ValueError, "boost is not taken with one_sided"),
    (lambda y: trendsplit.trend(np.r_[y[:20], np.nan, y[21:]], boost="adf", gaps="fill"), ValueError,
     "boost is not taken with gaps"),
    (lambda y: trendsplit.boosted(y, stop="adf", level=0.2), ValueError, "boost_level must be 0.01, 0.05 or 0.1"),
    (lambda y: trendsplit.boosted(y[:12], stop="adf"), ValueError,
     "the unit-root test that stops boost \"adf\" needs at least 18 observations; it has 12"),
    (lambda y: trendsplit.trend(y, boost=2, method="regression"), ValueError,
     "boost is a setting of the smoother, not of the regression filter"),
])
def test_refusals(call, error, words):
    with pytest.raises(error) as raised:
        call(gdp())
    assert words in str(raised.value)
