#!/usr/bin/env python3
"""A panel of many series on a Dask cluster: each series filtered whole
inside a worker with the trendsplit package.

The panel is a long table (columns id, t, value). It is shuffled so that the
rows of each series land in one partition, and every partition filters its
series with trendsplit.trend through pandas' groupby-transform. Here a
distributed.LocalCluster of worker processes runs it; on a real cluster pass
the scheduler's address (the package must be installed on the workers).

    python3 examples/dask_panel.py --series 1000 --length 200 --workers 4
    python3 examples/dask_panel.py --scheduler tcp://10.0.0.5:8786 --input panel.csv
    python3 examples/dask_panel.py --series 200 --length 60 --workers 2 --check
"""

import argparse
import time

import numpy as np
import pandas as pd

import trendsplit


def make_panel(series, length, seed=1):
    """A long panel of random walks with drift, one row per (id, t)."""
    rng = np.random.default_rng(seed)
    steps = rng.normal(0.2, 1.0, size=(series, length))
    return pd.DataFrame({
        "id": np.repeat(np.arange(series), length),
        "t": np.tile(np.arange(length), series),
        "value": (100.0 + np.cumsum(steps, axis=1)).ravel(),
    })


def add_trend(part, lamb):
    """The trend of every series in a partition, each filtered whole, in time
    order: the function that runs inside the workers."""
    part = part.sort_values(["id", "t"])
    return part.assign(trend=part.groupby("id")["value"].transform(trendsplit.trend, lamb=lamb))


def dask_trend(panel, client, lamb, partitions):
    import dask.dataframe as dd

    frame = dd.from_pandas(panel, npartitions=partitions).shuffle("id", npartitions=partitions)
    meta = panel.head(0).assign(trend=np.float64())
    result = frame.map_partitions(add_trend, lamb, meta=meta)
    return client.compute(result).result().sort_values(["id", "t"]).reset_index(drop=True)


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


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--input", help="a CSV long panel with columns id, t, value (default: a generated one)")
    parser.add_argument("--series", type=at_least(1), default=1000)
    parser.add_argument("--length", type=at_least(6), default=200)
    parser.add_argument("--lambda", dest="lamb", type=float, default=1600.0)
    parser.add_argument("--workers", type=at_least(1), default=2, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler instead of a local cluster")
    parser.add_argument("--check", action="store_true",
                        help="compare with the same filter in this process, bit for bit")
    arguments = parser.parse_args()

    from distributed import Client, LocalCluster

    panel = pd.read_csv(arguments.input) if arguments.input else make_panel(arguments.series, arguments.length)
    if arguments.scheduler:
        try:
            client, cluster = Client(arguments.scheduler, timeout=5), None
        except (OSError, TimeoutError) as error:
            raise SystemExit(f"dask_panel.py: no Dask scheduler answers at {arguments.scheduler} ({error})") from None
    else:
        # Every listener on the loopback interface only: nothing is offered to
        # the network unless a scheduler elsewhere is named.
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        start = time.perf_counter()
        result = dask_trend(panel, client, arguments.lamb, partitions=max(1, 4 * workers))
        seconds = time.perf_counter() - start
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    count = panel["id"].nunique()
    print(f"{count} series of {len(panel) // count} observations on {workers} workers: "
          f"{seconds:.2f} s, {count / seconds:,.0f} series per second")
    if arguments.check:
        alone = add_trend(panel, arguments.lamb).reset_index(drop=True)
        same = np.array_equal(result["trend"].to_numpy().view(np.uint64), alone["trend"].to_numpy().view(np.uint64))
        if not same:
            raise SystemExit("FAIL: the cluster's trends differ from those of one process")
        print("the cluster's trends equal those of one process, bit for bit")


if __name__ == "__main__":
    main()
