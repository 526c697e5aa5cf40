"""Split an equally spaced time series into a smooth trend and a cycle.

The trend tau of observations y under the smoothing weight lamb minimises
sum((y - tau)**2) + lamb * sum((tau[t+1] - 2*tau[t] + tau[t-1])**2), that is,
it solves (I + lamb * D'D) tau = y with D the second-difference matrix; the
cycle is y - tau. The work is done by the trendsplit shared library in time
and memory linear in the length of the series.

>>> import trendsplit
>>> trendsplit.trend([1.0, 2.0, 4.0, 7.0, 11.0, 16.0], lamb=0.0)
array([ 1.,  2.,  4.,  7., 11., 16.])
"""

import warnings as _warnings

import numpy as _np

from . import _constants
from ._filter import date_weights as _date_weights
from ._filter import run as _run
from ._library import load as _load
from ._library import load_companion as _load_companion
from ._filter import _quick_address
from ._filter import run_one as _run_one
from ._filter import run_weighted as _run_weighted
from ._table import Table as _Table
from ._rules import SingularSystemError, as_option as _as_option, as_gaps as _as_gaps, choose_weight as _choose_weight
from ._rules import describe as _describe
from . import _smoother
from . import _request

__all__ = ["trend", "cycle", "split", "Split", "boosted", "Boosted", "gain", "choose_lambda", "bands",
           "SingularSystemError", "library_path"]

__version__ = _constants.version

_library, _trendsplit, library_path = _load()
_companion = _load_companion(library_path, __version__)


def __dir__():
    return sorted(__all__ + ["__version__"])


def _weight(lamb, frequency, cutoff_period):
    """The rule for the weight, waiting to be told the series' own
    observations per year."""
    return lambda per_year: _choose_weight(_companion, lamb, frequency, cutoff_period, per_year)


# The weights the rule chose for the values of lamb the short way has met
# (a plain vector has no frequency of its own), so that a call in a loop
# crosses into the library once.
_CHOSEN = {}
_FLOAT64 = _np.dtype(_np.float64)


class Split(tuple):
    """(trend, cycle), as split() gives them, with the weight they were split
    under: .lamb, a float, or with lamb="gcv" or "reml" each series' own in
    choose_lambda()'s form (an array for a table, a pandas Series by name
    for a DataFrame); None for a method other than the smoother.
    .irregular is the band-pass filters' third part, the periods shorter
    than the band (trend + cycle + irregular = y), None for every other
    method and for a band from 2."""

    def __new__(cls, parts, lamb, irregular=None):
        result = super().__new__(cls, parts)
        result.lamb = lamb
        result.irregular = irregular
        return result

    def __getnewargs__(self):
        # What pickling (multiprocessing, a cluster's results) rebuilds it from.
        return tuple(self), self.lamb, self.irregular

    @property
    def trend(self):
        return self[0]

    @property
    def cycle(self):
        return self[1]


def _lamb_of(table, lambdas):
    """The weights chosen for each series of table, in choose_lambda()'s form."""
    if table.source.ndim == 1:
        return float(lambdas[0])
    if table.pandas is not None:
        import pandas
        return pandas.Series(lambdas, index=table.pandas.columns if table.axis == 0 else table.pandas.index)
    return lambdas


def _short_way(y, lamb, trend, cycle, out=None):
    """(trend, cycle) of one C-contiguous float64 vector with every option at
    its default, by one call of the library's split; None when the main path
    must take it (another input, an `out` it must check, or a refusal to put
    in words). With the weight used, as (trend, cycle, weight). `out`, when
    given, receives the one part asked for: a writeable C-contiguous float64
    vector of y's length, y itself or apart from it."""
    if type(y) is not _np.ndarray or y.ndim != 1 or y.dtype != _FLOAT64 or not y.flags.c_contiguous or \
            (lamb is not None and type(lamb) is not float and type(lamb) is not int):
        return None
    if out is not None and (type(out) is not _np.ndarray or out.ndim != 1 or out.dtype != _FLOAT64 or
                            not out.flags.c_contiguous or not out.flags.writeable or len(out) != len(y) or
                            (out is not y and abs(_quick_address(out) - _quick_address(y)) < 8 * len(y))):
        return None
    weight = _CHOSEN.get(lamb)
    if weight is None:
        weight = _choose_weight(_companion, lamb, None, None, 0.0)
        if len(_CHOSEN) < 1024:
            _CHOSEN[lamb] = weight
    parts = _run_one(_companion, y, weight, trend, cycle, out)
    return None if parts is None else (*parts, weight)


