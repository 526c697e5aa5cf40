#!/usr/bin/env python3
"""Times trendsplit.trend against the two ways a Python user would otherwise
solve (I + lamb * D'D) tau = y with scipy: a sparse direct solve and
scipy.linalg.solveh_banded. Each peer includes building its matrix, as a
user has to. Two protocols, both in one process with the methods
interleaved:

  memory warm   rounds of three calls of each method in a row; the best call
                is kept, so a call meets the allocator as its own previous
                call left it;
  fresh memory  rounds of one call of each method; the median is kept, so a
                call meets the memory as the other methods left it, as calls
                from a host that does other work in between do.

Prints a Markdown table per protocol; the default sizes take about a minute.

    TRENDSPLIT_LIBRARY=build/release/libtrendsplit.so.1 PYTHONPATH=python \\
        /usr/bin/python3 bench/python_peers.py
"""

import argparse
import time

import numpy as np
import scipy.linalg
import scipy.sparse
import scipy.sparse.linalg

import trendsplit

LAMBDA = 1600.0


def sparse_solve(y, lamb):
    n = len(y)
    d = scipy.sparse.diags([1.0, -2.0, 1.0], [0, 1, 2], shape=(n - 2, n), format="csc")
    m = scipy.sparse.identity(n, format="csc") + lamb * (d.T @ d)
    return scipy.sparse.linalg.spsolve(m.tocsc(), y)


def banded_solve(y, lamb):
    # Upper form: row 2 the diagonal, row 1 the first, row 0 the second super-diagonal.
    n = len(y)
    ab = np.empty((3, n))
    ab[2] = 1.0 + 6.0 * lamb
    ab[2, [0, -1]] = 1.0 + lamb
    ab[2, [1, -2]] = 1.0 + 5.0 * lamb
    ab[1, 0] = 0.0
    ab[1, 1:] = -4.0 * lamb
    ab[1, [1, -1]] = -2.0 * lamb
    ab[0, :2] = 0.0
    ab[0, 2:] = lamb
    return scipy.linalg.solveh_banded(ab, y)


def best_times(methods, y, rounds, calls=3):
    """Best time per method over `rounds` rounds; each round calls every
    method `calls` times in a row, so a call also meets the allocator in the
    state that its own previous call left."""
    best = {name: float("inf") for name in methods}
    for _ in range(rounds):
        for name, method in methods.items():
            for _ in range(calls):
                start = time.perf_counter()
                method(y, LAMBDA)
                best[name] = min(best[name], time.perf_counter() - start)
    return best


def median_times(methods, y, rounds):
    """Median time per method over `rounds` rounds of one call each."""
    times = {name: [] for name in methods}
    for _ in range(rounds):
        for name, method in methods.items():
            start = time.perf_counter()
            method(y, LAMBDA)
            times[name].append(time.perf_counter() - start)
    return {name: float(np.median(values)) for name, values in times.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[10**3, 10**5, 10**6])
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--fresh-rounds", type=int, default=15)
    arguments = parser.parse_args()

    methods = {"trendsplit": trendsplit.trend, "solveh_banded": banded_solve, "sparse": sparse_solve}
    rng = np.random.default_rng(1)
    sizes = arguments.sizes
    series = {n: np.cumsum(rng.normal(size=n)) + 100.0 for n in sizes}
    for n, y in series.items():
        reference = trendsplit.trend(y, LAMBDA)
        for name in ("solveh_banded", "sparse"):
            error = np.abs(methods[name](y, LAMBDA) - reference).max()
            assert error <= 1e-6 * np.abs(y).max(), f"{name} disagrees by {error}"

    protocols = [
        (f"memory warm: best call of {arguments.repeats} interleaved rounds of 3 calls each",
         lambda y, n: best_times(methods, y, arguments.repeats if n < 10**6 else max(3, arguments.repeats // 2))),
        (f"fresh memory: median of {arguments.fresh_rounds} interleaved rounds of 1 call each",
         lambda y, n: median_times(methods, y, arguments.fresh_rounds if n < 10**6 else max(5, arguments.fresh_rounds // 2))),
    ]
    print(f"lambda = {LAMBDA:g}; library {trendsplit.library_path}")
    for title, measure in protocols:
        print()
        print(f"{title[0].upper()}{title[1:]}:")
        print()
        print("| n | trendsplit.trend | solveh_banded | sparse spsolve | banded / trendsplit | sparse / trendsplit |")
        print("|---:|---:|---:|---:|---:|---:|")
        for n, y in series.items():
            times = measure(y, n)
            ours = times["trendsplit"]
            print(
                f"| {n:,} | {ours * 1e3:.3f} ms | {times['solveh_banded'] * 1e3:.3f} ms | {times['sparse'] * 1e3:.3f} ms"
                f" | {times['solveh_banded'] / ours:.1f}x | {times['sparse'] / ours:.0f}x |"
            )


if __name__ == "__main__":
    main()
