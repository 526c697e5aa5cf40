"""Python's values handed to the library's rules, and its answers turned
into Python's exceptions. The rules and their words are the library's own."""

import ctypes
import math
import numbers
import warnings

import numpy as np

from . import _constants

# The package's names of the three ways to give the weight, for the
# library's messages.
_WEIGHT_NAMES = b"lamb,frequency,cutoff_period"
_WAYS = (("lamb", _constants.by_weight), ("frequency", _constants.by_frequency),
         ("cutoff_period", _constants.by_cutoff))


class SingularSystemError(ArithmeticError):
    """The smoothing weight makes the system singular in double precision.

    The elimination met a pivot that is exactly zero.
    """


def describe(companion, status, subject=None, where=None, value=math.nan):
    """The library's words for a status or problem."""
    subject = None if subject is None else str(subject).encode()
    where = None if where is None else str(where).encode()
    text = ctypes.create_string_buffer(512)
    companion.describe(status, subject, where, value, text, len(text))
    return text.value.decode()


def _is_real_number(value):
    return (isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_))) or \
        isinstance(value, (np.integer, np.floating))


def _as_float(value, name, companion):
    """A real number as a float (huge integers as infinities); TypeError in
    the library's words for anything else."""
    if not _is_real_number(value):
        raise TypeError(describe(companion, _constants.bad_weight, name))
    try:
        return float(value)
    except OverflowError:
        return math.inf if value > 0 else -math.inf


def choose_weight(companion, lamb=None, frequency=None, cutoff_period=None, series_per_year=0.0):
    """The weight from what the caller gave, by the library's one rule.
    Raises TypeError for a value that is no real number and ValueError for
    one the rule refuses."""
    given, values = 0, {}
    for (name, bit), value in zip(_WAYS, (lamb, frequency, cutoff_period)):
        if value is not None:
            given |= bit
            values[name] = value
    if bin(given).count("1") == 1:
        (name, value), = values.items()
        values[name] = _as_float(value, name, companion)
    weight = ctypes.c_double(0.0)
    message = ctypes.create_string_buffer(512)
    status = companion.choose_weight(given, values.get("lamb", 0.0) if given == _constants.by_weight else 0.0,
                                     values.get("frequency", 0.0) if given == _constants.by_frequency else 0.0,
                                     values.get("cutoff_period", 0.0) if given == _constants.by_cutoff else 0.0,
                                     series_per_year, _WEIGHT_NAMES, ctypes.byref(weight), message, len(message))
    if status != _constants.ok:
        raise ValueError(message.value.decode())
    if message.value:
        warnings.warn(message.value.decode(), RuntimeWarning, stacklevel=4)
    return weight.value


def as_option(companion, value, name, option):
    """The library's bit for an on/off option of the split (one_sided, log):
    the bit for Python's True and the number 1, 0 for False and 0, by the
    library's rule; TypeError or ValueError in its words for the rest."""
    if isinstance(value, (bool, np.bool_)):
        value = float(value)
    if not _is_real_number(value):
        raise TypeError(describe(companion, _constants.bad_flag, name))
    bit = companion.option(option, float(value))
    if bit < 0:
        raise ValueError(describe(companion, _constants.bad_flag, name))
    return bit


def as_gaps(companion, value):
    """The gaps option's bit by the library's rule: "refuse" or "fill"."""
    flag = companion.gaps(value.encode()) if isinstance(value, str) else -1
    if flag < 0:
        error = ValueError if isinstance(value, str) else TypeError
        raise error(describe(companion, _constants.bad_gaps, "gaps"))
    return flag


# The package's option that fills missing dates, for the library's words.
_FILL_OPTION = 'gaps="fill"'


def raise_for(companion, status, lamb, subject=None, where=None, value=math.nan, hint="", fill=False):
    """The exception for a status of the library's split, in its words (and
    the package's hint, for a short series; with `fill`, a NaN refused
    inside a span names the option that fills it)."""
    if status == _constants.zero_pivot:
        raise SingularSystemError(describe(companion, status, value=lamb))
    message = describe(companion, status, subject, where, value)
    if fill and status == _constants.not_finite and math.isnan(value):
        message += "; " + describe(companion, _constants.fill_hint, _FILL_OPTION)
    if status == _constants.too_short and hint:
        message += hint
    if status == _constants.no_memory:
        raise MemoryError(message)
    raise ValueError(message)