def _defaults(one_sided, axis, workers, frequency, cutoff_period, log, gaps, weights):
    """Whether every option but lamb and out is at its default."""
    return one_sided is False and type(axis) is int and axis == 0 and workers is None and \
        frequency is None and cutoff_period is None and log is False and type(gaps) is str and \
        gaps == "refuse" and weights is None


def _flags(one_sided, log):
    return (_as_option(_companion, one_sided, "one_sided", _constants.one_sided),
            _as_option(_companion, log, "log", _constants.log))


def _weighted(y, weights, weight, want_trend, one_sided, log, out):
    """One series with a weight per date, through the library's weighted
    solve: two-sided, of the values themselves, into a new array, in y's
    form. y and weights are read as y is everywhere else; the series' own
    frequency chooses the weight when none is given."""
    if one_sided or log or out is not None:
        raise ValueError("weights= gives the two-sided trend of the values themselves: not with one_sided, log or "
                         "out")
    table = _Table(y, 0)
    result = _run_weighted(_companion, table, _Table(weights, 0, "weights"), weight(table.per_year(_companion)),
                           want_trend)
    return table.rebuild(result, "trend" if want_trend == 1 else "cycle")


def _from_data(lamb):
    """Whether lamb names a criterion by which the data choose the weight,
    by the library's rule ("gcv", "reml", in any case)."""
    return _smoother.criterion(_companion, lamb) != 0


def _chosen_weights(y, method, frequency, cutoff_period, axis, gaps, weights, log, out):
    """(table, weights): the weight each series of y gives the criterion."""
    if frequency is not None or cutoff_period is not None:
        _weight(1.0, frequency, cutoff_period)(0.0)  # the rule's words for a weight given two ways
    if out is not None:
        raise ValueError(f'lamb="{method}" gives each series its own weight and a new array: not with out')
    table = _Table(y, axis)
    given = None if weights is None else _date_weights(table, _Table(weights, 0, "weights"))
    return table, _smoother.choose(_companion, table, method, _as_gaps(_companion, gaps) | log, given)


def _parts_from_data(y, method, frequency, cutoff_period, one_sided, log, gaps, weights, axis, out, trend, cycle):
    """(trend, cycle) of y, each series split under the weight its data
    choose, by the call that weight gives; a part not asked for is None.
    A Split, with the weights chosen."""
    table, lambdas = _chosen_weights(y, method, frequency, cutoff_period, axis, gaps, weights, log, out)
    if weights is not None:
        chosen = float(lambdas[0])
        return Split((_weighted(y, weights, lambda _: chosen, want, one_sided, log, None) if wanted else None
                      for want, wanted in ((1, trend), (0, cycle))), chosen)
    parts = [_np.empty((table.rows, table.count), order="F") if wanted else None for wanted in (trend, cycle)]
    gaps_bit = _as_gaps(_companion, gaps)
    for k, chosen in enumerate(lambdas):
        _, trends, cycles, _ = _run(_companion, table.block(k, k + 1), lambda _, chosen=chosen: float(chosen),
                                    trend, cycle, one_sided, log, None, 0, 1, gaps_bit)
        for part, result in zip(parts, (trends, cycles)):
            if part is not None:
                part[:, k] = result[:, 0]
    return Split((None if part is None else table.rebuild(part, name) for part, name in zip(parts, ("trend", "cycle"))),
                 _lamb_of(table, lambdas))


