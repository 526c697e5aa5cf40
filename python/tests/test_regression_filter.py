"""The regression filter through the library's request: against an exact
rational least-squares solve, its empty dates, gaps, the logarithm, real
time, tables against one call per series, and its refusals."""

from fractions import Fraction
from pathlib import Path

import numpy as np
import pytest

import trendsplit
from library_math import exp_of, log_of

DATA = Path(__file__).resolve().parents[2] / "data"
EPS = np.finfo(float).eps


def gdp():
    return np.loadtxt(DATA / "us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1)


def exact_forecasts(y, horizon, lags, dates=None):
    """{date: forecast} of the least-squares regression of y(t + h) on 1 and
    y(t), ..., y(t - p + 1) over every row without a NaN, solved in
    rationals (the normal equations are exact there); `dates`, when given,
    are the rows fitted (the last date of a prefix, for real time)."""
    rows = [t for t in range(horizon + lags - 1, len(y) if dates is None else dates)
            if not np.isnan(y[t]) and not any(np.isnan(y[t - horizon - j]) for j in range(lags))]
    terms = [[Fraction(1)] + [Fraction(float(y[t - horizon - j])) for j in range(lags)] for t in rows]
    targets = [Fraction(float(y[t])) for t in rows]
    k = lags + 1
    a = [[sum(x[i] * x[j] for x in terms) for j in range(k)] + [sum(x[i] * b for x, b in zip(terms, targets))]
         for i in range(k)]
    for col in range(k):
        pivot = next(r for r in range(col, k) if a[r][col] != 0)
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(k):
            if r != col and a[r][col] != 0:
                factor = a[r][col] / a[col][col]
                a[r] = [u - factor * v for u, v in zip(a[r], a[col])]
    beta = [a[i][k] / a[i][i] for i in range(k)]
    return {t: sum(b * x for b, x in zip(beta, row)) for t, row in zip(rows, terms)}


def condition(y, horizon, lags):
    """The condition number of the regression's terms, each scaled to unit
    length (the factor the accuracy law names)."""
    rows = [t for t in range(horizon + lags - 1, len(y))
            if not any(np.isnan(y[t - horizon - j]) for j in range(lags)) and not np.isnan(y[t])]
    x = np.array([[1.0] + [y[t - horizon - j] - y[0] for j in range(lags)] for t in rows])
    return np.linalg.cond(x / np.linalg.norm(x, axis=0))


def near_collinear(n=80, seed=3):
    """Levels in the thousands that a random walk with drift moves by a
    thousandth a date: the lags agree to three digits."""
    rng = np.random.default_rng(seed)
    return 5000.0 + np.cumsum(4.0 + rng.standard_normal(n))


@pytest.mark.parametrize("name,y,horizon,lags", [
    ("GDP, quarterly defaults", gdp()[:120], 8, 4),
    ("GDP, a year ahead, two lags", gdp()[:120], 4, 2),
    ("near-collinear levels", near_collinear(), 8, 4),
    ("near-collinear levels, twelve lags", near_collinear(160), 24, 12),
])
def test_forecasts_match_the_exact_solve(name, y, horizon, lags):
    """|trend - exact| <= 8 (p + 1) n eps kappa max|y - y0|, kappa the
    terms' condition: the accuracy law of the rotations' backward-stable
    fit, and trend + cycle = y at every valued date."""
    trend, cycle = trendsplit.split(y, method="regression", horizon=horizon, lags=lags)
    exact = exact_forecasts(y, horizon, lags)
    errors = np.array([abs(float(Fraction(float(trend[t])) - f)) for t, f in exact.items()])
    bound = 8 * (lags + 1) * len(y) * EPS * condition(y, horizon, lags) * np.max(np.abs(y - y[0]))
    assert errors.max() <= bound, (name, errors.max(), bound)
    assert np.flatnonzero(~np.isnan(trend)).tolist() == sorted(exact)
    assert np.array_equal(trend + cycle, y, equal_nan=True) or \
        np.nanmax(np.abs(trend + cycle - y)) <= EPS * np.max(np.abs(y))


def test_empty_dates_and_the_h_period_change():
    """The first h + p - 1 dates (of each span) are NaN, never zero; lags=0
    is y(t) - y(t - h) exactly, its trend y(t - h)."""
    y = np.r_[np.nan, np.nan, gdp()[:40], np.nan]
    trend = trendsplit.trend(y, method="regression", horizon=8, lags=4)
    assert np.isnan(trend[:2 + 11]).all() and not np.isnan(trend[2 + 11:-1]).any() and np.isnan(trend[-1])
    change = trendsplit.cycle(y, method="regression", horizon=8, lags=0)
    expected = np.full(len(y), np.nan)
    expected[10:-1] = y[10:-1] - y[2:-9]
    assert np.array_equal(change, expected, equal_nan=True)


def test_a_gap_drops_every_row_that_uses_it():
    y = near_collinear(60)
    y[20] = np.nan
    trend = trendsplit.trend(y, method="regression", horizon=2, lags=3, gaps="fill")
    exact = exact_forecasts(y, 2, 3)
    assert 20 not in exact and 22 not in exact and 26 in exact
    assert np.flatnonzero(~np.isnan(trend)).tolist() == sorted(exact)
    errors = [abs(float(trend[t]) - float(f)) for t, f in exact.items()]
    assert max(errors) <= 1e-9 * np.nanmax(np.abs(y))
    with pytest.raises(ValueError, match=r"y has NaN at position 20, inside its values .*gaps=\"fill\" fills them"):
        trendsplit.trend(y, method="regression", horizon=2, lags=3)


def test_real_time_uses_only_the_data_up_to_each_date():
    """The one-sided trend at t is the forecast fitted on the rows up to t:
    the exact solve on the prefix; later data change nothing before it."""
    y = near_collinear(50)
    trend = trendsplit.trend(y, method="regression", horizon=2, lags=2, one_sided=True)
    first = 2 + 2 - 1 + 2 + 2 - 1  # the first row, and lags + 2 rows up to it
    assert np.isnan(trend[:first]).all()
    for t in range(first, len(y)):
        exact = exact_forecasts(y, 2, 2, dates=t + 1)[t]
        assert abs(float(trend[t]) - float(exact)) <= 1e-9 * np.max(np.abs(y)), t
    changed = y.copy()
    changed[30:] *= 1.5
    later = trendsplit.trend(changed, method="regression", horizon=2, lags=2, one_sided=True)
    assert np.array_equal(later[:30], trend[:30], equal_nan=True)


def test_the_logarithm_is_the_librarys():
    """log=True: the trend is exp of the filter of ln y, the cycle 100 times
    the error of ln y, both through the library's logarithm, bit for bit."""
    y = gdp()[:100]
    trend, cycle = trendsplit.split(y, method="regression", log=True)
    of_log = trendsplit.split(np.array([log_of(v) for v in y]), method="regression")
    assert np.array_equal(trend, np.array([exp_of(v) for v in of_log[0]]), equal_nan=True)
    assert np.array_equal(cycle, of_log[1] * 100.0, equal_nan=True)


@pytest.mark.parametrize("workers", [1, 3])
@pytest.mark.parametrize("layout", ["columns", "C order", "rows"])
def test_a_table_gives_each_series_its_own_fit(layout, workers):
    """Each series of a table, whatever its span, layout and the threads,
    gives the bits of one call on it alone."""
    rng = np.random.default_rng(7)
    table = 1000.0 + np.cumsum(rng.standard_normal((90, 7)), axis=0)
    table[:5, 2] = np.nan
    table[-9:, 4] = np.nan
    alone = np.column_stack([trendsplit.trend(table[:, k], method="regression", horizon=4, lags=3)
                             for k in range(7)])
    if layout == "rows":
        got = trendsplit.trend(np.ascontiguousarray(table.T), method="regression", horizon=4, lags=3, axis=1,
                               workers=workers).T
    else:
        given = np.asfortranarray(table) if layout == "columns" else np.ascontiguousarray(table)
        got = trendsplit.trend(given, method="regression", horizon=4, lags=3, workers=workers)
    assert np.array_equal(got, alone, equal_nan=True)


def test_defaults_follow_the_dates():
    """Quarterly dates: h = 8, p = 4; monthly: 24 and 12; annual: 2 and 1;
    no dates: quarterly's."""
    pd = pytest.importorskip("pandas")
    y = near_collinear(120)
    for freq, horizon, lags in (("QS", 8, 4), ("MS", 24, 12), ("YS", 2, 1)):
        series = pd.Series(y, index=pd.date_range("1990-01-01", periods=len(y), freq=freq))
        got = trendsplit.trend(series, method="regression")
        assert np.array_equal(got.to_numpy(), trendsplit.trend(y, method="regression", horizon=horizon, lags=lags),
                              equal_nan=True), freq
    assert np.array_equal(trendsplit.trend(y, method="regression"),
                          trendsplit.trend(y, method="regression", horizon=8, lags=4), equal_nan=True)


@pytest.mark.parametrize("y,settings,error,words", [
    (np.arange(1.0, 17.0) ** 1.5, dict(horizon=8, lags=4), ValueError,
     "y: the regression filter with horizon 8 and lags 4 needs at least 6 regression rows (lags + 2); its 16 "
     "values give 5"),
    (np.arange(1.0, 9.0), dict(horizon=8, lags=0), ValueError,
     "y: the regression filter's 8-period change needs more than 8 values; it has 8"),
    (np.arange(1.0, 40.0), dict(horizon=2, lags=2), ValueError, "lags are collinear"),
    (np.full(40, 3.0), dict(horizon=2, lags=1), ValueError, "lags are collinear"),
    (np.arange(1.0, 40.0), dict(horizon=0), ValueError, "horizon must be a whole number from 1 to 100000; got 0"),
    (np.arange(1.0, 40.0), dict(horizon="8"), ValueError, 'horizon must be a whole number from 1 to 100000; got "8"'),
    (np.arange(1.0, 40.0), dict(lamb=1600), ValueError, "lambda is a setting of the smoother, not of the regression"),
    (np.arange(1.0, 40.0), dict(lags=[1]), TypeError, "lags must be a whole number from 0 to 1000"),
    (np.arange(1.0, 40.0), dict(horizn=8), ValueError, "'horizn' is not a setting; the settings are method,"),
    (np.r_[1.0, 2.0, -3.0] * np.arange(1, 4), dict(log=True), ValueError,
     "y at position 2: -9 is not above 0; the logarithm needs values above 0"),
])
def test_refusals_in_the_librarys_words(y, settings, error, words):
    with pytest.raises(error) as raised:
        trendsplit.split(y, method="regression", **settings)
    assert words in str(raised.value)


@pytest.mark.parametrize("settings,words", [
    (dict(horizon=8), "horizon is a setting of the regression filter, not of the smoother"),
    (dict(method="trend"), 'method must be "smoother", "regression" or "band-pass"; got "trend"'),
])
def test_the_smoother_refuses_other_methods_settings(settings, words):
    with pytest.raises(ValueError, match=words):
        trendsplit.split(gdp(), **settings)


def test_the_smoother_by_name_is_the_smoother():
    y = gdp()
    assert np.array_equal(trendsplit.trend(y, method="Smoother"), trendsplit.trend(y))
