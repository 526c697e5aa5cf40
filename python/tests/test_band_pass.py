"""The band-pass filters through the library's request: the published check
values (weights through an impulse), every output against the direct sum
at 50 digits, the structural identities, tables against one call per
series, and the refusals."""

import math
from decimal import Decimal, getcontext
from pathlib import Path

import numpy as np
import pytest

import trendsplit

DATA = Path(__file__).resolve().parents[2] / "data"
getcontext().prec = 50
PI = Decimal("3.1415926535897932384626433832795028841971693993751")
EPS = 2.0 ** -52


def gdp():
    return 100.0 * np.log(np.loadtxt(DATA / "us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1))


def sin50(x):
    """sin(x) at 50 digits, x a Decimal reduced to [-pi, pi] first."""
    x = x % (2 * PI)
    x = x - 2 * PI if x > PI else x
    term, total, k = x, x, 1
    while abs(term) > Decimal(10) ** -60:
        term = -term * x * x / ((2 * k) * (2 * k + 1))
        total += term
        k += 1
    return total


def ideal50(low, high, count):
    """B(0 .. count - 1) of the band low .. high at 50 digits."""
    low, high = Decimal(low), Decimal(high)
    weights = [2 / low - 2 / high]
    for j in range(1, count):
        weights.append((sin50(2 * PI * j / low) - sin50(2 * PI * j / high)) / (PI * j))
    return weights


def direct50(y, low, high, variant, leads):
    """The filter's output at every date by its direct sum at 50 digits, and
    the sum of |w y| of each (the bound's scale); None where a date is lost."""
    n = len(y)
    x = [Decimal(float(v)) for v in y]
    if variant == "full-sample":
        drift = (x[-1] - x[0]) / (n - 1)
        x = [v - t * drift for t, v in enumerate(x)]
    elif variant == "stationary":
        mean = sum(x) / n
        x = [v - mean for v in x]
    if variant in ("fixed", "fixed-random-walk"):
        b = ideal50(low, high, leads + 1)
        if variant == "fixed":
            theta = -(b[0] + 2 * sum(b[1:])) / (2 * leads + 1)
            w = [v + theta for v in b]
        else:
            w = b[:leads] + [-(b[0] + 2 * sum(b[1:leads])) / 2]
        out = []
        for t in range(n):
            if t < leads or t + leads >= n:
                out.append((None, None))
                continue
            terms = [w[abs(j)] * x[t - j] for j in range(-leads, leads + 1)]
            out.append((sum(terms), sum(abs(v) for v in terms)))
        return out
    b = ideal50(low, high, n)
    tails = [b[0] / 2] + [-b[0] / 2 - sum(b[1:k]) for k in range(1, n)]
    out = []
    for t in range(n):
        if variant == "full-sample":
            terms = [tails[t] * x[0]] + [b[abs(t - s)] * x[s] for s in range(1, n - 1)] + [tails[n - 1 - t] * x[-1]]
        else:
            terms = [b[abs(t - s)] * x[s] for s in range(n)]
        out.append((sum(terms), sum(abs(v) for v in terms)))
    return out


def impulse(n, at, **settings):
    y = np.zeros(n)
    y[at] = 1.0
    return trendsplit.cycle(y, method="band-pass", **settings)


def test_the_check_values():
    """The fixed filter's weights through an impulse; the fixed random-walk
    filter's outer weight; the full-sample weights of date 1 at n = 8."""
    weights = impulse(61, 24, variant="fixed", periods=(6, 32), leads=12)
    assert weights[24] == pytest.approx(0.27766484915334674, rel=4 * EPS)
    assert weights[25] == pytest.approx(0.22039678533439658, rel=4 * EPS)
    assert weights[36] == pytest.approx(-0.011925074099926298, rel=8 * EPS)
    annual = impulse(21, 10, variant="fixed", periods=(2, 8), leads=3)
    for j, expected in enumerate([0.77407439480312305, -0.20100468423615346, -0.13508054828877228,
                                  -0.050951964876635784]):
        assert annual[10 + j] == pytest.approx(expected, rel=4 * EPS), j
    monthly = impulse(101, 50, variant="fixed", periods=(18, 96), leads=36)
    assert monthly[50] - (2 / 18 - 2 / 96) == pytest.approx(0.0022364187053073246, rel=1e-13)
    outer = impulse(61, 24, variant="fixed-random-walk", periods=(6, 32), leads=12)
    assert outer[36] == pytest.approx(0.066637357830227936, rel=8 * EPS)
    date_one = [0.13541666666666667, 0.21356526951438316, 0.076926263955170972, -0.058947832546523882,
                -0.12518588168754314, -0.10806588907363995, -0.04901333147353357, -0.084695265354980264]
    for s in range(1, 7):  # a middle date: no drift, x is the impulse
        assert impulse(8, s, periods=(6, 32))[0] == pytest.approx(date_one[s], rel=8 * EPS, abs=1e-17), s
    ends = np.zeros(8)
    ends[[0, 7]] = 1.0  # both ends alike: no drift
    assert trendsplit.cycle(ends, method="band-pass", periods=(6, 32))[0] == \
        pytest.approx(date_one[0] + date_one[7], rel=8 * EPS)


@pytest.mark.parametrize("variant,periods,leads,n", [
    ("full-sample", (6, 32), 12, 60),
    ("full-sample", (2, 8), 3, 30),
    ("full-sample", (2, 4), 3, 25),
    ("stationary", (6, 32), 12, 60),
    ("fixed", (6, 32), 12, 60),
    ("fixed", (6, 32), 1, 20),
    ("fixed", (6, 32), 12, 25),
    ("fixed-random-walk", (18, 96), 10, 40),
])
def test_every_output_against_the_direct_sum(variant, periods, leads, n):
    """|cycle - direct sum| <= 4 units in the last place of sum |w y|, at
    every date (the first, second, middle, last ones included), the same
    dates empty."""
    y = gdp()[:n]
    cycle = trendsplit.cycle(y, method="band-pass", variant=variant, periods=periods, leads=leads)
    for t, (exact, scale) in enumerate(direct50(y, *periods, variant, leads)):
        if exact is None:
            assert math.isnan(cycle[t]), t
        else:
            assert abs(cycle[t] - float(exact)) <= 4 * EPS * float(scale), (t, cycle[t], float(exact))


def test_the_structural_identities():
    t = np.arange(80.0)
    fixed = dict(method="band-pass", variant="fixed", periods=(6, 32), leads=12)
    # Weights symmetric and summing to zero: a line gives zero, a quadratic the constant gamma sum w(j) j^2.
    assert np.nanmax(np.abs(trendsplit.cycle(3.0 + 0.5 * t, **fixed))) <= 1e-12
    weights = impulse(61, 24, **{k: v for k, v in fixed.items() if k != "method"})[12:37]
    quadratic = trendsplit.cycle(0.25 * t ** 2, **fixed)
    expected = 0.25 * sum(w * (j - 12) ** 2 for j, w in enumerate(weights))
    assert np.nanmax(np.abs(quadratic - expected)) <= 1e-9
    # With the drift removed, a line gives zero at every date.
    assert np.max(np.abs(trendsplit.cycle(2.0 - 0.75 * t, method="band-pass", periods=(6, 32)))) <= 1e-12
    # Each date's full-sample weights sum to zero; date n + 1 - t mirrors date t.
    n = 12
    rows = np.array([impulse(n, s, periods=(6, 32)) if 0 < s < n - 1 else np.full(n, np.nan) for s in range(n)]).T
    middle = rows[:, 1:-1]
    assert np.allclose(middle[::-1, ::-1], middle, rtol=0, atol=1e-16)
    # trend + cycle + irregular = y, the irregular the band 2 .. p_l, which
    # no other method and no band from 2 has; empty where the cycle is.
    y = gdp()
    parts = trendsplit.split(y, method="band-pass", periods=(6, 32))
    band_2_6 = trendsplit.cycle(y, method="band-pass", periods=(2, 6))
    assert np.max(np.abs(parts.irregular - band_2_6)) <= 1e-12 * np.max(np.abs(y))
    assert np.max(np.abs(parts.trend + parts.cycle + parts.irregular - y)) <= 1e-12 * np.max(np.abs(y))
    fixed_parts = trendsplit.split(y, **fixed)
    assert np.array_equal(np.isnan(fixed_parts.irregular), np.isnan(fixed_parts.cycle))
    for others in (dict(method="band-pass", periods=(2, 32)), dict(method="regression"), dict(lamb=1600.0)):
        assert trendsplit.split(y, **others).irregular is None, others
    # The logarithm: the filters on ln y, the trend back in y's units.
    levels = np.exp(y / 100.0)
    trend_log, cycle_log = trendsplit.split(levels, method="band-pass", log=True)
    assert np.allclose(cycle_log, trendsplit.cycle(np.log(levels), method="band-pass") * 100.0, rtol=1e-12,
                       atol=1e-10)


@pytest.mark.parametrize("variant", ["full-sample", "fixed"])
def test_a_table_filters_each_series_alone(variant):
    table = np.column_stack([gdp()[k:k + 120] for k in range(4)])
    table[:5, 1] = np.nan
    got = trendsplit.trend(table, method="band-pass", variant=variant, workers=2)
    for k in range(4):
        alone = trendsplit.trend(table[:, k], method="band-pass", variant=variant)
        assert np.array_equal(got[:, k], alone, equal_nan=True)


def test_defaults_follow_the_dates():
    pd = pytest.importorskip("pandas")
    y = gdp()[:150]
    for freq, periods, leads in (("QS", (6, 32), 12), ("MS", (18, 96), 36), ("YS", (2, 8), 3)):
        series = pd.Series(y, index=pd.date_range("1960-01-01", periods=len(y), freq=freq))
        assert np.array_equal(trendsplit.cycle(series, method="band-pass", variant="fixed").to_numpy(),
                              trendsplit.cycle(y, method="band-pass", variant="fixed", periods=periods, leads=leads),
                              equal_nan=True), freq


@pytest.mark.parametrize("settings,words", [
    (dict(periods=(1.5, 32)), 'periods must be two finite periods low,high with 2 <= low < high; got "1.5,32.0"'),
    (dict(periods=(32, 6)), "2 <= low < high"),
    (dict(periods=6), "periods must be two finite periods"),
    (dict(variant="ideal"), 'variant must be "full-sample", "fixed", "fixed-random-walk" or "stationary"'),
    (dict(leads=0), "leads must be a whole number from 1 to 100000; got 0"),
    (dict(gaps="fill"), "the band-pass filter is not taken with gaps"),
    (dict(one_sided=True), "the band-pass filter is not taken with one_sided"),
    (dict(variant="fixed", leads=120), "needs at least 241 observations (2 K + 1); it has 203"),
    (dict(lamb=1600), "lambda is a setting of the smoother, not of the band-pass filter"),
])
def test_refusals(settings, words):
    with pytest.raises(ValueError) as raised:
        trendsplit.split(gdp(), method="band-pass", **settings)
    assert words in str(raised.value)


def fsum_direct(y, low, high, variant):
    """The whole-sample filter by its direct sum, each date's products
    summed exactly (math.fsum), the weights from numpy's sine: (output,
    sum of |w y|)."""
    n = len(y)
    x = y - np.arange(n) * ((y[-1] - y[0]) / (n - 1)) if variant == "full-sample" else y - math.fsum(y) / n
    j = np.arange(1, n)
    b = np.r_[2 / low - 2 / high, (np.sin(2 * np.pi * j / low) - np.sin(2 * np.pi * j / high)) / (np.pi * j)]
    tails = np.r_[b[0] / 2, -b[0] / 2 - np.r_[0.0, np.cumsum(b[1:n - 1])]]
    out, scale = np.empty(n), np.empty(n)
    for t in range(n):
        if variant == "full-sample":
            s = np.arange(1, n - 1)
            terms = np.r_[tails[t] * x[0], b[np.abs(t - s)] * x[s], tails[n - 1 - t] * x[-1]]
        else:
            terms = b[np.abs(t - np.arange(n))] * x
        out[t], scale[t] = math.fsum(terms), math.fsum(np.abs(terms))
    return out, scale


@pytest.mark.parametrize("variant", ["full-sample", "stationary"])
@pytest.mark.parametrize("n", [64, 257, 1500])
def test_the_transform_against_the_direct_sum(variant, n):
    """From 64 values the whole-sample filters' products go by the Fourier
    transform: within 8 units in the last place of sum |w y| of the direct
    sum (measured: at most 4.2 from 64 to 30,000 values), the lengths just
    past a power of two included, and a table still one call per series,
    bit for bit."""
    rng = np.random.default_rng(n)
    y = 5000.0 + np.cumsum(3.0 + rng.standard_normal(n))
    cycle = trendsplit.cycle(y, method="band-pass", variant=variant, periods=(6, 32))
    exact, scale = fsum_direct(y, 6.0, 32.0, variant)
    assert np.max(np.abs(cycle - exact) / scale) <= 8 * EPS
    table = np.column_stack([y, y[::-1], 2.0 * y])
    got = trendsplit.cycle(table, method="band-pass", variant=variant)
    for k in range(3):
        assert np.array_equal(got[:, k], trendsplit.cycle(table[:, k], method="band-pass", variant=variant))
