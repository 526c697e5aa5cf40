"""A method other than the smoother, through the library's request: the
package hands it the method's name and each setting as the caller gave it;
the rule book that checks them, the defaults and the words are the
library's."""

import ctypes
import math
import numbers

import numpy as np

from . import _constants
from ._filter import _CPUS, _each, _workspace
from ._rules import _is_real_number
from ._table import Table

_FILL_OPTION = 'gaps="fill"'


class Request:
    """The library's request, freed with the object."""

    def __init__(self, companion):
        self.companion = companion
        self.handle = companion.request_create()
        if not self.handle:
            raise MemoryError("trendsplit: not enough memory for a request")

    def __del__(self):
        handle, self.handle = getattr(self, "handle", None), None
        if handle:
            self.companion.request_free(handle)

    def words(self, status, failed=None, subject=None, where=None, value=math.nan):
        text = ctypes.create_string_buffer(1024)
        self.companion.request_describe(self.handle, status, failed, None if subject is None else subject.encode(),
                                        None if where is None else where.encode(), value, text, len(text))
        return text.value.decode()

    def set(self, name, value):
        """One setting as Python gives it: text, a boolean or a real number;
        TypeError or ValueError in the library's words otherwise."""
        if isinstance(value, str):
            status = self.companion.request_set_text(self.handle, name.encode(), value.encode())
        elif _is_numbers(value):
            # A sequence of numbers (the band's periods) as the library reads it: "6,32".
            text = ",".join(repr(float(v)) for v in value)
            status = self.companion.request_set_text(self.handle, name.encode(), text.encode())
        elif isinstance(value, (bool, np.bool_)) or _is_real_number(value):
            status = self.companion.request_set(self.handle, name.encode(), _as_double(value))
        else:
            # Neither text nor a number: the library's words for the setting's range.
            status = self.companion.request_set_text(self.handle, name.encode(), repr(value).encode())
            if status == _constants.bad_setting:
                raise TypeError(self.words(status))
        if status != _constants.ok:
            raise ValueError(self.words(status))

    def method(self):
        return self.companion.request_method(self.handle).decode()

    def check(self):
        """The settings against the method (one of another method's is
        refused): a split of no series."""
        failed = np.zeros(_constants.failure_words, dtype=np.uint32)
        status = self.companion.request_split(self.handle, None, 0, 0, 0, None, None, None, None, None, None, None,
                                              0, failed.ctypes.data)
        if status != _constants.ok:
            raise ValueError(self.words(status, failed.ctypes.data))


def _is_numbers(value):
    """A list, tuple or 1-D array of two or more real numbers."""
    return isinstance(value, (list, tuple, np.ndarray)) and np.ndim(value) == 1 and len(value) > 1 and \
        all(_is_real_number(v) for v in value)


def _as_double(value):
    try:
        return float(value)
    except OverflowError:
        return math.inf if value > 0 else -math.inf


def _refuse(request, status, failed, table, start, block):
    """The exception for a request's status on the block of series from
    `start`, in the library's words."""
    k, i = int(failed[0]), int(failed[1])
    subject = table.label(start + k)
    if status in (_constants.not_finite, _constants.not_positive):
        message = request.words(status, failed.ctypes.data, subject, table.position(i), float(block[i, k]))
        if status == _constants.not_finite and math.isnan(block[i, k]):
            message += "; " + request.words(_constants.fill_hint, None, _FILL_OPTION)
    else:
        message = request.words(status, failed.ctypes.data, subject, None, float(i))
        if status == _constants.too_short:
            message += table.hint()
    if status == _constants.no_memory:
        raise MemoryError(message)
    raise ValueError(message)


def run(companion, y, settings, others, axis=0, workers=None, trend=True, cycle=True):
    """(table, trends, cycles, facts, irregulars): every series of y split by the
    request that the method and its settings make, with others(method,
    table), the settings the caller gave the package's own way (a value of
    None is not passed; per_year is the dates' unless given), on the
    package's threads in blocks of series. None when the request names the
    plain smoother (no setting of its own): its settings are checked, and
    the package's own path for the smoother splits. irregulars is None
    unless the method has a third part and the cycle is asked for."""
    if workers is None:
        workers = _CPUS
    if not isinstance(workers, numbers.Integral) or isinstance(workers, bool) or workers < 1:
        raise ValueError(f"workers must be a whole number of 1 or more, got {workers!r}")
    request = Request(companion)
    for name, value in settings.items():
        if value is not None:
            request.set(name, value)
    method = request.method()
    if method == "smoother" and all(value is None for name, value in settings.items() if name != "method"):
        request.check()
        return None
    table = Table(y, axis)
    request.set("per_year", table.per_year(companion))
    for name, value in others(method, table).items():
        if value is not None:
            request.set(name, value)
    rows, count = table.rows, table.count
    per_series = companion.request_facts(request.handle)
    names = [companion.request_fact(request.handle, k).decode() for k in range(per_series)]
    facts = np.full((count, per_series), np.nan)
    trends = np.empty((rows, count), order="F") if trend else None
    cycles = np.empty((rows, count), order="F") if cycle else None
    irregulars = np.empty((rows, count), order="F") if cycle and companion.request_parts(request.handle) == 3 else None

    def split(start, stop):
        block = table.block(start, stop)
        spans = np.empty((2, stop - start), dtype=np.uint32)
        failed = np.zeros(_constants.failure_words, dtype=np.uint32)
        size = companion.request_workspace_size(request.handle, rows, stop - start, 0)
        workspace = _workspace(size)
        targets = [None if part is None else part[:, start:stop].ctypes.data for part in (trends, cycles, irregulars)]
        status = companion.request_split(request.handle, block.ctypes.data, rows, stop - start, 0, *targets,
                                         facts[start:stop].ctypes.data if per_series else None,
                                         spans[0].ctypes.data, spans[1].ctypes.data, workspace.ctypes.data,
                                         len(workspace), failed.ctypes.data)
        if status != _constants.ok:
            _refuse(request, status, failed, table, start, block)

    parts = min(workers, count, _CPUS, max(1, rows * count // companion.request_values_a_thread(request.handle)))
    edges = [k * count // parts for k in range(parts)] + [count]
    _each(split, [(a, b) for a, b in zip(edges, edges[1:]) if b > a] or [(0, 0)])
    return table, trends, cycles, Facts(names, facts), irregulars


class Facts:
    """A method's facts about each series (the iterated smoother's passes,
    rule and path), as the library names them: .names, and .values, one row
    of values per series."""

    def __init__(self, names, values):
        self.names, self.values = names, values

    def __getitem__(self, name):
        """The fact `name` of each series (a column); "path", the whole path
        of each (a series x passes array)."""
        columns = [k for k, known in enumerate(self.names) if known == name]
        if not columns:
            raise KeyError(name)
        return self.values[:, columns[0]] if name != "path" else self.values[:, columns]
