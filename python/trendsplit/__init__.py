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
import re
import sys
from pathlib import Path

import numpy as np

from ._library import load as _load
from ._library import load_companion as _load_companion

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
_companion_library = None  # loaded on first use

_CPUS = os.cpu_count() or 1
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
        if axis not in (0, 1):
            raise ValueError(f"axis must be 0 (each column a series) or 1 (each row), got {axis!r}")
        pandas = sys.modules.get("pandas")
        self.pandas = y if pandas is not None and isinstance(y, (pandas.Series, pandas.DataFrame)) else None
        self.index = self.pandas.index if self.pandas is not None else None
        self.axis = axis
        self.labels = None  # "column k" or "row k", made when a message needs one
        if pandas is not None and isinstance(y, pandas.DataFrame):
            self.labels = [f"column {label!r}" for label in y.columns]
            for label, name in zip(y.columns, self.labels):
                _check_real(y[label].to_numpy(), name)
            self.source = y.to_numpy(dtype=np.float64)
            self.axis = 0
        else:
            self.source = y if type(y) is np.ndarray else np.asarray(y)
            if self.source.ndim == 1 and self.pandas is not None:
                self.labels = ["y" if y.name is None else f"y ({y.name!r})"]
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
        return f"index {self.index[i]!r}" if self.index is not None else f"position {i}"

    def block(self, start, stop):
        """Series start .. stop - 1 as the columns of a Fortran-ordered float64
        array (no copy for a contiguous float64 vector)."""
        if self.source.ndim == 1:
            return np.ascontiguousarray(self.source, dtype=np.float64).reshape(-1, 1)
        part = self.source[:, start:stop] if self.axis == 0 else self.source[start:stop].T
        return np.asfortranarray(part, dtype=np.float64)

    def spans(self, block, start):
        """(first, end) of the values of each series in a block, as arrays, or
        None for one whole series: leading and trailing NaN are not data. Raises ValueError for a NaN or
        infinity inside a span and for a span of fewer than 6 values."""
        rows, count = block.shape
        if count == 1 and rows >= _MIN_COUNT:
            # One series, the common case: whole and finite in a few steps.
            values = block[:, 0]
            if values[0] == values[0] and values[-1] == values[-1] and math.isfinite(np.add.reduce(values)):
                return None
        first = np.zeros(count, dtype=np.uint32)
        end = np.full(count, rows, dtype=np.uint32)
        # Only series that start or end with NaN need their spans found.
        edged = np.flatnonzero(np.isnan(block[0]) | np.isnan(block[-1])) if rows else np.arange(count)
        if edged.size:
            present = ~np.isnan(block[:, edged])
            empty = ~present.any(axis=0)
            if empty.any():
                k = start + int(edged[np.argmax(empty)])
                raise ValueError(f"{self.label(k)} has no values; at least {_MIN_COUNT} are needed")
            first[edged] = np.argmax(present, axis=0)
            end[edged] = rows - np.argmax(present[::-1], axis=0)
        # A sum is finite only if every term is; only then is a full check needed.
        sums = np.add.reduce(block, axis=0)
        for k in np.flatnonzero(~np.isfinite(sums)):
            bad = np.flatnonzero(~np.isfinite(block[first[k]:end[k], k]))
            if bad.size:
                i = int(first[k]) + int(bad[0])
                raise ValueError(
                    f"{self.label(start + int(k))} has {block[i, k]!r} at {self.position(i)}, inside its values "
                    "(only leading and trailing NaN are taken as missing)"
                )
        short = np.flatnonzero(end.astype(np.int64) - first < _MIN_COUNT)
        if short.size:
            k = int(short[0])
            raise ValueError(f"{self.label(start + k)} has {int(end[k]) - int(first[k])} observations; at least "
                             f"{_MIN_COUNT} are needed")
        return first, end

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


