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
import numbers
import os
import re
import sys
from pathlib import Path

import numpy as np

from ._library import load as _load
from ._library import load_one_sided as _load_one_sided

__all__ = ["trend", "cycle", "split", "SingularSystemError", "library_path"]


def _read_version():
    """The library's version: written beside the package when it is built or
    installed; in a source checkout, read from the public header."""
    try:
        from ._version import version

        return version
    except ImportError:
        header = Path(__file__).resolve().parents[2] / "include" / "trendsplit.h"
        found = re.search(r'#define TRENDSPLIT_VERSION_STRING "([^"]+)"', header.read_text()) if header.exists() else None
        return found.group(1) if found else "unknown"


__version__ = _read_version()

_library, _trendsplit, library_path = _load()
_one_sided_library = None  # loaded on first use

_MIN_COUNT = 6
_MAX_COUNT = 2**32 - 1
_ACCEPTED_KINDS = "biuf"  # booleans, integers and floats; objects are checked one by one
# Above this weight the identity part of I + lamb * D'D is below the rounding
# of lamb * D'D in double precision: the library may still succeed, but the
# trend has lost every digit.
_MAX_LAMBDA = 1e15


class SingularSystemError(ArithmeticError):
    """The smoothing weight makes the system singular in double precision.

    The elimination met a pivot that is exactly zero, as with lamb = -1.
    """


def _is_real_number(item):
    return isinstance(item, numbers.Real) and not isinstance(item, (str, bytes))


def _as_weight(lamb):
    if type(lamb) is float and lamb <= _MAX_LAMBDA:
        return lamb
    if isinstance(lamb, (bool, np.bool_)) or not _is_real_number(lamb):
        raise TypeError(f"lamb must be a real number, got {type(lamb).__name__} {lamb!r:.40}")
    lamb = float(lamb)
    if lamb > _MAX_LAMBDA:
        raise ValueError(
            f"lamb = {lamb!r} is above 1e15: in double precision such a weight swamps the data term "
            "and the trend would lose every digit"
        )
    return lamb


def _as_values(values, what):
    """values (one series) as a float64 array, after checking that it holds
    real numbers; `what` names it in messages."""
    if values.dtype == object:
        for position, item in enumerate(values):
            if not _is_real_number(item):
                raise TypeError(
                    f"{what} must hold real numbers, got {type(item).__name__} {item!r:.40} at position {position}"
                )
    elif values.dtype.kind not in _ACCEPTED_KINDS:
        raise TypeError(f"{what} must hold real numbers, got dtype {values.dtype}")
    if values.shape[0] > _MAX_COUNT:
        raise ValueError(f"{what} has {values.shape[0]} observations; at most {_MAX_COUNT} are supported")
    return np.asarray(values, dtype=np.float64)


