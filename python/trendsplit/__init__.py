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

import numbers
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


def _as_observations(y):
    """Returns (float64 contiguous array, pandas Series or None)."""
    # The common case first, with as little work as possible: a call on
    # memory that other work has left cold pays for every step here.
    if type(y) is np.ndarray and y.dtype == np.float64 and y.ndim == 1 and y.flags.c_contiguous:
        if _MIN_COUNT <= y.shape[0] <= _MAX_COUNT:
            return y, None
    if isinstance(y, (str, bytes)):
        raise TypeError(f"y must be a sequence of real numbers, got {type(y).__name__} {y!r:.40}")
    if isinstance(y, np.ma.MaskedArray):
        raise TypeError(
            "y is a masked array; its masked values would be read as data. Pass y.compressed() to drop "
            "them, or y.filled(value) to replace them"
        )
    pandas = sys.modules.get("pandas")
    series = y if pandas is not None and isinstance(y, pandas.Series) else None
    values = np.asarray(y)
    if values.ndim != 1:
        raise ValueError(f"y must be one-dimensional, got an array of shape {values.shape}")
    if values.dtype == object:
        for position, item in enumerate(values):
            if not _is_real_number(item):
                raise TypeError(
                    f"y must hold real numbers, got {type(item).__name__} {item!r:.40} at position {position}"
                )
    elif values.dtype.kind not in _ACCEPTED_KINDS:
        raise TypeError(f"y must hold real numbers, got dtype {values.dtype}")
    if values.shape[0] < _MIN_COUNT:
        raise ValueError(f"y has {values.shape[0]} observations; at least {_MIN_COUNT} are needed")
    if values.shape[0] > _MAX_COUNT:
        raise ValueError(f"y has {values.shape[0]} observations; at most {_MAX_COUNT} are supported")
    # No copy when y is already a contiguous float64 array.
    return np.ascontiguousarray(values, dtype=np.float64), series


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


def _checked_out(out, observations):
    """The caller's result array, when it is one the library can write."""
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(out).__name__}")
    if out.dtype != np.float64 or not out.flags.c_contiguous or not out.flags.writeable:
        raise TypeError("out must be a writeable, C-contiguous float64 array")
    if out.shape != observations.shape:
        raise ValueError(f"out has shape {out.shape}; the result has shape {observations.shape}")
    if np.may_share_memory(out, observations) and out.ctypes.data != observations.ctypes.data:
        raise ValueError("out overlaps y in part; it may be y itself, or apart from it")
    return out


def _solve(observations, lamb, want_trend, one_sided=False, out=None):
    global _one_sided_library
    function = _trendsplit
    if one_sided:
        if _one_sided_library is None:
            _one_sided_library = _load_one_sided(library_path)
        function = _one_sided_library[1]
    result = np.empty(observations.shape[0]) if out is None else _checked_out(out, observations)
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


def _wrap(result, series, suffix, out=None):
    if series is None or out is not None:
        return result
    name = suffix if series.name is None else f"{series.name}_{suffix}"
    return type(series)(result, index=series.index, name=name)


def trend(y, lamb=1600.0, one_sided=False, out=None):
    """The trend of y: the solution tau of (I + lamb * D'D) tau = y.

    Parameters
    ----------
    y : one-dimensional sequence of real numbers
        At least 6 equally spaced observations: a list, a numpy array of any
        real dtype and memory layout, or a pandas Series. It is not modified.
        Strings, None and other objects are refused, even where numpy could
        convert them; so are masked arrays, whose masked values would
        otherwise be read as data (pass y.compressed() or y.filled(value)).
    lamb : real number
        The smoothing weight (1600 is usual for quarterly data, 6.25 for
        annual, 129600 for monthly), at most 1e15: above that, double
        precision cannot resolve the data term beside the penalty and the
        trend would lose every digit. Otherwise it is used as given: a NaN
        weight, like NaN or infinite observations, gives NaN or infinite
        results rather than an error.
    one_sided : bool
        False (the default): the trend of the whole series. True: the
        one-sided (real-time) trend, whose value at each date t is the last
        value of the trend of y[0..t] alone, as if no later observation
        existed; bit for bit what trend(y[:t + 1], lamb)[t] gives. The first
        five dates have none and are NaN. Computed in one pass, in time
        linear in the length of y.
    out : numpy.ndarray, optional
        Where to write the result, as numpy's functions take it: a
        writeable, C-contiguous float64 array of y's length, returned as it
        is (also for a pandas Series y). It may be y itself when y is such an
        array. A host that splits many long series can reuse one array.

    Returns
    -------
    numpy.ndarray of float64, or a pandas Series with y's index named
    "<name>_trend" when y is a Series.

    Raises
    ------
    ValueError
        y is not one-dimensional, or has fewer than 6 or more than 2**32 - 1
        observations; or lamb is above 1e15.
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
    """
    observations, series = _as_observations(y)
    return _wrap(_solve(observations, _as_weight(lamb), 1, one_sided, out), series, "trend", out)


def cycle(y, lamb=1600.0, one_sided=False, out=None):
    """The cycle of y: y minus its trend (see trend for the parameters).

    >>> cycle([1.0, 3.0, 2.0, 5.0, 4.0, 6.0], lamb=0.0)
    array([0., 0., 0., 0., 0., 0.])
    """
    observations, series = _as_observations(y)
    return _wrap(_solve(observations, _as_weight(lamb), 0, one_sided, out), series, "cycle", out)


def split(y, lamb=1600.0, one_sided=False):
    """Both parts of y as (trend, cycle), from one solve of the system.

    The cycle is formed as y - trend in binary64, as the library forms it, so
    split(y)[1] equals cycle(y) bit for bit. See trend for the parameters.

    >>> t, c = split([2.0, 4.0, 6.0, 8.0, 10.0, 12.0], lamb=1600.0)
    >>> bool(abs(c).max() < 1e-9)
    True
    """
    observations, series = _as_observations(y)
    trend_values = _solve(observations, _as_weight(lamb), 1, one_sided)
    cycle_values = np.subtract(observations, trend_values)
    return _wrap(trend_values, series, "trend"), _wrap(cycle_values, series, "cycle")