def _checked_out(out, table, y):
    """The caller's result array, when it is one the library can write."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    if out.dtype != np.float64 or not out.flags.c_contiguous or not out.flags.writeable:
        raise TypeError("out must be a writeable, C-contiguous float64 array")
    if out.shape != table.shape or len(table.shape) != 1:
        raise ValueError(f"out has shape {out.shape}; the result has shape {table.shape} (out= takes one series)")
    if isinstance(y, np.ndarray) and np.may_share_memory(out, y) and out.ctypes.data != y.ctypes.data:
        raise ValueError("out overlaps y in part; it may be y itself, or apart from it")
    return out.reshape(-1, 1)


def _raise_for(status, lamb, count):
    if status == 2:
        raise MemoryError(f"trendsplit could not allocate its work arrays for {count} observations")
    if status == 3:
        raise SingularSystemError(
            f"the smoothing weight {lamb!r} is too large or makes the system singular in double "
            "precision (the elimination met a zero pivot); use a smaller weight"
        )
    raise ValueError(f"trendsplit refused the series (status {status})")


def _companion():
    global _companion_library
    if _companion_library is None:
        _companion_library = _load_companion(library_path)
    return _companion_library


def _filter(y, lamb, want_trend, one_sided=False, out=None, axis=0, workers=None, with_cycle=False):
    """Every series of y filtered over its own span: (table, result, cycle),
    the results as rows x series Fortran-ordered arrays; cycle, y minus the
    trend, only when asked for (want_trend must then be 1)."""
    lamb = _as_weight(lamb)
    if workers is None:
        workers = _CPUS
    if not isinstance(workers, numbers.Integral) or isinstance(workers, bool) or workers < 1:
        raise ValueError(f"workers must be a whole number of 1 or more, got {workers!r}")
    table = _Table(y, axis)
    rows, count = table.rows, table.count
    result = np.empty((rows, count), order="F") if out is None else _checked_out(out, table, y)
    cycle = np.empty((rows, count), order="F") if with_cycle else None

    def run(start, stop):
        """Series start .. stop - 1: checked, then filtered in one library
        call, which releases the interpreter lock."""
        block = table.block(start, stop)
        spans = table.spans(block, start)
        if spans is None:
            # One whole series: the library itself, nothing around it.
            function = _companion().one_sided if one_sided else _trendsplit
            status = function(block.ctypes.data, rows, lamb, result.ctypes.data, want_trend)
        else:
            failed = ctypes.c_uint32(0)
            first, end = spans
            status = _companion().columns(
                block.ctypes.data, rows, stop - start, first.ctypes.data, end.ctypes.data, lamb,
                result[:, start:stop].ctypes.data, want_trend, int(one_sided), ctypes.byref(failed),
            )
        if status != 0:
            _raise_for(status, lamb, rows)
        if cycle is not None:
            np.subtract(block, result[:, start:stop], out=cycle[:, start:stop])

    parts = min(workers, count)
    blocks = [(k * count // parts, (k + 1) * count // parts) for k in range(parts)]
    if parts <= 1:
        run(0, count)
    else:
        # Errors are raised in the order of the series, as one thread would.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(blocks)) as pool:
            list(pool.map(lambda bound: run(*bound), blocks))
    return table, result, cycle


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
    table, result, _ = _filter(y, lamb, 1, one_sided, out, axis, workers)
    return out if out is not None else table.rebuild(result, "trend")


def cycle(y, lamb=1600.0, one_sided=False, out=None, *, axis=0, workers=None):
    """The cycle of y: y minus its trend (see trend for the parameters).

    >>> cycle([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([0., 0., 0., 0., 0., 0.])
    """
    table, result, _ = _filter(y, lamb, 0, one_sided, out, axis, workers)
    return out if out is not None else table.rebuild(result, "cycle")


def split(y, lamb=1600.0, one_sided=False, *, axis=0, workers=None):
    """Both parts of y as (trend, cycle), from one solve of each system.

    The cycle is formed as y - trend in binary64, as the library forms it, so
    split(y)[1] equals cycle(y) bit for bit. A DataFrame gives two
    DataFrames. See trend for the parameters.

    >>> t, c = split([2.0, 4.0, 6.0, 8.0, 10.0, 12.0], lamb=1600.0)
    >>> bool(abs(c).max() < 1e-9)
    True
    """
    table, trends, cycles = _filter(y, lamb, 1, one_sided, None, axis, workers, with_cycle=True)
    return table.rebuild(trends, "trend"), table.rebuild(cycles, "cycle")
