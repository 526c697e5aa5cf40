#!/usr/bin/env python3
"""Many series at once, each path beside the serial floor (one series of
10^6 with its memory kept): the Python package's 2-D path with 1 and 8
workers, trendsplit_columns on one thread with each lane kernel, loops of
per-series calls and of scipy, and the Dask example (the tool has its own,
bench/tool_speed.py). Writes a Markdown report; --quick runs small sizes in a few
seconds, the full run takes about three minutes.

    TRENDSPLIT_LIBRARY=build/release/libtrendsplit.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/tables.py [--output FILE]
"""

import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

import trendsplit

sys.path.insert(0, str(Path(__file__).resolve().parent))
from python_peers import banded_solve  # noqa: E402

LAMBDA = 1600.0


def best_of(repeats, work):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def serial_floor(repeats):
    """ns per observation of one series of 10^6 with its memory kept: the
    library at its serial latency, the yardstick of every table path."""
    y = np.cumsum(np.random.default_rng(3).normal(size=1_000_000))
    out = np.empty_like(y)
    return best_of(repeats, lambda: trendsplit.trend(y, LAMBDA, out=out)) / len(y) * 1e9


def python_tables(shapes, repeats, floor):
    lines = [f"### The Python package on tables (kernel {trendsplit._companion.kernel().decode()}, `out=` kept)", "",
             "| rows × series | path | ns per observation | × the serial floor |", "|---|---|---:|---:|"]
    rng = np.random.default_rng(1)
    for rows, series in shapes:
        table = np.asfortranarray(100.0 + np.cumsum(rng.normal(size=(rows, series)), axis=0))
        out = np.empty_like(table, order="F")
        for workers in (1, 8):
            seconds = best_of(repeats, lambda: trendsplit.trend(table, LAMBDA, out=out, workers=workers))
            per = seconds / table.size * 1e9
            lines.append(f"| {rows:,} × {series:,} | trend(table, workers={workers}) | {per:.2f} | {floor / per:.1f}× |")
    return lines


def per_series_loops(series, length, repeats, floor):
    rng = np.random.default_rng(1)
    table = 100.0 + np.cumsum(rng.normal(size=(length, series)), axis=0)
    columns = [np.ascontiguousarray(table[:, k]) for k in range(series)]
    out = np.empty(length)
    raw = trendsplit._trendsplit
    times = {
        "loop of trendsplit.trend(column)": best_of(repeats, lambda: [trendsplit.trend(c, LAMBDA) for c in columns]),
        "loop of bare library calls": best_of(
            repeats, lambda: [raw(c.ctypes.data, length, LAMBDA, out.ctypes.data, 1) for c in columns]),
        "loop of scipy solveh_banded(column)": best_of(repeats, lambda: [banded_solve(c, LAMBDA) for c in columns]),
    }
    lines = [f"### One call per series: {series:,} series of {length}", "",
             "| method | per series | ns per observation | × the serial floor |", "|---|---:|---:|---:|"]
    for name, seconds in times.items():
        per = seconds / (series * length) * 1e9
        lines.append(f"| {name} | {seconds / series * 1e6:.1f} µs | {per:.2f} | {floor / per:.2f}× |")
    return lines


def columns_per_kernel(rows, series, repeats, floor):
    """trendsplit_columns on one thread with each kernel the processor has,
    each in a process of its own (the kernel is chosen once per process)."""
    script = f"""
import ctypes, time, numpy as np, trendsplit
lib = trendsplit._companion
t = np.asfortranarray(np.cumsum(np.random.default_rng(1).normal(size=({rows}, {series})), axis=0))
out = np.empty_like(t, order="F")
first = np.zeros({series}, np.uint32); end = np.full({series}, {rows}, np.uint32)
best = 1e9
for _ in range({repeats}):
    start = time.perf_counter()
    lib.columns(t.ctypes.data, {rows}, {series}, first.ctypes.data, end.ctypes.data, {LAMBDA}, out.ctypes.data, 1, 0, None)
    best = min(best, time.perf_counter() - start)
print(lib.kernel().decode(), best / t.size * 1e9)
"""
    lines = [f"### `trendsplit_columns`, one thread, {rows} × {series:,}", "",
             "| kernel | ns per observation | × the serial floor |", "|---|---:|---:|"]
    for kernel in ("scalar", "sse2", "avx2", "avx512", "neon", "vector2"):
        done = subprocess.run([sys.executable, "-c", script], env={**os.environ, "TRENDSPLIT_KERNEL": kernel},
                              capture_output=True, text=True, check=True)
        name, per = done.stdout.split()
        if name == kernel:
            lines.append(f"| {kernel} | {float(per):.2f} | {floor / float(per):.1f}× |")
    return lines


def dask_panel(series, length, worker_counts):
    lines = [f"### Dask: {series:,} series of {length} observations (`examples/dask_panel.py`)", "",
             "| workers | series per second on the cluster | in one process, as many threads |", "|---:|---:|---:|"]
    example = Path(__file__).resolve().parents[1] / "examples" / "dask_panel.py"
    for workers in worker_counts:
        done = subprocess.run([sys.executable, str(example), "--series", str(series), "--length", str(length),
                               "--workers", str(workers)], capture_output=True, text=True, check=True)
        # The cluster's line, then this process's: "..., N series per second".
        cluster, local = (line.split(", ")[-1].split(" series per second")[0]
                          for line in done.stdout.strip().splitlines()[:2])
        lines.append(f"| {workers} | {cluster} | {local} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--output")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--loop-series", type=int, default=10_000)
    parser.add_argument("--dask-series", type=int, default=1_000_000)
    parser.add_argument("--dask-workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--quick", action="store_true", help="small sizes, a few seconds")
    arguments = parser.parse_args()
    shapes = [(200, 100_000), (200, 10_000), (10_000, 1_000)]
    if arguments.quick:
        shapes, arguments.loop_series = [(200, 2_000)], 500
        arguments.dask_series, arguments.dask_workers = 2_000, [2]

    floor = serial_floor(arguments.repeats)
    lines = ["## Many series at once", "",
             f"λ = {LAMBDA:g}; best of {arguments.repeats} runs; {os.cpu_count()} cores. The serial floor: one "
             f"series of 10⁶ observations, memory kept, {floor:.2f} ns per observation.", ""]
    lines += python_tables(shapes, arguments.repeats, floor) + [""]
    lines += columns_per_kernel(shapes[-2 if len(shapes) > 1 else 0][0], shapes[-2 if len(shapes) > 1 else 0][1],
                                arguments.repeats, floor) + [""]
    lines += per_series_loops(arguments.loop_series, 200, arguments.repeats, floor) + [""]
    lines += dask_panel(arguments.dask_series, 200, arguments.dask_workers)
    report = "\n".join(lines) + "\n"
    print(report)
    if arguments.output:
        Path(arguments.output).write_text(report)


if __name__ == "__main__":
    main()
