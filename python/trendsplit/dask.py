"""Panels past one machine: trendsplit on a Dask cluster.

Each task filters a block of whole series with one call of the package's
table path (each series over its own span, in the library's lanes), so that
nothing is sorted across the cluster and no Python runs per series:

- trend(panel), cycle(panel): a 2-D dask array of dates x series, chunked
  along the series axis only; lazily the same bits as trendsplit.trend on
  the whole array.
- split_long(frame, key, time, value): a long dask DataFrame, one row per
  series and date, whose partitions are made to hold whole series (one hash
  shuffle by key, no global sort, unless they already do); lazily the frame
  with the columns trend and cycle added.
- local_cluster(): a LocalCluster of worker processes whose every listener,
  HTTP servers included, is on 127.0.0.1, started within a time limit.
- wait(): waits for persisted results within a time limit and raises the
  first failed task's own exception (the package's ValueError, in the
  library's words, for a bad series), or ClusterError.

The weight and the flags are checked on the client, before any task runs.
"""

import multiprocessing
import threading

import numpy as np

import trendsplit

from . import _companion, _constants
from ._rules import as_gaps, as_option, choose_weight

__all__ = ["trend", "cycle", "split_long", "local_cluster", "wait", "ClusterError"]


class ClusterError(RuntimeError):
    """The cluster could not do the work: it did not start, lost workers
    beyond recovery, or did not finish within the time allowed."""


def _options(lamb, frequency, cutoff_period, one_sided, log):
    """The weight and flags by the library's rules, on the client."""
    return (choose_weight(_companion, lamb, frequency, cutoff_period),
            bool(as_option(_companion, one_sided, "one_sided", _constants.one_sided)),
            bool(as_option(_companion, log, "log", _constants.log)))


def _filter_chunk(block, lamb, part, one_sided, log, in_place):
    """One chunk of whole series (columns), filtered by one library call; in
    place when the chunk may be given up."""
    function = trendsplit.trend if part == "trend" else trendsplit.cycle
    if in_place and block.flags.f_contiguous and block.flags.writeable and block.dtype == np.float64:
        return function(block, lamb, one_sided, out=block, workers=1, log=log)
    return function(block, lamb, one_sided, workers=1, log=log)


def _panel(part, panel, lamb, frequency, cutoff_period, one_sided, log, in_place):
    lamb, one_sided, log = _options(lamb, frequency, cutoff_period, one_sided, log)
    if not hasattr(panel, "map_blocks") or not hasattr(panel, "chunks"):
        raise TypeError(f"the panel must be a 2-D dask array of dates x series, got {type(panel).__name__}; "
                        f"for an array in memory call trendsplit.{part}, or wrap it with dask.array.from_array")
    if panel.ndim != 2:
        raise ValueError(f"the panel must be a 2-D dask array of dates x series, got {panel.ndim} dimensions")
    if len(panel.chunks[0]) != 1:
        raise ValueError(f"the panel is chunked along its dates ({len(panel.chunks[0])} chunks of rows): chunk it "
                         "along the series axis only, so that each chunk holds whole series "
                         "(panel.rechunk({0: -1}))")
    return panel.map_blocks(_filter_chunk, lamb, part, one_sided, log, in_place, dtype=np.float64)


def trend(panel, lamb=None, *, frequency=None, cutoff_period=None, one_sided=False, log=False, in_place=False):
    """The trends of a panel (dates x series, chunked along the series
    axis), lazily: bit for bit trendsplit.trend of the whole array. The
    options are trendsplit.trend's. in_place=True writes each result over
    its chunk in the workers' memory, which saves a fresh block per task:
    only for chunks that are not needed again (a persisted panel then holds
    the trends)."""
    return _panel("trend", panel, lamb, frequency, cutoff_period, one_sided, log, in_place)


def cycle(panel, lamb=None, *, frequency=None, cutoff_period=None, one_sided=False, log=False, in_place=False):
    """The cycles of a panel, as trend() gives the trends."""
    return _panel("cycle", panel, lamb, frequency, cutoff_period, one_sided, log, in_place)


