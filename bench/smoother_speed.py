#!/usr/bin/env python3
"""What knowing how sure the trend is costs, as ratios measured in one run on
one thread, each the best of --repeats with the memory kept between calls:

- the trend with the diagonal of (I + lambda D'D)^-1 and the measures
  (trendsplit_smoother) against the plain call (trendsplit_in_workspace),
  at 10^3 .. 10^6 observations;
- the search for the weight (trendsplit_choose_lambda, GCV and REML)
  against the plain call, at 10^5;
- the bands of a 10^4 x 200 table (trendsplit_split_bands) against the
  table's split (trendsplit_split), both column-ordered, through the lanes.

Writes a Markdown table.

    TRENDSPLIT_LIBRARY=build/release/libtrendsplit.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/smoother_speed.py [--output FILE] [--quick]
"""

import argparse
import ctypes
import time

import numpy as np

import trendsplit
from trendsplit import _constants

P, U32, U64, I32, F64 = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint64, ctypes.c_int32, ctypes.c_double


def function(name, *argtypes):
    found = getattr(trendsplit._companion.library, name)
    found.argtypes, found.restype = list(argtypes), I32
    return found


PLAIN = function("trendsplit_in_workspace", P, U32, F64, P, I32, P)
SMOOTHER = function("trendsplit_smoother", P, P, U32, F64, U32, P, P, P, P, U64, P)
CHOOSE = function("trendsplit_choose_lambda", P, P, U32, U32, I32, ctypes.POINTER(F64), P, P, U64, P)
SPLIT = function("trendsplit_split", P, U32, U32, F64, U32, P, P, P, P, P, P, U64)
BANDS = function("trendsplit_split_bands", P, U32, U32, F64, U32, F64, P, P, P, P, P, P, U64)


def best(call, repeats):
    fastest = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        fastest = min(fastest, time.perf_counter() - start)
    return fastest


def address(array):
    return array.ctypes.data


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--quick", action="store_true", help="smaller sizes, fewer repeats")
    options = parser.parse_args()
    repeats = 2 if options.quick else options.repeats
    rng = np.random.default_rng(1)
    lines = ["| what | size | its time | the plain call's | ratio | goal |", "|---|---:|---:|---:|---:|---:|"]

    for n in (10**3, 10**4) if options.quick else (10**3, 10**4, 10**5, 10**6):
        y = np.cumsum(rng.normal(size=n)) + rng.normal(size=n)
        out, variance, measures = np.empty(n), np.empty(n), np.empty(_constants.measures)
        workspace = np.empty(5 * n)
        calls = max(1, 10**6 // n)
        plain = best(lambda: [PLAIN(address(y), n, 1600.0, address(out), 1, address(workspace))
                              for _ in range(calls)], repeats) / calls
        diagonal = best(lambda: [SMOOTHER(address(y), None, n, 1600.0, 0, address(out), address(variance),
                                          address(measures), address(workspace), len(workspace), None)
                                 for _ in range(calls)], repeats) / calls
        lines.append(f"| trend, diagonal and measures | {n:,} | {diagonal * 1e6:.1f} µs | {plain * 1e6:.1f} µs | "
                     f"{diagonal / plain:.2f} | ≤ 2 |")

    n = 10**4 if options.quick else 10**5
    y = np.cumsum(rng.normal(size=n)) + rng.normal(size=n)
    out, workspace, chosen = np.empty(n), np.empty(5 * n), F64(0.0)
    plain = best(lambda: PLAIN(address(y), n, 1600.0, address(out), 1, address(workspace)), repeats)
    for name, criterion in (("GCV", _constants.gcv), ("REML", _constants.reml)):
        search = best(lambda: CHOOSE(address(y), None, n, 0, criterion, ctypes.byref(chosen), None,
                                     address(workspace), len(workspace), None), repeats)
        lines.append(f"| the search for the weight, {name} | {n:,} | {search * 1e3:.2f} ms | {plain * 1e3:.3f} ms | "
                     f"{search / plain:.1f} | ≤ 40 |")

    rows, columns = (2000, 200) if options.quick else (10**4, 200)
    table = np.asfortranarray(np.cumsum(rng.normal(size=(rows, columns)), axis=0))
    lower, upper = np.empty_like(table), np.empty_like(table)
    first, end, failed = np.empty(columns, np.uint32), np.empty(columns, np.uint32), np.zeros(2, np.uint32)
    size = trendsplit._companion.split_bands_workspace_size(rows, columns, 0)
    workspace = np.empty(size)
    split = best(lambda: SPLIT(address(table), rows, columns, 1600.0, 0, address(lower), None, address(first),
                               address(end), address(failed), address(workspace), size), repeats)
    bands = best(lambda: BANDS(address(table), rows, columns, 1600.0, 0, 0.9, address(lower), address(upper),
                               address(first), address(end), address(failed), address(workspace), size), repeats)
    lines.append(f"| the bands of a table ({trendsplit._companion.kernel().decode()} lanes) | {rows:,} × {columns} | "
                 f"{bands * 1e3:.1f} ms | {split * 1e3:.1f} ms (its split) | {bands / split:.2f} | ≤ 3 |")

    text = "\n".join(lines) + "\n"
    print(text, end="")
    if options.output:
        with open(options.output, "w") as file:
            file.write(text)


if __name__ == "__main__":
    main()
