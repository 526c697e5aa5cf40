#!/usr/bin/env python3
"""Many series at once: the Python package on a 2-D array against a loop of
per-series calls and scipy, the tool on a long file with many groups, and the
Dask example on a panel for 1, 2, 4 and 8 workers. Writes a Markdown report.

    TRENDSPLIT_LIBRARY=build/release/libtrendsplit.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/tables.py --tool build/release/tools/trendsplit [--output FILE]
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import trendsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "examples"))
from python_peers import banded_solve  # noqa: E402

LAMBDA = 1600.0


def best_of(repeats, work):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def python_table(series, length, repeats):
    rng = np.random.default_rng(1)
    table = 100.0 + np.cumsum(rng.normal(size=(length, series)), axis=0)
    columns = [np.ascontiguousarray(table[:, k]) for k in range(series)]
    out = np.empty(length)
    raw = trendsplit._trendsplit
    times = {
        "trendsplit.trend(table), 8 workers": best_of(repeats, lambda: trendsplit.trend(table, LAMBDA, workers=8)),
        "trendsplit.trend(table), 1 worker": best_of(repeats, lambda: trendsplit.trend(table, LAMBDA, workers=1)),
        "loop of trendsplit.trend(column)": best_of(repeats, lambda: [trendsplit.trend(c, LAMBDA) for c in columns]),
        "loop of scipy solveh_banded(column)": best_of(repeats, lambda: [banded_solve(c, LAMBDA) for c in columns]),
        "loop of bare library calls": best_of(
            repeats, lambda: [raw(c.ctypes.data, length, LAMBDA, out.ctypes.data, 1) for c in columns]),
    }
    lines = [f"### The Python package: {series:,} series of {length} observations in a 2-D array", "",
             "| method | time | per series | 8 workers ÷ this |", "|---|---:|---:|---:|"]
    fastest = times["trendsplit.trend(table), 8 workers"]
    for name, seconds in times.items():
        lines.append(f"| {name} | {seconds * 1e3:.1f} ms | {seconds / series * 1e6:.1f} µs | {seconds / fastest:.1f}× |")
    overhead = (times["loop of trendsplit.trend(column)"] - times["loop of bare library calls"]) / series
    lines += ["", f"The Python layer adds {overhead * 1e6:.1f} µs per series over a bare ctypes call of the library "
              f"({times['loop of bare library calls'] / series * 1e6:.1f} µs per series of {length})."]
    return lines


def tool_long_file(tool, rows, groups, folder):
    path = Path(folder) / "long.csv"
    rng = np.random.default_rng(2)
    length = rows // groups
    ids = np.repeat(np.arange(groups), length)
    order = np.argsort(np.tile(np.arange(length), groups), kind="stable")  # rows interleaved by date
    values = (100.0 + np.cumsum(rng.normal(size=(groups, length)), axis=1)).ravel()
    with open(path, "w") as file:
        file.write("store,week,sales\n")
        for i in order:
            file.write(f"s{ids[i]},{i % length},{values[i]:.6f}\n")
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    start = time.perf_counter()
    subprocess.run([tool, "--by", "store", "--column", "sales", "-o", str(Path(folder) / "long-split.csv"), str(path)],
                   check=True)
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    size = path.stat().st_size
    return [f"### The tool on a long file: {rows:,} rows, {groups:,} groups (`--by`)", "",
            f"{size / 1e6:.0f} MB in, interleaved by date: {seconds:.2f} s end to end, "
            f"peak resident memory {max(peak, before) / 1024:.0f} MiB."]


def dask_panel(series, length, worker_counts):
    from distributed import Client, LocalCluster

    import dask_panel as example

    panel = example.make_panel(series, length)
    lines = [f"### Dask: {series:,} series of {length} observations (`examples/dask_panel.py`)", "",
             "| workers | time | series per second |", "|---:|---:|---:|"]
    for workers in worker_counts:
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            start = time.perf_counter()
            example.dask_trend(panel, client, LAMBDA, partitions=4 * workers)
            seconds = time.perf_counter() - start
        lines.append(f"| {workers} | {seconds:.1f} s | {series / seconds:,.0f} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--output")
    parser.add_argument("--series", type=int, default=10_000)
    parser.add_argument("--length", type=int, default=200)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--long-rows", type=int, default=1_000_000)
    parser.add_argument("--long-groups", type=int, default=10_000)
    parser.add_argument("--dask-series", type=int, default=100_000)
    parser.add_argument("--dask-workers", type=int, nargs="+", default=[1, 2, 4, 8])
    arguments = parser.parse_args()

    lines = ["## Many series at once", "",
             f"λ = {LAMBDA:g}; best of {arguments.repeats} runs where repeated; {os.cpu_count()} cores.", ""]
    lines += python_table(arguments.series, arguments.length, arguments.repeats) + [""]
    with tempfile.TemporaryDirectory() as folder:
        lines += tool_long_file(arguments.tool, arguments.long_rows, arguments.long_groups, folder) + [""]
    lines += dask_panel(arguments.dask_series, arguments.length, arguments.dask_workers)
    report = "\n".join(lines) + "\n"
    print(report)
    if arguments.output:
        Path(arguments.output).write_text(report)


if __name__ == "__main__":
    main()
