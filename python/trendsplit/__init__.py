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

import concurrent.futures
import ctypes
import math
import numbers
import os
import sys
import threading

import numpy as np

from . import _constants
from ._library import load as _load
from ._library import load_companion as _load_companion

__all__ = ["trend", "cycle", "split", "gain", "SingularSystemError", "library_path"]

__version__ = _constants.version

_library, _trendsplit, library_path = _load()
_companion = _load_companion(library_path)

_CPUS = os.cpu_count() or 1
_MAX_COUNT = 2**32 - 1  # the library counts observations in 32 bits
_ACCEPTED_KINDS = "biuf"  # booleans, integers and floats; objects are checked one by one


class SingularSystemError(ArithmeticError):
    """The smoothing weight makes the system singular in double precision.

    The elimination met a pivot that is exactly zero.
    """


def _is_real_number(item):
    return isinstance(item, numbers.Real) and not isinstance(item, (str, bytes))


def _as_weight(lamb):
    """lamb as a float, when the rule for weights that every front end
    applies accepts it."""
    if type(lamb) is not float:
        if isinstance(lamb, (bool, np.bool_)) or not _is_real_number(lamb):
            raise TypeError(f"lamb must be a real number, got {type(lamb).__name__} {lamb!r:.40}")
        try:
            lamb = float(lamb)
        except OverflowError:
            lamb = float("inf") if lamb > 0 else float("-inf")
    if lamb in _accepted_weights:
        return lamb
    problem = _companion.weight_problem(lamb)
    if problem is not None:
        raise ValueError(f"lamb = {lamb!r} {problem.decode()}")
    if len(_accepted_weights) < 64:
        _accepted_weights.add(lamb)
    return lamb


# Weights that the rule accepted already, so that a loop of calls asks it once.
_accepted_weights = set()

_DEFAULT_WEIGHT = 1600.0


def _choose_weight(lamb, frequency, cutoff_period):
    """The weight from exactly one of lamb, frequency (observations per
    year, the fourth-power rule) and cutoff_period (observations), by the
    rules that the tool applies; 1600 when none is given."""
    given = [name for name, value in (("lamb", lamb), ("frequency", frequency), ("cutoff_period", cutoff_period))
             if value is not None]
    if len(given) > 1:
        raise ValueError(f"choose the weight one way: lamb, frequency or cutoff_period, not {' and '.join(given)}")
    if frequency is not None:
        whole = isinstance(frequency, numbers.Integral) and not isinstance(frequency, (bool, np.bool_))
        weight = _companion.frequency_weight(int(frequency)) if whole and 1 <= frequency <= _constants.max_frequency \
            else math.nan
        if math.isnan(weight):
            raise ValueError(f"frequency: expected a whole number of observations per year from 1 to "
                             f"{_constants.max_frequency}, got {frequency!r}")
        return _as_weight(weight)
    if cutoff_period is not None:
        if isinstance(cutoff_period, (bool, np.bool_)) or not _is_real_number(cutoff_period):
            raise TypeError(f"cutoff_period must be a real number, got {type(cutoff_period).__name__}")
        weight = _companion.cutoff_weight(float(cutoff_period))
        if math.isnan(weight):
            raise ValueError(f"cutoff_period: expected a period of at least 2 observations, got {cutoff_period!r}")
        problem = _companion.weight_problem(weight)
        if problem is not None:
            raise ValueError(f"cutoff_period = {cutoff_period!r} gives lamb = {weight!r}, which {problem.decode()}")
        return weight
    return _as_weight(_DEFAULT_WEIGHT if lamb is None else lamb)


def gain(periods, lamb=1600.0):
    """The gain of the trend at cycles of the given periods (in
    observations): the share of a cycle's amplitude that the filter passes
    into the trend, 1 / (1 + 4 lamb (1 - cos(2 pi / period))^2). The cycle's
    gain is 1 minus it. These are the gains of the infinite-sample filter;
    near the ends of a finite series the filter differs a little.

    >>> gain([8, 40, 200], lamb=1649.3272094319982).round(3)
    array([0.002, 0.5  , 0.998])
    """
    lamb = _as_weight(lamb)
    values = np.asarray(periods, dtype=np.float64)
    if np.any(~(values >= 2.0)):
        raise ValueError("periods must be at least 2 observations, the shortest cycle equally spaced data show")
    return np.array([_companion.trend_gain(float(period), lamb) for period in values.ravel()]).reshape(values.shape)