def _by_method(y, method, settings, lamb, one_sided, out, axis, workers, frequency, cutoff_period, log, gaps,
               weights, want_trend, want_cycle):
    """The parts by the method named, through the library's request: None
    when it is the smoother (its settings checked), whose own path splits.
    A weight the data choose (lamb="gcv" or "reml", no per-date weights) is
    the request's too: each series' own, on the package's threads."""
    by_data = _from_data(lamb) and weights is None
    if method is None and not settings and not by_data:
        return None
    if by_data:
        if frequency is not None or cutoff_period is not None:
            _weight(1.0, frequency, cutoff_period)(0.0)  # the rule's words for a weight given two ways
        if out is not None:
            raise ValueError(f'lamb="{lamb}" gives each series its own weight and a new array: not with out')
        settings = dict(settings, **{"lambda": lamb})
    def others(name, table):
        """The caller's other settings for the request: for the smoother the
        weight by the package's rule (lamb, frequency or cutoff_period, or
        the dates'); for another method as given, for the library to take
        or refuse in its words."""
        given = {"one_sided": one_sided, "log": log, "gaps": gaps, "weights": weights, "out": out}
        if name == "smoother" and not _from_data(lamb):
            given["lambda"] = used[0] = _weight(lamb, frequency, cutoff_period)(table.per_year(_companion))
        else:
            given.update({"per_year": frequency, "lambda": lamb, "cutoff_period": cutoff_period})
        return given

    used = [None]  # the smoother's weight, once others() has chosen it
    ran = _request.run(_companion, y, dict(method=method, **settings), others, axis, workers, want_trend, want_cycle)
    if ran is None:
        return None
    table, trends, cycles, facts, irregulars = ran
    if by_data and "lambda" in facts.names:
        for k in _np.flatnonzero(facts["at_limit"] == 1.0):
            _warnings.warn(_describe(_companion, _constants.at_search_limit, table.label(k),
                                     value=float(facts["lambda"][k])), RuntimeWarning, stacklevel=4)
        used[0] = _lamb_of(table, facts["lambda"])
    return tuple(None if part is None else table.rebuild(part, name)
                 for part, name in ((trends, "trend"), (cycles, "cycle"))) + \
        (facts, table, used[0], None if irregulars is None else table.rebuild(irregulars, "irregular"))


def _one_part(want_trend, y, lamb, one_sided, out, axis, workers, frequency, cutoff_period, log, gaps, weights,
              method=None, settings=None):
    """The trend (want_trend 1) or the cycle (0) of y: trend() and cycle()."""
    parts = _by_method(y, method, settings or {}, lamb, one_sided, out, axis, workers, frequency, cutoff_period, log,
                       gaps, weights, want_trend == 1, want_trend == 0)
    if parts is not None:
        return parts[0] if want_trend == 1 else parts[1]
    if _from_data(lamb):
        one_sided, log = _flags(one_sided, log)
        parts = _parts_from_data(y, lamb, frequency, cutoff_period, one_sided, log, gaps, weights, axis, out,
                                 want_trend == 1, want_trend == 0)
        return parts[0] if want_trend == 1 else parts[1]
    if _defaults(one_sided, axis, workers, frequency, cutoff_period, log, gaps, weights):
        parts = _short_way(y, lamb, want_trend == 1, want_trend == 0, out)
        if parts is not None:
            return parts[0] if want_trend == 1 else parts[1]
    weight = _weight(lamb, frequency, cutoff_period)
    one_sided, log = _flags(one_sided, log)
    if weights is not None:
        return _weighted(y, weights, weight, want_trend, one_sided, log, out)
    table, trends, cycles, _ = _run(_companion, y, weight, want_trend == 1, want_trend == 0, one_sided, log, out,
                                    axis, workers, _as_gaps(_companion, gaps))
    result = trends if want_trend == 1 else cycles
    return out if out is not None else table.rebuild(result, "trend" if want_trend == 1 else "cycle")


def gain(periods, lamb=1600.0):
    """The gain of the trend at cycles of the given periods (in
    observations): the share of a cycle's amplitude that the filter passes
    into the trend, 1 / (1 + 4 lamb (1 - cos(2 pi / period))^2). The cycle's
    gain is 1 minus it. These are the gains of the infinite-sample filter;
    near the ends of a finite series the filter differs a little.

    >>> gain([8, 40, 200], lamb=1649.3272094319982).round(3)
    array([0.002, 0.5  , 0.998])
    """
    lamb = _weight(lamb, None, None)(0.0)
    values = _np.asarray(periods, dtype=_np.float64)
    gains = _np.array([_companion.trend_gain(float(period), lamb) for period in values.ravel()])
    refused = _np.flatnonzero(_np.isnan(gains))  # the library's answer to a period it refuses
    if len(refused):
        raise ValueError(_describe(_companion, _constants.bad_period, "periods", value=values.ravel()[refused[0]]))
    return gains.reshape(values.shape)


