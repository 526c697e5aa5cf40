"""The series of a table filtered by the library's split, in blocks of
series on the package's threads."""

import concurrent.futures
import ctypes
import numbers
import os
import threading

import numpy as np

from . import _constants
from ._rules import describe, raise_for
from ._table import MAX_COUNT, Table, checked_out

_CPUS = os.cpu_count() or 1

_thread_state = threading.local()
_executor = None
_executor_pid = None
_executor_lock = threading.Lock()


def _address(array):
    """Where an array's data starts, for the library; None for no array."""
    return None if array is None else array.__array_interface__["data"][0]


def _quick_address(array):
    """Where a contiguous array of at least one value starts, by the buffer
    protocol where it is writable: a third of the time of _address, which
    builds a dict (it matters on the short way, where each microsecond is a
    sixth of a 100-point call's)."""
    return ctypes.addressof(ctypes.c_char.from_buffer(array)) if array.flags.writeable else array.ctypes.data


# Values below which a table's checks run in one call rather than on the
# threads (measured: the one call reads a quarter of a nanosecond a value;
# a round of eight threads costs 1-2 ms from Python, more than 2^22 values).
_CHECKED_ALONE = 1 << 22

# Values a thread takes at the least (the library's TRENDSPLIT_VALUES_A_THREAD;
# measured from Python too: 10^4 x 200 on three or four threads in 0.8-0.9 ns
# per value instead of 1.4 on eight).
_VALUES_A_THREAD = _constants.values_a_thread


def _each(function, items):
    """function(*item) for every item: the first on the calling thread, the
    others on the package's threads (waking a thread costs more than a small
    item); results in order, and the first error in order raised once every
    item has ended. A thread that cannot be started (memory is short) is a
    MemoryError, raised once the items already started have ended."""
    global _executor, _executor_pid
    if len(items) <= 1:
        return [function(*item) for item in items]
    with _executor_lock:
        # Kept between calls; made anew in a child process after a fork.
        if _executor is None or _executor_pid != os.getpid():
            _executor = concurrent.futures.ThreadPoolExecutor(max_workers=_CPUS, thread_name_prefix="trendsplit")
            _executor_pid = os.getpid()
        executor = _executor
    futures = []
    try:
        for item in items[1:]:
            futures.append(executor.submit(function, *item))
    except RuntimeError as error:
        concurrent.futures.wait(futures)
        raise MemoryError(f"trendsplit could not start a worker thread ({error}); with workers=1 it needs none") \
            from error
    try:
        first = function(*items[0])
    finally:
        concurrent.futures.wait(futures)
    return [first] + [future.result() for future in futures]


def _workspace(size):
    """This thread's workspace of at least `size` doubles, kept between
    calls and grown when a larger one is needed."""
    workspace = getattr(_thread_state, "workspace", None)
    if workspace is None or len(workspace) < size:
        workspace = _thread_state.workspace = np.empty(max(size, 1))
    return workspace


def _spans(count):
    """This thread's arrays for the spans of `count` series, kept between
    calls: fresh memory for them would cost more than filling them."""
    spans = getattr(_thread_state, "spans", None)
    if spans is None or spans.shape[1] < count:
        spans = _thread_state.spans = np.empty((2, max(count, 1)), dtype=np.uint32)
    return spans[0, :count], spans[1, :count]