def _as_axis(axis):
    if type(axis) is int and (axis == 0 or axis == 1):
        return axis
    if isinstance(axis, (bool, np.bool_)) or not isinstance(axis, numbers.Integral) or axis not in (0, 1):
        raise ValueError(f"axis must be the integer 0 (each column a series) or 1 (each row a series), got {axis!r}")
    return int(axis)


def _pandas_values(y, pandas):
    """The values of a pandas Series or DataFrame as float64, pd.NA as NaN.
    Raises TypeError naming the first column that does not hold real
    numbers."""
    columns = [(f"column {label!r}", y[label]) for label in y.columns] if y.ndim == 2 else [("y", y)]
    nullable = False
    for name, column in columns:
        dtype = column.dtype
        if pandas.api.types.is_extension_array_dtype(dtype) and (
            pandas.api.types.is_numeric_dtype(dtype) or pandas.api.types.is_bool_dtype(dtype)
        ):
            nullable = True  # pd.NA marks a missing value, as NaN does
        else:
            _check_real(column.to_numpy(), name)
    if nullable:
        return y.to_numpy(dtype=np.float64, na_value=np.nan)
    return y.to_numpy(dtype=np.float64)


class _Table:
    """The series of y, and how to give results back in y's own form.
    Results are computed in blocks of series, each block a Fortran-ordered
    float64 array whose columns are the series."""

    def __init__(self, y, axis):
        if isinstance(y, (str, bytes)):
            raise TypeError(f"y must be a sequence of real numbers, got {type(y).__name__} {y!r:.40}")
        if isinstance(y, np.ma.MaskedArray):
            raise TypeError(
                "y is a masked array; its masked values would be read as data. Pass y.compressed() to drop "
                "them, or y.filled(value) to replace them"
            )
        self.axis = _as_axis(axis)
        pandas = sys.modules.get("pandas")
        self.pandas = y if pandas is not None and isinstance(y, (pandas.Series, pandas.DataFrame)) else None
        self.index = self.pandas.index if self.pandas is not None else None
        self.labels = None  # names of the series, when y has them
        self.along = None  # (what, labels) of the positions along each series
        if self.pandas is not None:
            self.source = _pandas_values(y, pandas)
            if y.ndim == 1:
                self.labels = ["y" if y.name is None else f"y ({y.name!r})"]
                self.along = ("index", y.index)
            elif self.axis == 0:
                self.labels = [f"column {label!r}" for label in y.columns]
                self.along = ("index", y.index)
            else:
                self.labels = [f"row {label!r}" for label in y.index]
                self.along = ("column", y.columns)
        else:
            self.source = y if type(y) is np.ndarray else np.asarray(y)
            if self.source.ndim not in (1, 2):
                raise ValueError(f"y must be one- or two-dimensional, got an array of shape {self.source.shape}")
            _check_real(self.source, "y")
        self.shape = self.source.shape
        self.rows = self.shape[0] if self.source.ndim == 1 or self.axis == 0 else self.shape[1]
        self.count = 1 if self.source.ndim == 1 else self.shape[1 - self.axis]
        if self.rows > _MAX_COUNT:
            raise ValueError(f"{self.label(0)} has {self.rows} observations; at most {_MAX_COUNT} are supported")

    def label(self, k):
        if self.labels is not None:
            return self.labels[k]
        return "y" if self.source.ndim == 1 else f"{'column' if self.axis == 0 else 'row'} {k}"

    def position(self, i):
        if self.along is not None:
            what, labels = self.along
            return f"{what} {labels[i]!r}"
        return f"position {i}"

    def block(self, start, stop):
        """Series start .. stop - 1 as the columns of a Fortran-ordered float64
        array (no copy for a contiguous float64 vector)."""
        if self.source.ndim == 1:
            return np.ascontiguousarray(self.source, dtype=np.float64).reshape(-1, 1)
        part = self.source[:, start:stop] if self.axis == 0 else self.source[start:stop].T
        return np.asfortranarray(part, dtype=np.float64)

    def spans(self, block, start):
        """(first, end) of the values of each series in a block, as uint32
        arrays: leading and trailing NaN are not data. Raises ValueError for a
        NaN or infinity inside a span and for a span of fewer than
        min_count values."""
        rows, count = block.shape
        first = np.empty(count, dtype=np.uint32)
        end = np.empty(count, dtype=np.uint32)
        column, row = ctypes.c_uint32(0), ctypes.c_uint32(0)
        status = _companion.spans(block.ctypes.data, rows, count, first.ctypes.data, end.ctypes.data,
                                  ctypes.byref(column), ctypes.byref(row))
        k, i = column.value, row.value
        if status == _constants.not_finite:
            raise ValueError(
                f"{self.label(start + k)} has {block[i, k]!r} at {self.position(i)}, inside its values "
                "(only leading and trailing NaN are taken as missing)"
            )
        if status == _constants.too_short:
            values = int(np.count_nonzero(~np.isnan(block[:, k])))
            held = "no values" if values == 0 else f"{values} observations"
            raise ValueError(f"{self.label(start + k)} has {held}; at least {_constants.min_count} are needed")
        if status != _constants.ok:
            raise ValueError(f"trendsplit refused the table (status {status})")
        return first, end

    def require_positive(self, block, start):
        """Raises ValueError for a value of 0 or less: its logarithm is not
        a number."""
        bad = np.argwhere(block <= 0)
        if bad.size:
            i, k = (int(v) for v in bad[np.lexsort((bad[:, 0], bad[:, 1]))[0]])
            raise ValueError(f"{self.label(start + k)} at {self.position(i)}: {block[i, k]!r} is not above 0; "
                             "log=True needs values above 0")

    def rebuild(self, result, suffix):
        """A result (rows x series, Fortran-ordered) in y's form."""
        if self.source.ndim == 1:
            result = result.reshape(-1)
            if self.pandas is None:
                return result
            name = suffix if self.pandas.name is None else f"{self.pandas.name}_{suffix}"
            return type(self.pandas)(result, index=self.index, name=name)
        if self.axis == 1:
            result = result.T
        if self.pandas is not None:
            return type(self.pandas)(result, index=self.index, columns=self.pandas.columns)
        return result