def _split_partition(part, key, time, value, lamb, one_sided, log, gaps):
    """A partition holding whole series: each series' rows in the order of
    its own dates, the series side by side as the columns of one table
    (padded after each series' last date), split by one library call per
    part, and taken back to their rows. A series is never given another's
    dates: it splits as it would alone, whatever else the partition holds."""
    import pandas

    if part.empty:
        return part.assign(trend=np.float64(), cycle=np.float64())
    groups, names = pandas.factorize(part[key])
    times = part[time].to_numpy()
    by_time = np.argsort(times, kind="stable")
    order = by_time[np.argsort(groups[by_time], kind="stable")]
    grouped, dated = groups[order], times[order]
    repeated = np.flatnonzero((grouped[1:] == grouped[:-1]) & (dated[1:] == dated[:-1]))
    if len(repeated):
        k = repeated[0]
        raise ValueError(f"series {names[grouped[k]]!r} has the date {dated[k]!r} twice")
    lengths = np.bincount(groups, minlength=len(names))
    starts = np.concatenate(([0], np.cumsum(lengths)[:-1]))
    position = np.arange(len(order)) - starts[grouped]
    table = np.full((lengths.max(), len(names)), np.nan)
    table[position, grouped] = part[value].to_numpy(dtype=np.float64)[order]
    wide = pandas.DataFrame(table, columns=names)
    trends, cycles = (frame.to_numpy() for frame in
                      trendsplit.split(wide, lamb, one_sided, workers=1, log=log, gaps=gaps))
    trend, cycle = np.empty(len(order)), np.empty(len(order))
    trend[order], cycle[order] = trends[position, grouped], cycles[position, grouped]
    return part.assign(trend=trend, cycle=cycle)


def split_long(frame, key, time, value, lamb=None, *, frequency=None, cutoff_period=None, one_sided=False,
               log=False, gaps="refuse", whole_groups=False):
    """A long dask DataFrame (one row per series and date: columns key, time
    and value) with the columns trend and cycle added, lazily: each series
    is split over its own dates in order, bit for bit as trendsplit.split
    gives it alone, however the rows are partitioned (a date that another
    series has and this one lacks is no gap of this one). gaps= is
    trendsplit.split's, for missing values in the value column; a date twice
    in a series is refused. Its partitions are first made to hold whole
    series by one hash shuffle on key (no global sort), unless whole_groups
    says they do."""
    lamb, one_sided, log = _options(lamb, frequency, cutoff_period, one_sided, log)
    gaps = "fill" if as_gaps(_companion, gaps) else "refuse"
    for column in (key, time, value):
        if column not in frame.columns:
            raise ValueError(f"the frame has no column {column!r}; its columns are {list(frame.columns)}")
    parts = frame if whole_groups else frame.shuffle(key)
    meta = frame._meta.assign(trend=np.float64(), cycle=np.float64())
    return parts.map_partitions(_split_partition, key, time, value, lamb, one_sided, log, gaps, meta=meta)


def local_cluster(workers=2, threads_per_worker=1, timeout=60.0, **options):
    """(cluster, client): a distributed.LocalCluster of `workers` processes
    and a Client of it. Every listener (the scheduler, the workers, their
    nannies and all their HTTP servers) is on 127.0.0.1: the HTTP servers
    get an explicit loopback address, since without one the Dask that
    Debian ships opens them on every interface. Raises ClusterError when the
    cluster has not started within `timeout` seconds, its processes ended."""
    from distributed import Client, LocalCluster

    settings = dict(n_workers=workers, threads_per_worker=threads_per_worker, processes=True, host="127.0.0.1",
                    dashboard_address="127.0.0.1:0", worker_dashboard_address="127.0.0.1:0")
    settings.update(options)
    started = {}

    def start():
        try:
            cluster = LocalCluster(**settings)
            started["cluster"] = cluster
            started["client"] = Client(cluster, timeout=timeout)
        except BaseException as error:  # reported to the caller below
            started["error"] = error

    before = set(multiprocessing.active_children())
    thread = threading.Thread(target=start, name="trendsplit-cluster-start", daemon=True)
    thread.start()
    thread.join(timeout)
    if thread.is_alive() or "error" in started:
        if "cluster" in started:
            try:
                started["cluster"].close(timeout=5)
            except Exception:  # the cluster is given up either way
                pass
        for process in set(multiprocessing.active_children()) - before:
            process.kill()
        if "error" in started:
            raise ClusterError(f"the local cluster did not start: {started['error']}") from started["error"]
        raise ClusterError(f"the local cluster did not start within {timeout:g} s")
    return started["cluster"], started["client"]


def wait(collection, timeout=None):
    """Waits for a persisted collection (or futures) and returns it. Raises
    the first failed task's own exception (a ValueError in the library's
    words for a bad series), ClusterError when a task was lost with its
    workers, or ClusterError when `timeout` seconds pass first."""
    import distributed

    futures = distributed.futures_of(collection) if not isinstance(collection, (list, tuple)) else collection
    try:
        distributed.wait(futures, timeout=timeout)
    except distributed.TimeoutError:
        raise ClusterError(f"the cluster did not finish within {timeout:g} s") from None
    for future in futures:
        if future.status == "error":
            error = future.exception()
            if type(error).__name__ == "KilledWorker":
                raise ClusterError(f"a task was lost with the workers that ran it: {error}") from error
            raise error
        if future.status == "cancelled":
            raise ClusterError("a task was cancelled: the cluster went away")
    return collection
