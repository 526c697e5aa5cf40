#!/usr/bin/env python3
"""A panel of many series on a Dask cluster, through trendsplit.dask.

A generated panel (rows are dates, columns are series) is made on the
workers and kept there, as data a cluster has loaded, then filtered a chunk
of whole series per task; with --input FILE a long table (columns id, t,
value) is split instead. Here a LocalCluster of worker processes runs it,
every listener on 127.0.0.1; pass --scheduler to use a real cluster (the
package must be installed on its workers). Any failure ends the run with
its message and exit status 1.

    python3 examples/dask_panel.py --series 1000000 --length 200 --workers 4
    python3 examples/dask_panel.py --input panel.csv --workers 4 --check
    python3 examples/dask_panel.py --series 200 --length 60 --workers 2 --check
"""

import argparse
import sys
import time

import numpy as np

import trendsplit
import trendsplit.dask


def at_least(least):
    """An argparse type: a whole number of at least `least`."""

    def whole(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected a whole number, got {text!r}") from None
        if value < least:
            raise argparse.ArgumentTypeError(f"expected a whole number of {least} or more, got {value}")
        return value

    return whole


def random_walks(block_info=None, length=200, seed=1):
    """One chunk of the generated panel, made where it is needed: random
    walks with drift, from a seed and the chunk's place, so that every run
    makes the same panel. Each series contiguous (Fortran order), as the
    table path reads it without a copy."""
    start, stop = block_info[None]["array-location"][1]
    rng = np.random.default_rng([seed, start])
    return (100.0 + np.cumsum(rng.normal(0.2, 1.0, size=(stop - start, length)), axis=1)).T


def generated_panel(series, length, block):
    import dask.array as da

    chunks = ((length,), tuple(min(block, series - k) for k in range(0, series, block)))
    return da.map_blocks(random_walks, length=length, chunks=chunks, dtype=np.float64, meta=np.empty((0, 0)))


def run_matrix(arguments, client, workers):
    """Filters the generated panel on the cluster, and the same panel made
    in this process with as many threads; returns the report's lines."""
    panel = trendsplit.dask.wait(generated_panel(arguments.series, arguments.length, arguments.block).persist(),
                                 arguments.timeout)
    start = time.perf_counter()
    trend = trendsplit.dask.trend(panel, arguments.lamb, in_place=not arguments.check).persist()
    trendsplit.dask.wait(trend, arguments.timeout)
    seconds = time.perf_counter() - start
    lines = [f"{arguments.series} series on {workers} workers: {seconds:.2f} s, "
             f"{arguments.series / seconds:,.0f} series per second"]
    # The same panel in this process, filtered by as many threads.
    local = np.empty((arguments.length, arguments.series), order="F")
    for start in range(0, arguments.series, arguments.block):
        stop = min(start + arguments.block, arguments.series)
        local[:, start:stop] = random_walks({None: {"array-location": [(0, arguments.length), (start, stop)]}},
                                            arguments.length)
    # Output memory this process already holds, as the workers hold theirs:
    # its pages are touched before the clock starts.
    out = np.zeros_like(local, order="F")
    start = time.perf_counter()
    trendsplit.trend(local, arguments.lamb, out=out, workers=workers)
    in_process = time.perf_counter() - start
    lines.append(f"{arguments.series} series in this process on {workers} threads: {in_process:.2f} s, "
                 f"{arguments.series / in_process:,.0f} series per second "
                 f"(the cluster takes {seconds / in_process:.2f}x as long)")
    if arguments.check:
        got = trend.compute()
        if not np.array_equal(got.view(np.uint64), out.view(np.uint64)):
            raise SystemExit("dask_panel.py: FAIL: the cluster's trends differ from those of one process")
        lines.append("the cluster's trends equal those of one process, bit for bit")
    return lines


def run_long(arguments, workers):
    """Splits the long table of --input on the cluster; returns the report's
    lines."""
    import dask.dataframe as dd

    frame = dd.read_csv(arguments.input)
    start = time.perf_counter()
    result = trendsplit.dask.split_long(frame, "id", "t", "value", arguments.lamb).persist()
    trendsplit.dask.wait(result, arguments.timeout)
    seconds = time.perf_counter() - start
    count = int(frame["id"].nunique().compute())
    lines = [f"{count} series on {workers} workers: {seconds:.2f} s, {count / seconds:,.0f} series per second"]
    if arguments.check:
        got = result.compute().sort_values(["id", "t"])
        whole = frame.compute()
        for name, rows in whole.groupby("id"):
            rows = rows.sort_values("t")
            expected = trendsplit.trend(rows["value"].to_numpy(), arguments.lamb)
            mine = got.loc[got["id"] == name, "trend"].to_numpy()
            if not np.array_equal(mine.view(np.uint64), expected.view(np.uint64)):
                raise SystemExit(f"dask_panel.py: FAIL: the trend of series {name!r} differs from one call on it")
        lines.append("every series' trend equals one call on it alone, bit for bit")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--input", help="a CSV long panel with columns id, t, value (default: a generated matrix)")
    parser.add_argument("--series", type=at_least(1), default=100000)
    parser.add_argument("--length", type=at_least(6), default=200)
    parser.add_argument("--block", type=at_least(1), default=25000, help="series per Dask chunk")
    parser.add_argument("--lambda", dest="lamb", type=float, default=1600.0)
    parser.add_argument("--workers", type=at_least(1), default=2, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler instead of a local cluster")
    parser.add_argument("--timeout", type=float, default=600.0, help="seconds allowed to start and to finish")
    parser.add_argument("--check", action="store_true",
                        help="compare with the same filter in this process, bit for bit")
    arguments = parser.parse_args()

    from distributed import Client

    try:
        # The weight is checked here, before any cluster starts.
        trendsplit.gain([2.0], arguments.lamb)
        if arguments.scheduler:
            try:
                client, cluster = Client(arguments.scheduler, timeout=5), None
            except (OSError, TimeoutError) as error:
                raise trendsplit.dask.ClusterError(f"no Dask scheduler answers at {arguments.scheduler} ({error})")
        else:
            cluster, client = trendsplit.dask.local_cluster(arguments.workers, timeout=arguments.timeout)
        try:
            workers = len(client.scheduler_info()["workers"])
            # The package loaded in every worker before anything is timed.
            client.run(lambda: trendsplit.library_path)
            lines = run_long(arguments, workers) if arguments.input else run_matrix(arguments, client, workers)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    except (ValueError, TypeError, MemoryError, ArithmeticError, trendsplit.dask.ClusterError) as error:
        print(f"dask_panel.py: {error}", file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