def trend(y, lamb=None, one_sided=False, out=None, *, axis=0, workers=None, frequency=None, cutoff_period=None,
          log=False, gaps="refuse", weights=None, method=None, **settings):
    """The trend of y: the solution tau of (I + lamb * D'D) tau = y.

    Parameters
    ----------
    y : sequence, 2-D array or table of real numbers
        One series: a list, a numpy array of any real dtype and memory
        layout, or a pandas Series. Several series: a 2-D array or a pandas
        DataFrame, each column a series (each row with axis=1). pandas'
        nullable dtypes are read with pd.NA as NaN. y is not modified. Strings, None and other objects
        are refused, even where numpy could convert them; so are masked
        arrays, whose masked values would otherwise be read as data (pass
        y.compressed() or y.filled(value)).

        Leading and trailing NaN are not data: each series is filtered over
        its own span, from its first to its last value that is not NaN, and
        the NaN positions stay NaN in the result, so that series that start
        and end at different dates can stand side by side. A NaN or infinity
        inside a span is a ValueError that names the series and the position
        (the index label for pandas input); so is a span of fewer than 6
        values. Nothing is returned then.
    lamb : real number, optional
        The smoothing weight (1600 is usual for quarterly data, 6.25 for
        annual, 129600 for monthly): a finite number from 0 to 1e15, the
        rule that every front end applies. When no weight is given, a
        pandas series whose index (a PeriodIndex or DatetimeIndex) has a
        regular yearly, quarterly, monthly or weekly frequency gets the
        weight of the fourth-power rule for it, and any other series 1600. Above 1e15, double
        precision cannot resolve the data term beside the penalty and the
        trend would lose every digit. Give the weight one way only: lamb,
        frequency or cutoff_period.
    one_sided : bool or 0 or 1
        False (the default): the trend of the whole series. True: the
        one-sided (real-time) trend, whose value at each date t is the last
        value of the trend of y[0..t] alone, as if no later observation
        existed; bit for bit what trend(y[:t + 1], lamb)[t] gives. The first
        five dates of a span have none and are NaN. Computed in one pass, in
        time linear in the length of y.
    out : numpy.ndarray, optional
        Where to write the result, as numpy's functions take it: a
        writeable float64 array of y's shape in which each series is
        contiguous (C-contiguous for one series and for rows with axis=1,
        Fortran-contiguous for columns with axis=0), or, when y is a float64
        array whose series lie side by side (numpy's default C order with
        axis=0), laid out as y is; returned as it is (also for pandas
        input). It may be y itself when y is such an array. A
        host that splits many tables can reuse one and save its pages.
        Every series is checked before anything is written: after a
        ValueError or TypeError, out (and y) are as they were; after a
        MemoryError, out holds no result to use (y, when it is out, too).
    axis : 0 or 1
        For a 2-D array or a DataFrame: 0 (the default) when each column is
        a series, 1 when each row is.
    frequency : whole number, optional
        Observations per year, 1 to 3556 (an int, or a float such as 4.0): the weight by the fourth-power
        rule, 1600 * (frequency / 4)**4 (1 -> 6.25, 4 -> 1600, 12 -> 129600).
    cutoff_period : real number, optional
        The period, in observations, at which the filter passes half of a
        cycle into the trend and half into the cycle (see gain): the weight
        1 / (4 (1 - cos(2 pi / cutoff_period))**2); 40 quarters give about
        1649. Longer cycles go mostly to the trend, shorter ones to the cycle.
    log : bool
        Filter ln y instead of y (every value must be above 0): the trend
        comes back in y's units, exp of the trend of ln y, and the cycle in
        log points, 100 * (ln y - that trend), close to the percentage
        deviation from the trend when it is small. The logarithm is the
        library's, so the bits are those of every other front end.
    gaps : "refuse" or "fill"
        "refuse" (the default): a NaN between a series' first and last
        value is an error. "fill": it is a missing date; the trend runs
        through it, the solution of (W + lamb * D'D) tau = W y with weight
        0 there and 1 elsewhere (the penalty's own interpolation, no other
        assumption), and the cycle is NaN there. A series without a gap
        gives the same bits either way. Not with one_sided.
    weights : sequence of real numbers, optional
        For one series: a finite weight of 0 or more per date, the W above
        (0 for a date to leave out, whatever it holds); the two-sided trend
        of the values themselves, in y's form. Only the weights' ratios to
        lamb matter: every weight w is the plain system with lamb / w, so a
        weight below 1 that makes lamb / w pass 1e15 is refused as lamb
        itself would be.
    workers : int, optional
        At most how many threads filter the series (the library call
        releases the interpreter lock); by default the number of CPUs, 1 for
        the calling thread alone. A thread takes at least 2**19 values, so a
        small table uses fewer. The results are the same bits either way.
    method : str, optional
        "smoother" (the default, in any case) or "regression": the
        regression filter, whose trend at date t + h is the least-squares
        forecast of y[t + h] from a constant and y[t], ..., y[t - p + 1],
        fitted over every date where all terms exist, and whose cycle is the
        forecast's error; the first h + p - 1 dates are NaN. one_sided,
        log, gaps and frequency (observations per year) apply to it as to
        the smoother; lamb, cutoff_period, weights and out do not.
    **settings
        The method's own settings, by name, checked by the library:
        horizon (h, a whole number from 1; by default two years of the
        series' dates, 8 for quarterly or unknown ones) and lags (p, from 0;
        by default a year, 4; 0 gives the h-period change y[t + h] - y[t]).
        See docs/methods.md.

    Returns
    -------
    y's form: a numpy float64 array (of y's shape), a pandas Series with
    y's index named "<name>_trend", or a DataFrame with y's index and
    columns.

    Raises
    ------
    ValueError
        y is not one- or two-dimensional; a series has a NaN or infinity
        inside its span, fewer than 6 (for a table, the message says which
        axis holds the series) or more than 2**32 - 1 observations;
        lamb is negative, NaN or above 1e15, or the weight is given more
        than one way; a flag is a number other than 0 or 1; axis is not 0
        or 1. The words are the library's, the same in every front end.
    TypeError
        y does not hold real numbers, is a masked array, lamb, frequency or
        cutoff_period is not a real number, or a flag is neither a boolean
        nor a number.
    MemoryError
        The library could not allocate its work arrays, or a worker thread
        could not be started.
    SingularSystemError
        The weight makes the system singular in double precision.

    A large weight leaves little curvature: the trend nears the
    least-squares line of the series.

    >>> trend([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=1600.0).round(3)
    array([1.286, 2.171, 3.057, 3.943, 4.829, 5.714])
    >>> trend([float("nan"), 1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([nan,  1.,  3.,  2.,  5.,  4.,  6.])
    """
    return _one_part(1, y, lamb, one_sided, out, axis, workers, frequency, cutoff_period, log, gaps, weights, method,
                     settings)


