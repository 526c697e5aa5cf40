"""How sure the trend is, and the weight the data choose: each series of y
over its own span (its first to its last value) through the library's
smoother. The criteria, the search and the bands are the library's; this
module hands it each series and gives the results back in y's form."""

import ctypes
import warnings

import numpy as np

from . import _constants
from . import _filter
from ._filter import _CPUS, _each, _workspace, raise_for_date_weight
from ._rules import describe, raise_for



def criterion(companion, name):
    """The library's number for the criterion `name` names (by its rule:
    "gcv" or "reml", in any case), 0 for anything else."""
    if not isinstance(name, str) or "\0" in name:
        return 0
    return companion.criterion(name.encode())


def _address(array):
    return None if array is None else array.ctypes.data


def _span(column):
    """The first and past the last value of a column that is not NaN."""
    present = np.flatnonzero(~np.isnan(column))
    return (int(present[0]), int(present[-1]) + 1) if len(present) else (0, 0)


def _refuse(companion, status, table, k, first, values, failed, lamb):
    """The exception for a status of the smoother on series k, in the words of
    the split's refusals."""
    if status in (_constants.not_finite, _constants.undetermined, _constants.not_positive):
        raise_for(companion, status, lamb, table.label(k), table.position(first + failed), values[failed],
                  fill=True)
    raise_for(companion, status, lamb, table.label(k), value=failed, hint=table.hint())


def each_series(table):
    """(k, first, values) of every series: its span as a contiguous float64
    array."""
    for k in range(table.count):
        column = table.block(k, k + 1)[:, 0]
        first, end = _span(column)
        yield k, first, np.ascontiguousarray(column[first:end], dtype=np.float64)


def choose(companion, table, method, options, weights=None):
    """The weight each series of `table` gives its criterion: an array of
    table.count weights. `options` are the library's bits (gaps, log),
    `weights` an array of table.rows per-date weights for a single series,
    or None."""
    chosen = np.empty(table.count)
    lamb, failed = ctypes.c_double(0.0), ctypes.c_uint32(0)
    for k, first, values in each_series(table):
        given = None if weights is None else np.ascontiguousarray(weights[first:first + len(values)])
        # This thread's workspace, kept between calls: a search at 10^6 would
        # otherwise meet 56 MB of fresh pages each time.
        workspace = _workspace(companion.choose_lambda_workspace_size(len(values)))
        status = companion.choose_lambda(_address(values), _address(given), len(values), options,
                                         criterion(companion, method), ctypes.byref(lamb), None,
                                         _address(workspace), len(workspace), ctypes.byref(failed))
        if status == _constants.at_search_limit:
            warnings.warn(describe(companion, status, table.label(k), value=lamb.value), RuntimeWarning, stacklevel=4)
        elif status != _constants.ok:
            if given is not None:
                raise_for_date_weight(companion, status, table, weights, first + failed.value)
            _refuse(companion, status, table, k, first, values, failed.value, 0.0)
        chosen[k] = lamb.value
    return chosen


def bands(companion, table, lambdas, level, options):
    """(lower, upper), each rows x series and Fortran-ordered, NaN outside
    each series' span: the library's bands of each series under its weight,
    the series that share a weight in one call (their trends in the lanes,
    each length's diagonal once)."""
    lower = np.empty((table.rows, table.count), order="F")
    upper = np.empty((table.rows, table.count), order="F")

    def run(start, stop):
        block = table.block(start, stop)
        first, end = np.empty(stop - start, np.uint32), np.empty(stop - start, np.uint32)
        failed = np.zeros(2, np.uint32)
        workspace = _workspace(companion.split_bands_workspace_size(table.rows, stop - start, options))
        status = companion.split_bands(_address(block), table.rows, stop - start, lambdas[start], options, level,
                                       _address(lower[:, start:stop]), _address(upper[:, start:stop]),
                                       _address(first), _address(end), _address(failed), _address(workspace),
                                       len(workspace))
        if status == _constants.bad_level:
            raise ValueError(describe(companion, status, "level", value=level))
        if status != _constants.ok:
            k, i = int(failed[0]), int(failed[1])
            if status in (_constants.not_finite, _constants.undetermined, _constants.not_positive):
                raise_for(companion, status, lambdas[start], table.label(start + k), table.position(i),
                          block[i, k], fill=True)
            raise_for(companion, status, lambdas[start], table.label(start + k), value=i, hint=table.hint())

    # On the package's threads, as the split runs: as many ranges of series
    # as the processors and the values give work for; a range is one call
    # where its series share a weight, a call a series otherwise. The first
    # refusal in the series' order is raised.
    one_weight = len(set(lambdas.tolist())) <= 1
    parts = min(table.count, _CPUS, max(1, table.rows * table.count // _filter._VALUES_A_THREAD))
    edges = [k * table.count // parts for k in range(parts)] + [table.count]

    def run_range(start, stop):
        for first in ([start] if one_weight else range(start, stop)):
            run(first, stop if one_weight else first + 1)

    _each(run_range, [(a, b) for a, b in zip(edges, edges[1:]) if b > a] or [(0, 0)])
    return lower, upper