def run(companion, y, weight, trend=True, cycle=False, one_sided=0, log=0, out=None, axis=0, workers=None,
        gaps=0):
    """Every series of y split over its own span by the library: (table,
    trends, cycles), each rows x series (C-ordered when y's series lie side
    by side, Fortran-ordered otherwise), or None when not asked for.
    `weight(per_year)` gives the weight, told the series' own observations
    per year (0 when unknown). one_sided, log and gaps are the library's
    bits for them, or 0. `out`, when given, receives the one part
    asked for; a refusal leaves it as it was."""
    if workers is None:
        workers = _CPUS
    if not isinstance(workers, numbers.Integral) or isinstance(workers, bool) or workers < 1:
        raise ValueError(f"workers must be a whole number of 1 or more, got {workers!r}")
    table = Table(y, axis)
    lamb = weight(table.per_year(companion))
    rows, count = table.rows, table.count
    options = one_sided | log | gaps  # the library's bits
    # Series side by side (numpy's default order) are read in place, at each
    # date a row of them, as the lanes take them.
    rows_view = table.side_by_side()

    def part(wanted, given):
        if not wanted:
            return None
        if given is not None:
            return checked_out(given, table)
        return np.empty((rows, count), order="C" if rows_view is not None else "F")

    trends = part(trend, out if trend else None)
    cycles = part(cycle, out if not trend else None)
    by_rows = rows_view is not None and all(p is None or p.flags.c_contiguous for p in (trends, cycles))
    in_place = out is not None and np.may_share_memory(out, table.source)

    def split(start, stop, with_outputs=True):
        """Series start .. stop - 1 through the library's split (its checks
        alone without outputs); it releases the interpreter lock."""
        block = rows_view[:, start:stop] if by_rows else table.block(start, stop)
        first, end = _spans(stop - start)
        failed = np.zeros(2, dtype=np.uint32)
        targets = [_address(None if part is None or not with_outputs else part[:, start:stop])
                   for part in (trends, cycles)]
        spans = (_address(first), _address(end), _address(failed))
        if by_rows:
            workspace = _workspace(companion.split_rows_workspace_size(rows, stop - start))
            status = companion.split_rows(_address(block), rows, stop - start, count, lamb, options, *targets,
                                          *spans, _address(workspace), len(workspace))
        else:
            workspace = _workspace(companion.split_workspace_size(rows, stop - start, options))
            status = companion.split(_address(block), rows, stop - start, lamb, options, *targets, *spans,
                                     _address(workspace), len(workspace))
        if status != _constants.ok:
            k, i = int(failed[0]), int(failed[1])
            if status in (_constants.not_finite, _constants.not_positive, _constants.undetermined):
                raise_for(companion, status, lamb, table.label(start + k), table.position(i), block[i, k], fill=True)
            raise_for(companion, status, lamb, table.label(start + k), value=i, hint=table.hint())

    # Never more threads than series or processors, nor than the values
    # give work for (_VALUES_A_THREAD); each takes one range,
    # as many columns as fill the lanes (all but the last range) where there
    # are columns enough for every thread.
    parts = min(workers, count, _CPUS, max(1, rows * count // _VALUES_A_THREAD))
    step = next((step for step in (_constants.lane_block, _constants.lane_step) if count >= step * parts), 1)
    edges = [k * count // parts // step * step for k in range(parts)] + [count]
    ranges = [(a, b) for a, b in zip(edges, edges[1:]) if b > a] or [(0, 0)]
    if out is not None and (in_place or len(ranges) > 1):
        # Every series is checked before any is written, so that a refusal
        # leaves out (and y, when it is out) as it was: a small table in one
        # call (a round of threads would cost more than reading it), a large
        # one on the threads.
        if rows * count < _CHECKED_ALONE:
            split(0, count, False)
        else:
            _each(split, [bounds + (False,) for bounds in ranges])
    _each(split, ranges)
    return table, trends, cycles, lamb


class _OneSeries:
    """This thread's arrays for the short way: the span and failure words,
    and a workspace with the length it serves, kept between calls."""

    def __init__(self, companion):
        self.spans = np.zeros(4, dtype=np.uint32)
        start = _address(self.spans)
        self.first, self.end, self.failed = start, start + 4, start + 8
        self.rows = 0
        self.companion = companion

    def workspace(self, rows):
        if rows > self.rows:
            self.array = np.empty(max(self.companion.split_workspace_size(rows, 1, 0), 1))
            self.address, self.size, self.rows = _address(self.array), len(self.array), rows
        return self.address, self.size


def run_one(companion, y, lamb, trend, cycle, out=None):
    """One C-contiguous float64 vector, two-sided, of its own values, with the
    weight already chosen: the library's split in one call, into new arrays
    (or `out`, checked by the caller, for the one part asked for), with this
    thread's kept arrays. None when the library refuses it: the main path
    then says why in its words (a refusal writes nothing)."""
    rows = len(y)
    if rows > MAX_COUNT or rows == 0:
        return None
    one = getattr(_thread_state, "one", None)
    if one is None:
        one = _thread_state.one = _OneSeries(companion)
    address, size = one.workspace(rows)
    trends = (out if out is not None else np.empty(rows)) if trend else None
    cycles = (out if out is not None else np.empty(rows)) if cycle else None
    status = companion.split(_quick_address(y), rows, 1, lamb, 0,
                             None if trends is None else _quick_address(trends),
                             None if cycles is None else _quick_address(cycles), one.first, one.end, one.failed,
                             address, size)
    return (trends, cycles) if status == _constants.ok else None


def date_weights(table, weights):
    """The per-date weights (a Table of one, named weights) of the one series
    of `table`, as a contiguous float64 vector: one a date, or a ValueError."""
    if table.source.ndim != 1 or weights.source.ndim != 1 or weights.shape != table.shape:
        raise ValueError(f"weights= takes one series and one weight per date: y has shape {table.shape}, "
                         f"weights {weights.shape}")
    return np.ascontiguousarray(weights.source, dtype=np.float64)


def raise_for_date_weight(companion, status, table, given, where):
    """The library's words for a per-date weight it refused (status
    TRENDSPLIT_BAD_ARGUMENT: negative or not finite; TRENDSPLIT_BAD_WEIGHT:
    too light for lambda), at date `where`; nothing for another status."""
    if status == _constants.bad_argument:
        raise ValueError(describe(companion, _constants.bad_date_weight, "weights", table.position(where),
                                  given[where]))
    if status == _constants.bad_weight:
        raise ValueError(describe(companion, _constants.light_date_weight, "weights", table.position(where),
                                  given[where]))


def run_weighted(companion, table, weights, lamb, want_trend):
    """One series (a Table of one) with a weight per date (a Table of one,
    named weights): the library's weighted solve, into a new vector."""
    given = date_weights(table, weights)
    values = np.ascontiguousarray(table.source, dtype=np.float64)
    out = np.empty_like(values)
    failed = ctypes.c_uint32(0)
    status = companion.weighted(_address(values), _address(given), len(values), lamb, _address(out), want_trend,
                                None, ctypes.byref(failed))
    where = failed.value
    raise_for_date_weight(companion, status, table, given, where)
    if status != _constants.ok:
        raise_for(companion, status, lamb, table.label(0), table.position(where),
                  where if status == _constants.too_short else values[min(where, len(values) - 1)])
    return out.reshape(-1, 1)