def cycle(y, lamb=None, one_sided=False, out=None, *, axis=0, workers=None, frequency=None, cutoff_period=None,
          log=False, gaps="refuse", weights=None, method=None, **settings):
    """The cycle of y: y minus its trend (see trend for the parameters).

    >>> cycle([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([0., 0., 0., 0., 0., 0.])
    """
    return _one_part(0, y, lamb, one_sided, out, axis, workers, frequency, cutoff_period, log, gaps, weights, method,
                     settings)


def split(y, lamb=None, one_sided=False, *, axis=0, workers=None, frequency=None, cutoff_period=None, log=False,
          gaps="refuse", weights=None, method=None, **settings):
    """Both parts of y as (trend, cycle), from one solve of each system: a
    Split, a tuple whose .lamb is the weight used (with lamb="gcv" or "reml",
    each series' own, as choose_lambda gives them).

    The cycle is formed as y - trend in binary64, as the library forms it, so
    split(y)[1] equals cycle(y) bit for bit. A DataFrame gives two
    DataFrames. See trend for the parameters.

    >>> t, c = split([2.0, 4.0, 6.0, 8.0, 10.0, 12.0], lamb=1600.0)
    >>> bool(abs(c).max() < 1e-9)
    True
    """
    parts = _by_method(y, method, settings, lamb, one_sided, None, axis, workers, frequency, cutoff_period, log, gaps,
                       weights, True, True)
    if parts is not None:
        return Split(parts[:2], parts[4], parts[5])
    if _defaults(one_sided, axis, workers, frequency, cutoff_period, log, gaps, weights):
        parts = _short_way(y, lamb, True, True)
        if parts is not None:
            return Split(parts[:2], parts[2])
    if _from_data(lamb):
        one_sided, log = _flags(one_sided, log)
        return _parts_from_data(y, lamb, frequency, cutoff_period, one_sided, log, gaps, weights, axis, None, True,
                                True)
    weight = _weight(lamb, frequency, cutoff_period)
    one_sided, log = _flags(one_sided, log)
    if weights is not None:
        used = weight(_Table(y, 0).per_year(_companion))
        return Split((_weighted(y, weights, lambda _: used, 1, one_sided, log, None),
                      _weighted(y, weights, lambda _: used, 0, one_sided, log, None)), used)
    table, trends, cycles, used = _run(_companion, y, weight, True, True, one_sided, log, None, axis, workers,
                                       _as_gaps(_companion, gaps))
    return Split((table.rebuild(trends, "trend"), table.rebuild(cycles, "cycle")), used)