class _Table:
    """The series of y, each a float64 vector, and how to give results back
    in y's own form."""

    def __init__(self, y, axis):
        if isinstance(y, (str, bytes)):
            raise TypeError(f"y must be a sequence of real numbers, got {type(y).__name__} {y!r:.40}")
        if isinstance(y, np.ma.MaskedArray):
            raise TypeError(
                "y is a masked array; its masked values would be read as data. Pass y.compressed() to drop "
                "them, or y.filled(value) to replace them"
            )
        if axis not in (0, 1):
            raise ValueError(f"axis must be 0 (each column a series) or 1 (each row), got {axis!r}")
        pandas = sys.modules.get("pandas")
        self.pandas = y if pandas is not None and isinstance(y, (pandas.Series, pandas.DataFrame)) else None
        self.index = self.pandas.index if self.pandas is not None else None
        self.axis = axis
        if pandas is not None and isinstance(y, pandas.DataFrame):
            self.shape = y.shape
            self.names = [f"column {label!r}" for label in y.columns]
            self.columns = [_as_values(y[label].to_numpy(), name) for label, name in zip(y.columns, self.names)]
            self.axis = 0
            return
        # A contiguous float64 vector, the common case, is used as it is.
        values = y if type(y) is np.ndarray else np.asarray(y)
        if values.ndim == 1:
            self.shape = values.shape
            self.names = ["y" if self.pandas is None or y.name is None else f"y ({y.name!r})"]
            self.columns = [_as_values(values, self.names[0])]
        elif values.ndim == 2:
            self.shape = values.shape
            count = values.shape[1 - axis]
            self.names = [f"{'column' if axis == 0 else 'row'} {k}" for k in range(count)]
            self.columns = [_as_values(values[:, k] if axis == 0 else values[k], self.names[k]) for k in range(count)]
        else:
            raise ValueError(f"y must be one- or two-dimensional, got an array of shape {values.shape}")

    def position(self, i):
        return f"index {self.index[i]!r}" if self.index is not None else f"position {i}"

    def span(self, k):
        """(first, last + 1) of series k's values: leading and trailing NaN are
        not data. Raises ValueError for a NaN or infinity inside the span and
        for a span of fewer than 6 values."""
        values, what = self.columns[k], self.names[k]
        n = values.shape[0]
        first, end = 0, n
        if n == 0 or np.isnan(values[0]) or np.isnan(values[-1]):
            present = ~np.isnan(values)
            if not present.any():
                raise ValueError(f"{what} has no values; at least {_MIN_COUNT} are needed")
            first = int(np.argmax(present))
            end = n - int(np.argmax(present[::-1]))
        span = values[first:end]
        # A sum is finite only if every term is; only then is a full check needed.
        if not np.isfinite(np.add.reduce(span)):
            bad = np.flatnonzero(~np.isfinite(span))
            if bad.size:
                i = first + int(bad[0])
                raise ValueError(
                    f"{what} has {values[i]!r} at {self.position(i)}, inside its values (only leading and "
                    "trailing NaN are taken as missing)"
                )
        if end - first < _MIN_COUNT:
            raise ValueError(f"{what} has {end - first} observations; at least {_MIN_COUNT} are needed")
        return first, end

    def rebuild(self, results, suffix):
        """The results (one vector per series) in y's form."""
        if len(self.shape) == 1:
            result = results[0]
            if self.pandas is None:
                return result
            name = suffix if self.pandas.name is None else f"{self.pandas.name}_{suffix}"
            return type(self.pandas)(result, index=self.index, name=name)
        stacked = np.stack(results, axis=1 if self.axis == 0 else 0)
        if self.pandas is not None:
            return type(self.pandas)(stacked, index=self.index, columns=self.pandas.columns)
        return stacked


