#!/usr/bin/env python3
"""A panel of many series on a Dask cluster, filtered a block of whole
series at a time.

Each Dask task takes a block of whole series and filters it with one call of
trendsplit's 2-D path (each series over its own span, in the library's
lanes): nothing is sorted across the cluster and no Python runs per series.

- A panel already laid out as a matrix (rows are dates, columns are series)
  is a dask.array chunked along the series axis only; map_blocks runs
  trendsplit.trend on each chunk. That is the layout to keep on a cluster:
  one file or chunk per block of series, each holding all their dates.
- A long table (columns id, t, value; --input FILE) is partitioned once by
  key, so that each partition holds whole series, and each partition is
  pivoted to a matrix, filtered, and turned back into rows.

Here a distributed.LocalCluster of worker processes runs it, every listener
on 127.0.0.1; pass --scheduler to use a real cluster (the package must be
installed on its workers).

    python3 examples/dask_panel.py --series 1000000 --length 200 --workers 4
    python3 examples/dask_panel.py --input panel.csv --workers 4
    python3 examples/dask_panel.py --series 200 --length 60 --workers 2 --check
"""

import argparse
import time

import numpy as np
import pandas as pd

import trendsplit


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
    makes the same panel."""
    start, stop = block_info[None]["array-location"][1]
    rng = np.random.default_rng([seed, start])
    # Each series contiguous (Fortran order), as the 2-D path reads it
    # without a copy.
    return (100.0 + np.cumsum(rng.normal(0.2, 1.0, size=(stop - start, length)), axis=1)).T


def filter_block(block, lamb):
    """The trends of a block of whole series, columns as series: the function
    that runs inside the workers, one library call per block."""
    return trendsplit.trend(block, lamb, workers=1)


def matrix_panel(series, length, block):
    import dask.array as da

    chunks = ((length,), tuple(min(block, series - k) for k in range(0, series, block)))
    return da.map_blocks(random_walks, length=length, chunks=chunks, dtype=np.float64, meta=np.empty((0, 0)))


def filter_long_partition(part, lamb):
    """A partition of a long table holding whole series: pivoted to a matrix
    (dates x series), filtered in one call, and turned back into rows."""
    if part.empty:
        return part.assign(trend=np.float64())
    wide = part.pivot(index="t", columns="id", values="value").sort_index()
    trend = trendsplit.trend(wide, lamb, workers=1)
    rows = trend.stack().rename("trend").reset_index()
    return part.merge(rows, on=["t", "id"], how="left")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--input", help="a CSV long panel with columns id, t, value (default: a generated matrix)")
    parser.add_argument("--series", type=at_least(1), default=100000)
    parser.add_argument("--length", type=at_least(6), default=200)
    parser.add_argument("--block", type=at_least(1), default=25000, help="series per Dask chunk")
    parser.add_argument("--lambda", dest="lamb", type=float, default=1600.0)
    parser.add_argument("--workers", type=at_least(1), default=2, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler instead of a local cluster")
    parser.add_argument("--check", action="store_true",
                        help="compare with the same filter in this process, bit for bit")
    arguments = parser.parse_args()

    import dask.dataframe as dd
    from distributed import Client, LocalCluster, wait

    if arguments.scheduler:
        try:
            client, cluster = Client(arguments.scheduler, timeout=5), None
        except (OSError, TimeoutError) as error:
            raise SystemExit(f"dask_panel.py: no Dask scheduler answers at {arguments.scheduler} ({error})") from None
    else:
        # Every listener on the loopback interface only: nothing is offered to
        # the network unless a scheduler elsewhere is named.
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None, worker_dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        # The package loaded in every worker before anything is timed.
        client.run(lambda: trendsplit.library_path)
        if arguments.input:
            frame = dd.read_csv(arguments.input)
            # Whole series per partition: one shuffle by key, no global sort.
            parts = frame.shuffle("id", npartitions=max(1, 4 * workers)).persist()
            wait(parts)
            meta = frame._meta.assign(trend=np.float64())
            start = time.perf_counter()
            result = parts.map_partitions(filter_long_partition, arguments.lamb, meta=meta).persist()
            wait(result)
            seconds = time.perf_counter() - start
            count = int(frame["id"].nunique().compute())
            check = None
            if arguments.check:
                got = result.compute().sort_values(["id", "t"]).reset_index(drop=True)
                alone = filter_long_partition(frame.compute(), arguments.lamb).sort_values(["id", "t"])
                check = (got["trend"].to_numpy(), alone["trend"].to_numpy())
        else:
            # The panel is made on the workers and kept there, as data that a
            # cluster has loaded; then only the filtering is timed.
            panel = matrix_panel(arguments.series, arguments.length, arguments.block).persist()
            wait(panel)
            start = time.perf_counter()
            trend = panel.map_blocks(filter_block, arguments.lamb, dtype=np.float64).persist()
            wait(trend)
            seconds = time.perf_counter() - start
            count = arguments.series
            check = None
            if arguments.check:
                values = panel.compute()
                check = (trend.compute(), trendsplit.trend(values, arguments.lamb))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    print(f"{count} series on {workers} workers: {seconds:.2f} s, {count / seconds:,.0f} series per second")
    if check is not None:
        got, alone = check
        if not np.array_equal(np.asarray(got).view(np.uint64), np.asarray(alone).view(np.uint64)):
            raise SystemExit("FAIL: the cluster's trends differ from those of one process")
        print("the cluster's trends equal those of one process, bit for bit")


if __name__ == "__main__":
    main()