class Boosted:
    """The iterated smoother's result, as boosted() gives it.

    trend, cycle : y's form, the trend y - c(m*) and the cycle c(m*)
    iterations : int, or an array with one per series: m*
    stopped_by : "bic", "adf", or None for a fixed number of passes; with
        bound_reached, the largest m was reached without the rule stopping
        (m* is then max_iterations, not a stop)
    value : the criterion or the test's statistic at m* (NaN for a fixed m)
    critical : the test's critical value at m* (NaN otherwise)
    bound_reached : bool, or an array of them
    path : the criterion or the statistic after each pass made (for a
        table, a series x passes array, NaN past a series' last pass)
    """

    def __init__(self, trend, cycle, facts, single):
        self.trend, self.cycle = trend, cycle
        take = (lambda column: column[0]) if single else (lambda column: column)
        if "passes" not in facts.names:  # one pass: the plain smoother, which reports none
            count = len(facts.values)
            facts = _request.Facts(["passes", "rule", "value", "critical", "bound_reached"],
                                   _np.tile([1.0, 1.0, _np.nan, _np.nan, 0.0], (count, 1)))
        rules = {1: None, 2: "bic", 3: "adf"}
        self.iterations = take(facts["passes"].astype(int))
        rule = rules[int(facts["rule"][0])]
        self.stopped_by = rule
        self.value = take(facts["value"])
        self.critical = take(facts["critical"])
        self.bound_reached = take(facts["bound_reached"] == 1.0)
        path = facts["path"] if "path" in facts.names else _np.empty((len(facts.values), 0))
        if single:
            path = path[0]
            path = path[~_np.isnan(path)]
        self.path = path

    def __repr__(self):
        return (f"Boosted(iterations={self.iterations!r}, stopped_by={self.stopped_by!r}, "
                f"bound_reached={self.bound_reached!r})")


def boosted(y, stop="bic", lamb=None, level=0.05, max_iterations=100, *, axis=0, workers=None, frequency=None,
            cutoff_period=None, log=False):
    """The iterated (boosted) smoother: the smoother applied again to its own
    cycle, c(m) = (I - S) c(m - 1), whose trend y - c(m) keeps the
    stochastic trends that one pass leaves in the cycle (Phillips and Shi,
    International Economic Review, 2021).

    stop : "bic", "adf" or a whole number m >= 1
        "bic": m* minimises the paper's information criterion
        c(m)'c(m) / c(1)'c(1) + ln(n) tr(B_m) / tr(I - S) over 1 ..
        max_iterations (the smallest such m; the traces are exact, from the
        eigenvalues of D'D). "adf": the first m at which an augmented
        Dickey-Fuller test (with a constant, its lags chosen by BIC) rejects
        a unit root in c(m) at `level` (0.01, 0.05 or 0.1). m: that many
        passes; 1 is split(y, lamb), bit for bit.
    lamb, frequency, cutoff_period, log, axis, workers : as for trend().

    Returns a Boosted: .trend, .cycle, .iterations, .stopped_by, .path (see
    its help). Each series of a table is iterated on its own.

    >>> import numpy as np
    >>> y = np.cumsum(np.sin(np.arange(80) / 3.0)) + np.arange(80) * 0.1
    >>> fit = boosted(y, stop=3)
    >>> fit.iterations, fit.stopped_by
    (3, None)
    """
    parts = _by_method(y, None, {"boost": stop, "boost_level": level, "max_iterations": max_iterations}, lamb, False,
                       None, axis, workers, frequency, cutoff_period, log, "refuse", None, True, True)
    trend, cycle, facts, table = parts[:4]
    return Boosted(trend, cycle, facts, table.source.ndim == 1)