def _check_real(values, what):
    """Raises TypeError unless values hold real numbers; `what` names them."""
    if values.dtype == object:
        for position, item in enumerate(values.ravel()):
            if not _is_real_number(item):
                raise TypeError(
                    f"{what} must hold real numbers, got {type(item).__name__} {item!r:.40} at position {position}"
                )
    elif values.dtype.kind not in _ACCEPTED_KINDS:
        raise TypeError(f"{what} must hold real numbers, got dtype {values.dtype}")


def _checked_out(out, table):
    """The caller's result array as rows x series with each series
    contiguous, when it is one the library can write."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    # Each series must lie contiguous in out: a vector, the columns of a
    # Fortran-ordered table (axis=0), the rows of a C-ordered one (axis=1).
    layout = "C" if len(table.shape) == 1 or table.axis == 1 else "F"
    contiguous = out.flags.c_contiguous if layout == "C" else out.flags.f_contiguous
    if out.dtype != np.float64 or not contiguous or not out.flags.writeable:
        order = "C-contiguous" if len(table.shape) == 1 else f"{layout}-contiguous (each series contiguous)"
        raise TypeError(f"out must be a writeable, {order} float64 array")
    if out.shape != table.shape:
        raise ValueError(f"out has shape {out.shape}; the result has shape {table.shape}")
    source = table.source
    if np.may_share_memory(out, source) and (out.ctypes.data != source.ctypes.data or source.strides != out.strides):
        raise ValueError("out overlaps y in part; it may be y itself, or apart from it")
    if len(table.shape) == 1:
        return out.reshape(-1, 1)
    return out if table.axis == 0 else out.T


def _raise_for(status, lamb, count):
    if status == _constants.no_memory:
        raise MemoryError(f"trendsplit could not allocate its work arrays for {count} observations")
    if status == _constants.zero_pivot:
        raise SingularSystemError(
            f"lamb = {lamb!r} makes the system singular in double precision (the elimination met a zero pivot)"
        )
    raise ValueError(f"trendsplit refused the series (status {status})")


_thread_state = threading.local()


def _address(array):
    """Where an array's data starts, for the library."""
    return array.__array_interface__["data"][0]

_executor = None
_executor_pid = None
_executor_lock = threading.Lock()


