#!/usr/bin/env python3
"""The lanes on the panel shapes that matter, per kernel, on one thread and
on eight: `trendsplit_columns` on a column-ordered table (eight threads each
take a block of columns, a multiple of the kernel's lanes), and the Python
package's trend(table, out=...) on column- and row-ordered (numpy's default)
tables. Each figure in ns per observation, against the serial floor (one
series of 10^6, memory kept) and the memory floor (the table read once and
written once, numpy's copy, on as many threads). Each kernel runs in a
process of its own (the kernel is chosen once per process); best of
--repeats. Then one short series a call, back to back, against the filter's
own cost. Writes a Markdown report.

    TRENDSPLIT_LIBRARY=build/release/libtrendsplit.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/lanes_speed.py [--output FILE] [--quick]
"""

import argparse
import json
import os
import subprocess
import sys
from pathlib import Path

MEASURE = r"""
import json, sys, threading, time
import numpy as np
import trendsplit

rows, series, repeats, lamb = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
lib = trendsplit._companion
kernel = lib.kernel().decode()
lanes = {"scalar": 1, "sse2": 6, "neon": 6, "vector2": 6, "avx2": 12, "avx512": 32}[kernel]
rng = np.random.default_rng(1)
table = np.asfortranarray(100.0 + np.cumsum(rng.normal(size=(rows, series)), axis=0))
out = np.empty_like(table, order="F")
first = np.zeros(series, np.uint32)
end = np.full(series, rows, np.uint32)


def best(work):
    # The same call for half a second first: processors of this machine that
    # were idle run slowly for a second or so after they wake, which would
    # make a figure say what came before it.
    start = time.perf_counter()
    while time.perf_counter() - start < 0.5:
        work()
    result = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        result = min(result, time.perf_counter() - start)
    return result / table.size * 1e9


def blocks(threads):
    # Lane-multiple blocks of columns, one per thread.
    groups = -(-series // lanes)
    edges = [min(series, (groups * k // threads) * lanes) for k in range(threads + 1)]
    return [(a, b) for a, b in zip(edges, edges[1:]) if b > a]


def columns(a, b):
    offset = a * rows * 8
    lib.columns(table.ctypes.data + offset, rows, b - a, first.ctypes.data, end.ctypes.data, lamb,
                out.ctypes.data + offset, 1, 0, None)


def threaded(work, threads):
    def run():
        pool = [threading.Thread(target=work, args=block) for block in blocks(threads)]
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
    return run


def copy_on(threads):
    def run():
        parts = np.array_split(np.arange(series), threads)
        pool = [threading.Thread(target=np.copyto, args=(out[:, p[0]:p[-1] + 1], table[:, p[0]:p[-1] + 1]))
                for p in parts if len(p)]
        for thread in pool:
            thread.start()
        for thread in pool:
            thread.join()
    return run


figures = {"kernel": kernel,
           "memory 1": best(copy_on(1)), "memory 8": best(copy_on(8)),
           "C 1": best(lambda: columns(0, series)), "C 8": best(threaded(columns, 8))}
for workers in (1, 8):
    figures[f"Python F {workers}"] = best(lambda: trendsplit.trend(table, lamb, out=out, workers=workers))
# numpy's default order, the results into an array of the same order.
c_table = np.ascontiguousarray(table)
c_out = np.empty_like(c_table)
for workers in (1, 8):
    figures[f"Python C {workers}"] = best(lambda: trendsplit.trend(c_table, lamb, out=c_out, workers=workers))
print(json.dumps(figures))
"""

SHORT_CALL = r"""
import json, sys, time
import numpy as np
import trendsplit

# One series a call, back to back, as a loop over firms calls it, into a new
# array and into out=: the best of rounds of 2,000 calls, per call.
figures = {}
for n in (100, 1000):
    y = 100.0 + np.cumsum(np.random.default_rng(n).normal(size=n))
    out = np.empty_like(y)
    for name, call in (("new", lambda: trendsplit.trend(y, 1600.0)),
                       ("out", lambda: trendsplit.trend(y, 1600.0, out=out))):
        best = float("inf")
        for _ in range(int(sys.argv[1])):
            start = time.perf_counter()
            for _ in range(2000):
                call()
            best = min(best, (time.perf_counter() - start) / 2000)
        figures[f"{n} {name}"] = best
print(json.dumps(figures))
"""

SHAPES = [(200, 100_000), (10_000, 200), (100_000, 200)]
KERNELS = ("scalar", "sse2", "avx2", "avx512", "neon", "vector2")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="tables a hundred times smaller")
    parser.add_argument("--output")
    arguments = parser.parse_args()
    sys.path.insert(0, str(Path(__file__).resolve().parent))
    import numpy as np  # noqa: F401  (the package needs it; fail early)
    from tables import serial_floor
    floor = serial_floor(arguments.repeats)
    lines = [f"### The lanes per kernel and shape ({os.cpu_count()} processors, best of {arguments.repeats})", "",
             f"Serial floor {floor:.2f} ns per observation. Each cell: ns per observation, × the serial floor, "
             "× the memory floor (the table copied once on as many threads).", "",
             "| rows × series | kernel | C, 1 thread | C, 8 threads | Python F, workers=1 | Python F, 8 | "
             "Python C order, 1 | Python C order, 8 |", "|---|---|---:|---:|---:|---:|---:|---:|"]
    for rows, series in SHAPES:
        if arguments.quick:
            series = max(series // 100, 64) if series > rows else series
            rows = max(rows // 100, 200) if rows > series else rows
        for kernel in KERNELS:
            done = subprocess.run([sys.executable, "-c", MEASURE, str(rows), str(series), str(arguments.repeats),
                                   "1600"], env={**os.environ, "TRENDSPLIT_KERNEL": kernel}, capture_output=True,
                                  text=True, check=True)
            figures = json.loads(done.stdout)
            if figures["kernel"] != kernel:
                continue

            def cell(name, threads):
                per = figures[name]
                return f"{per:.2f} ({floor / per:.1f}×, {figures[f'memory {threads}'] / per:.2f})"
            lines.append(f"| {rows:,} × {series:,} | {kernel} | {cell('C 1', 1)} | {cell('C 8', 8)} | "
                         f"{cell('Python F 1', 1)} | {cell('Python F 8', 8)} | {cell('Python C 1', 1)} | "
                         f"{cell('Python C 8', 8)} |")
    done = subprocess.run([sys.executable, "-c", SHORT_CALL, str(arguments.repeats)], capture_output=True, text=True,
                          check=True)
    calls = json.loads(done.stdout)
    lines += ["", "### One series a call, back to back (`trendsplit.trend(y, 1600.0)`, and with `out=`; one thread)",
              "", "| observations | result | per call | the filter's own cost (serial floor × n) | × that | above it |",
              "|---:|---|---:|---:|---:|---:|"]
    for key, seconds in sorted(calls.items(), key=lambda item: (int(item[0].split()[0]), item[0])):
        n, into = key.split()
        own = floor * int(n) * 1e-9
        lines.append(f"| {int(n):,} | {'a new array' if into == 'new' else '`out=`'} | {seconds * 1e6:.1f} µs | "
                     f"{own * 1e6:.1f} µs | {seconds / own:.2f}× | {(seconds - own) * 1e6:.1f} µs |")
    report = "\n".join(lines) + "\n"
    if arguments.output:
        Path(arguments.output).write_text(report)
    print(report, end="")


if __name__ == "__main__":
    main()
