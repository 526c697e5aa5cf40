#!/usr/bin/env python3
"""The tool against reading alone: a long file (10^5 groups x 200 rows,
`group,t,value`) and a wide one (10^4 rows x 200 series) split end to end
(read, split, write), beside pandas.read_csv(engine="c") only reading the
same file; the tool's peak resident memory against the file's size, and
where its time goes (TRENDSPLIT_PHASES). The runs alternate, best of
--repeats each. Writes a Markdown report.

    /usr/bin/python3 bench/tool_speed.py --tool build/release/tools/trendsplit [--folder DIR] [--output FILE]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import pandas

CHILD_PEAK = ("import resource, subprocess, sys; "
              "done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True); "
              "print(done.returncode, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss); "
              "print(done.stderr, end='')")


def long_file(path, groups, length):
    rng = np.random.default_rng(7)
    values = 100.0 + np.cumsum(rng.normal(size=(groups, length)), axis=1)
    with open(path, "w") as file:
        file.write("group,t,value\n")
        for g in range(groups):
            file.write("".join(f"g{g},{t},{v:.6f}\n" for t, v in enumerate(values[g])))


def wide_file(path, rows, series):
    values = 100.0 + np.cumsum(np.random.default_rng(8).normal(size=(rows, series)), axis=0)
    with open(path, "w") as file:
        file.write("date," + ",".join(f"s{k}" for k in range(series)) + "\n")
        for i in range(rows):
            file.write(f"{i}," + ",".join(repr(v) for v in values[i]) + "\n")


def tool_run(command, output):
    """Seconds end to end, peak KiB and the tool's phase report, the tool
    being the only child of a fresh process (so that its peak is its own)."""
    output.unlink(missing_ok=True)
    start = time.perf_counter()
    done = subprocess.run([sys.executable, "-c", CHILD_PEAK, *command], capture_output=True, text=True,
                          env={**os.environ, "TRENDSPLIT_PHASES": "1"}, check=True)
    seconds = time.perf_counter() - start
    status, peak = done.stdout.split("\n", 1)[0].split()
    if status != "0":
        raise SystemExit(f"{' '.join(command)} failed:\n{done.stdout}")
    phases = {}
    for line in done.stdout.splitlines()[1:]:
        _, phase, value, _ = line.split()
        phases[phase] = float(value)
    output.unlink(missing_ok=True)
    return seconds, int(peak), phases


def measure(name, path, command, output, repeats):
    pandas_best, tool_best, peak, phases = float("inf"), None, 0, {}
    for _ in range(repeats):
        start = time.perf_counter()
        pandas.read_csv(path, engine="c")
        pandas_best = min(pandas_best, time.perf_counter() - start)
        seconds, run_peak, run_phases = tool_run(command, output)
        peak = max(peak, run_peak)
        if tool_best is None or seconds < tool_best:
            tool_best, phases = seconds, run_phases
    size = path.stat().st_size
    total = sum(phases.values())
    shares = ", ".join(f"{phase} {value:.2f} s ({100 * value / total:.0f} %)" for phase, value in phases.items())
    return (f"| {name} | {size / 1e6:.0f} MB | {pandas_best:.2f} s | {tool_best:.2f} s | "
            f"{pandas_best / tool_best:.1f}× | {peak / 1024:.0f} MiB = {peak * 1024 / size:.2f}× | {shares} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--folder", help="where the input files are kept between runs (default: a temporary one)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="files a hundred times smaller")
    parser.add_argument("--output")
    arguments = parser.parse_args()
    scale = 100 if arguments.quick else 1
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(arguments.folder or scratch)
        folder.mkdir(parents=True, exist_ok=True)
        long_path = folder / f"long-{100_000 // scale}x200.csv"
        wide_path = folder / f"wide-{10_000 // scale}x200.csv"
        if not long_path.exists():
            long_file(long_path, 100_000 // scale, 200)
        if not wide_path.exists():
            wide_file(wide_path, 10_000 // scale, 200)
        output = folder / "split.csv"
        lines = [f"### The tool end to end against `pandas.read_csv` reading ({os.cpu_count()} processors, "
                 f"best of {arguments.repeats})", "",
                 "| file | size | pandas reads | the tool reads, splits, writes | ratio | tool's peak memory "
                 "(× file) | the tool's phases |", "|---|---:|---:|---:|---:|---:|---|"]
        lines.append(measure(f"long: {100_000 // scale:,} groups × 200 (`--by group -c value`)", long_path,
                             [arguments.tool, "--by", "group", "-c", "value", "-o", str(output), str(long_path)],
                             output, arguments.repeats))
        lines.append(measure(f"wide: {10_000 // scale:,} rows × 200 series", wide_path,
                             [arguments.tool, "-o", str(output), str(wide_path)], output, arguments.repeats))
    report = "\n".join(lines) + "\n"
    if arguments.output:
        Path(arguments.output).write_text(report)
    print(report, end="")


if __name__ == "__main__":
    main()