def _each(function, items):
    """function(*item) for every item, on the package's threads when there
    are several; results in order, and the first error in order raised."""
    global _executor, _executor_pid
    if len(items) <= 1:
        return [function(*item) for item in items]
    with _executor_lock:
        # Kept between calls; made anew in a child process after a fork.
        if _executor is None or _executor_pid != os.getpid():
            _executor = concurrent.futures.ThreadPoolExecutor(max_workers=_CPUS, thread_name_prefix="trendsplit")
            _executor_pid = os.getpid()
        executor = _executor
    return list(executor.map(lambda item: function(*item), items))


def _workspace(count):
    """This thread's workspace for a series of count observations, kept
    between calls and grown when a longer series comes."""
    workspace = getattr(_thread_state, "workspace", None)
    if workspace is None or len(workspace) < 3 * count:
        workspace = _thread_state.workspace = np.empty(3 * count)
    return workspace


def _filter(y, lamb, want_trend, one_sided=False, out=None, axis=0, workers=None, with_cycle=False, log=False):
    """Every series of y filtered over its own span: (table, result, cycle),
    the results as rows x series Fortran-ordered arrays; cycle, y minus the
    trend, only when asked for (want_trend must then be 1). With log, ln y is
    filtered: the trend comes back as exp of it, the cycle as 100 (ln y - it),
    in percent of the trend."""
    if workers is None:
        workers = _CPUS
    if not isinstance(workers, numbers.Integral) or isinstance(workers, bool) or workers < 1:
        raise ValueError(f"workers must be a whole number of 1 or more, got {workers!r}")
    table = _Table(y, axis)
    rows, count = table.rows, table.count
    result = np.empty((rows, count), order="F") if out is None else _checked_out(out, table)
    cycle = np.empty((rows, count), order="F") if with_cycle else None

    def check(start, stop):
        """Series start .. stop - 1 as a block, and their spans (raises for a
        bad series)."""
        block = table.block(start, stop)
        if log:
            table.require_positive(block, start)
        if stop - start == 1 and rows >= _constants.min_count:
            # One series, the common case: whole and finite in a few steps.
            values = block[:, 0]
            if values[0] == values[0] and values[-1] == values[-1] and math.isfinite(np.add.reduce(values)):
                return block, ((0,), (rows,))
        return block, table.spans(block, start)

    def filter_block(start, stop, block, spans):
        """One library call on a checked block; it releases the interpreter
        lock."""
        first, end = spans
        target = result[:, start:stop]
        logs = np.log(block) if log else None
        source, wanted = (logs, 1) if log else (block, want_trend)
        if stop - start == 1 and not one_sided:
            # One series: the library in this thread's workspace, kept
            # between calls, so that nothing is allocated.
            span_first, span_end = int(first[0]), int(end[0])
            status = _companion.in_workspace(
                _address(source) + 8 * span_first, span_end - span_first, lamb, _address(target) + 8 * span_first,
                wanted, _address(_workspace(span_end - span_first)),
            )
            if span_first or span_end < rows:
                target[:span_first] = np.nan
                target[span_end:] = np.nan
            failed = 0
        else:
            first, end = np.asarray(first, dtype=np.uint32), np.asarray(end, dtype=np.uint32)
            column = ctypes.c_uint32(0)
            status = _companion.columns(
                _address(source), rows, stop - start, _address(first), _address(end), lamb,
                _address(target), wanted, int(one_sided), ctypes.byref(column),
            )
            failed = column.value
        if status != _constants.ok:
            _raise_for(status, lamb, int(end[failed] - first[failed]))
        if log:
            # The cycle in percent of the trend, the trend in y's units.
            if cycle is not None or want_trend == 0:
                percent = cycle[:, start:stop] if cycle is not None else target
                np.multiply(np.subtract(logs, target), 100.0, out=percent)
            if want_trend != 0:
                np.exp(target, out=target)
        elif cycle is not None:
            np.subtract(block, target, out=cycle[:, start:stop])

    def filter_range(start, stop, checked=None):
        filter_block(start, stop, *(checked if checked is not None else check(start, stop)))

    # Never more threads than series or processors; each takes one range.
    parts = min(workers, count, _CPUS)
    ranges = [(k * count // parts, (k + 1) * count // parts) for k in range(parts)] if count else [(0, 0)]
    if out is not None and np.may_share_memory(result, table.source):
        # y is its own output: every series is checked before any is written.
        checked = _each(check, ranges)
        _each(filter_range, [bounds + (done,) for bounds, done in zip(ranges, checked)])
    else:
        _each(filter_range, ranges)
    return table, result, cycle


def trend(y, lamb=None, one_sided=False, out=None, *, axis=0, workers=None, frequency=None, cutoff_period=None,
          log=False):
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
        The smoothing weight (1600, the default, is usual for quarterly
        data, 6.25 for annual, 129600 for monthly): a finite number from 0
        to 1e15, the rule that the tool applies too. Above 1e15, double
        precision cannot resolve the data term beside the penalty and the
        trend would lose every digit. Give the weight one way only: lamb,
        frequency or cutoff_period.
    one_sided : bool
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
        Fortran-contiguous for columns with axis=0), returned as it is (also
        for pandas input). It may be y itself when y is such an array. A
        host that splits many tables can reuse one and save its pages.
    axis : 0 or 1
        For a 2-D array or a DataFrame: 0 (the default) when each column is
        a series, 1 when each row is.
    frequency : int, optional
        Observations per year, 1 to 3556: the weight by the fourth-power
        rule, 1600 * (frequency / 4)**4 (1 -> 6.25, 4 -> 1600, 12 -> 129600).
    cutoff_period : real number, optional
        The period, in observations, at which the filter passes half of a
        cycle into the trend and half into the cycle (see gain): the weight
        1 / (4 (1 - cos(2 pi / cutoff_period))**2); 40 quarters give about
        1649. Longer cycles go mostly to the trend, shorter ones to the cycle.
    log : bool
        Filter ln y instead of y (every value must be above 0): the trend
        comes back in y's units, exp of the trend of ln y, and the cycle in
        percent of the trend, 100 * (ln y - that trend), a proportional
        deviation.
    workers : int, optional
        How many series are filtered at once, on threads (the library call
        releases the interpreter lock); by default the number of CPUs, 1 for
        one after the other. The results are the same bits either way.

    Returns
    -------
    y's form: a numpy float64 array (of y's shape), a pandas Series with
    y's index named "<name>_trend", or a DataFrame with y's index and
    columns.

    Raises
    ------
    ValueError
        y is not one- or two-dimensional; a series has a NaN or infinity
        inside its span, fewer than 6 or more than 2**32 - 1 observations;
        lamb is negative, NaN or above 1e15; axis is not 0 or 1.
    TypeError
        y does not hold real numbers, is a masked array, or lamb is not a
        real number.
    MemoryError
        The library could not allocate its work arrays.
    SingularSystemError
        The weight makes the system singular in double precision.

    A large weight leaves little curvature: the trend nears the
    least-squares line of the series.

    >>> trend([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=1600.0).round(3)
    array([1.286, 2.171, 3.057, 3.943, 4.829, 5.714])
    >>> trend([np.nan, 1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([nan,  1.,  3.,  2.,  5.,  4.,  6.])
    """
    lamb = _choose_weight(lamb, frequency, cutoff_period)
    table, result, _ = _filter(y, lamb, 1, one_sided, out, axis, workers, log=log)
    return out if out is not None else table.rebuild(result, "trend")


def cycle(y, lamb=None, one_sided=False, out=None, *, axis=0, workers=None, frequency=None, cutoff_period=None,
          log=False):
    """The cycle of y: y minus its trend (see trend for the parameters).

    >>> cycle([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([0., 0., 0., 0., 0., 0.])
    """
    lamb = _choose_weight(lamb, frequency, cutoff_period)
    table, result, _ = _filter(y, lamb, 0, one_sided, out, axis, workers, log=log)
    return out if out is not None else table.rebuild(result, "cycle")


def split(y, lamb=None, one_sided=False, *, axis=0, workers=None, frequency=None, cutoff_period=None, log=False):
    """Both parts of y as (trend, cycle), from one solve of each system.

    The cycle is formed as y - trend in binary64, as the library forms it, so
    split(y)[1] equals cycle(y) bit for bit. A DataFrame gives two
    DataFrames. See trend for the parameters.

    >>> t, c = split([2.0, 4.0, 6.0, 8.0, 10.0, 12.0], lamb=1600.0)
    >>> bool(abs(c).max() < 1e-9)
    True
    """
    lamb = _choose_weight(lamb, frequency, cutoff_period)
    table, trends, cycles = _filter(y, lamb, 1, one_sided, None, axis, workers, with_cycle=True, log=log)
    return table.rebuild(trends, "trend"), table.rebuild(cycles, "cycle")