def choose_lambda(y, method="gcv", gaps=None, weights=None, *, axis=0):
    """The smoothing weight the data choose: the weight that minimises
    generalised cross-validation (method="gcv") or the restricted likelihood
    of the trend as a random walk of second order under white noise
    ("reml"), in any case, found by the library's fixed search over
    2^-4 .. 2^44, followed past either end while the criterion falls (to
    2^-24 or 2^48, where a RuntimeWarning says the limit is reached; in units
    of the heaviest of `weights`); the same bits on every platform. A float
    for one series; for a table, an
    array with each series' own weight (a pandas Series by column name for
    a DataFrame). Each series counts over its own span; gaps="fill" lets a
    missing date inside it count for nothing, weights= weighs each date of a
    single series.

    >>> import numpy as np
    >>> y = np.cumsum(np.random.default_rng(1).normal(size=200)) + np.random.default_rng(2).normal(size=200)
    >>> 1.0 < choose_lambda(y) < 1e4
    True
    """
    if not _from_data(method):
        raise ValueError(f'method must be "gcv" or "reml", got {method!r}')
    table, lambdas = _chosen_weights(y, method, None, None, axis, "refuse" if gaps is None else gaps, weights,
                                     0, None)
    if table.source.ndim == 1:
        return float(lambdas[0])
    if table.pandas is not None:
        import pandas
        return pandas.Series(lambdas, index=table.pandas.columns if table.axis == 0 else table.pandas.index)
    return lambdas


def bands(y, level=0.9, lamb=None, one_sided=False, gaps=None, *, axis=0, frequency=None, cutoff_period=None):
    """(lower, upper): pointwise bands of the trend at `level`, in y's form
    (NaN outside each series' span), trend -+ z * sigma * sqrt(v[t]) with z
    the normal quantile at (1 + level) / 2. They assume the state-space form
    of the method: y = trend + cycle, the cycle white noise of variance
    sigma^2, the trend's second differences white noise of variance
    sigma^2 / lamb; v[t] is the diagonal of (I + lamb D'D)^-1 and sigma^2 its
    restricted-likelihood estimate. With one_sided, the band of the trend
    computable at each date from the data up to it (v[t] from that prefix;
    sigma from the whole series). lamb may be "gcv" or "reml": each series'
    own weight, as choose_lambda gives it. level is above 0 and at most
    0.999999.

    >>> lower, upper = bands([1.0, 2.0, 2.5, 4.0, 5.5, 5.0, 7.0, 8.0], lamb=10.0)
    >>> bool((lower < upper).all())
    True
    """
    one_sided, _ = _flags(one_sided, False)
    gaps_bit = _as_gaps(_companion, "refuse" if gaps is None else gaps)
    if _from_data(lamb):
        table, lambdas = _chosen_weights(y, lamb, frequency, cutoff_period, axis, "refuse" if gaps is None else gaps,
                                         None, 0, None)
    else:
        table = _Table(y, axis)
        lambdas = _np.full(table.count, _weight(lamb, frequency, cutoff_period)(table.per_year(_companion)))
    if not isinstance(level, (int, float, _np.integer, _np.floating)) or isinstance(level, bool):
        raise TypeError(_describe(_companion, _constants.bad_weight, "level"))
    lower, upper = _smoother.bands(_companion, table, lambdas, float(level), one_sided | gaps_bit)
    return table.rebuild(lower, "lower"), table.rebuild(upper, "upper")