def _checked_out(out, shape, y):
    """The caller's result array, when it is one the library can write."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    if out.dtype != np.float64 or not out.flags.c_contiguous or not out.flags.writeable:
        raise TypeError("out must be a writeable, C-contiguous float64 array")
    if out.shape != shape or len(shape) != 1:
        raise ValueError(f"out has shape {out.shape}; the result has shape {shape} (out= takes one series)")
    if isinstance(y, np.ndarray) and np.may_share_memory(out, y) and out.ctypes.data != y.ctypes.data:
        raise ValueError("out overlaps y in part; it may be y itself, or apart from it")
    return out


def _solve(observations, lamb, want_trend, one_sided=False, result=None):
    """One library call on a contiguous float64 vector."""
    global _one_sided_library
    function = _trendsplit
    if one_sided:
        if _one_sided_library is None:
            _one_sided_library = _load_one_sided(library_path)
        function = _one_sided_library[1]
    if result is None:
        result = np.empty(observations.shape[0])
    status = function(observations.ctypes.data, observations.shape[0], lamb, result.ctypes.data, want_trend)
    if status == 0:
        return result
    if status == 2:
        raise MemoryError(f"trendsplit could not allocate its work arrays for {observations.shape[0]} observations")
    if status == 3:
        raise SingularSystemError(
            f"the smoothing weight {lamb!r} is too large or makes the system singular in double "
            "precision (the elimination met a zero pivot); use a smaller weight"
        )
    raise ValueError(f"trendsplit refused the series (status {status})")


def _filter(y, lamb, want_trend, one_sided, out, axis, workers):
    """Every series of y filtered over its own span: (table, results)."""
    lamb = _as_weight(lamb)
    table = _Table(y, axis)
    spans = [table.span(k) for k in range(len(table.columns))]
    if out is not None:
        out = _checked_out(out, table.shape, y)

    def one(k):
        values, (first, end) = table.columns[k], spans[k]
        if first == 0 and end == values.shape[0]:
            return _solve(np.ascontiguousarray(values), lamb, want_trend, one_sided, out)
        result = np.full(values.shape[0], np.nan) if out is None else out
        result[:first] = np.nan
        result[end:] = np.nan
        result[first:end] = _solve(np.ascontiguousarray(values[first:end]), lamb, want_trend, one_sided)
        return result

    if workers is None:
        workers = os.cpu_count() or 1
    if not isinstance(workers, numbers.Integral) or isinstance(workers, bool) or workers < 1:
        raise ValueError(f"workers must be a whole number of 1 or more, got {workers!r}")
    if len(spans) == 1 or workers == 1:
        results = [one(k) for k in range(len(spans))]
    else:
        # The library call releases the interpreter lock: columns run at once.
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(workers, len(spans))) as pool:
            results = list(pool.map(one, range(len(spans))))
    return table, results


def trend(y, lamb=1600.0, one_sided=False, out=None, *, axis=0, workers=None):
    """The trend of y: the solution tau of (I + lamb * D'D) tau = y.

    Parameters
    ----------
    y : sequence, 2-D array or table of real numbers
        One series: a list, a numpy array of any real dtype and memory
        layout, or a pandas Series. Several series: a 2-D array (each
        column a series; each row with axis=1) or a pandas DataFrame (each
        column a series). y is not modified. Strings, None and other objects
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
    lamb : real number
        The smoothing weight (1600 is usual for quarterly data, 6.25 for
        annual, 129600 for monthly), at most 1e15: above that, double
        precision cannot resolve the data term beside the penalty and the
        trend would lose every digit. Otherwise it is used as given: a NaN
        weight gives NaN results rather than an error.
    one_sided : bool
        False (the default): the trend of the whole series. True: the
        one-sided (real-time) trend, whose value at each date t is the last
        value of the trend of y[0..t] alone, as if no later observation
        existed; bit for bit what trend(y[:t + 1], lamb)[t] gives. The first
        five dates of a span have none and are NaN. Computed in one pass, in
        time linear in the length of y.
    out : numpy.ndarray, optional
        For one series: where to write the result, as numpy's functions take
        it: a writeable, C-contiguous float64 array of y's length, returned
        as it is (also for a pandas Series y). It may be y itself when y is
        such an array. A host that splits many long series can reuse one.
    axis : 0 or 1
        For a 2-D array: 0 (the default) when each column is a series, 1
        when each row is.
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
        lamb is above 1e15.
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
    table, results = _filter(y, lamb, 1, one_sided, out, axis, workers)
    return results[0] if out is not None else table.rebuild(results, "trend")


def cycle(y, lamb=1600.0, one_sided=False, out=None, *, axis=0, workers=None):
    """The cycle of y: y minus its trend (see trend for the parameters).

    >>> cycle([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([0., 0., 0., 0., 0., 0.])
    """
    table, results = _filter(y, lamb, 0, one_sided, out, axis, workers)
    return results[0] if out is not None else table.rebuild(results, "cycle")


def split(y, lamb=1600.0, one_sided=False, *, axis=0, workers=None):
    """Both parts of y as (trend, cycle), from one solve of each system.

    The cycle is formed as y - trend in binary64, as the library forms it, so
    split(y)[1] equals cycle(y) bit for bit. A DataFrame gives two
    DataFrames. See trend for the parameters.

    >>> t, c = split([2.0, 4.0, 6.0, 8.0, 10.0, 12.0], lamb=1600.0)
    >>> bool(abs(c).max() < 1e-9)
    True
    """
    table, trends = _filter(y, lamb, 1, one_sided, None, axis, workers)
    cycles = [np.subtract(values, part) for values, part in zip(table.columns, trends)]
    return table.rebuild(trends, "trend"), table.rebuild(cycles, "cycle")
