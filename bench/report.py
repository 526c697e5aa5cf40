#!/usr/bin/env python3
"""Turns the JSON output of peers_bench into a Markdown table and a log-log
plot of time per observation against n.

    bench/report.py default.json [retained.json] --table docs/benchmarks.md --plot docs/benchmarks.png

default.json is a run with the C library's allocator as it comes; the
optional retained.json a run in which the allocator keeps freed memory
(GLIBC_TUNABLES=glibc.malloc.trim_threshold=...:glibc.malloc.mmap_threshold=...),
so that no call pays for fresh pages.
"""

import argparse
import json
from collections import defaultdict

METHODS = [
    ("trendsplit_trend", "trendsplit, trend"),
    ("trendsplit_cycle", "trendsplit, cycle"),
    ("trendsplit_workspace", "trendsplit_in_workspace, trend"),
    ("latency_floor", "latency floor"),
    ("lapack_dpbsv", "LAPACK dpbsv"),
    ("eigen_simplicial_ldlt", "Eigen SimplicialLDLT"),
    ("lapack_dense_lu", "dense LU (dgesv)"),
]
TO_NANOSECONDS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    """{method: {n: (nanoseconds per observation, peak bytes)}}; from the
    median of repetitions where there are repetitions, else the best run."""
    with open(path) as file:
        runs = json.load(file)["benchmarks"]
    medians = [run for run in runs if run.get("aggregate_name") == "median"]
    if medians:
        runs = [dict(run, run_type="iteration") for run in medians]
    results = defaultdict(dict)
    for run in runs:
        if run.get("run_type") == "aggregate":
            continue
        method, n = run.get("run_name", run["name"]).split("/")[:2]
        n = int(n)
        per_observation = run["real_time"] * TO_NANOSECONDS[run["time_unit"]] / n
        previous = results[method].get(n)
        peak = run.get("max_bytes_used", previous[1] if previous else None)
        if previous is None or per_observation < previous[0]:
            results[method][n] = (per_observation, peak)
        elif peak is not None:
            results[method][n] = (previous[0], peak)
    return results


def cell(results, method, n, what=0):
    value = results.get(method, {}).get(n)
    return None if value is None else value[what]


def table(default, retained, fresh=None):
    sizes = sorted({n for method in default.values() for n in method})
    lines = ["Nanoseconds per observation (λ = 1600); ratios from the same run.", ""]
    header = "| n | " + " | ".join(label for _, label in METHODS)
    header += " | dpbsv ÷ trendsplit | dpbsv ÷ in_workspace | trendsplit ÷ floor |"
    if retained:
        header += " trendsplit, memory kept | dpbsv, memory kept | dpbsv ÷ trendsplit, kept | trendsplit ÷ floor, kept |"
    lines += [header, "|" + "---:|" * (header.count("|") - 1)]
    for n in sizes:
        row = [f"{n:,}"]
        for method, _ in METHODS:
            value = cell(default, method, n)
            row.append("" if value is None else f"{value:.2f}")
        ours, floor, peer = (cell(default, m, n) for m in ("trendsplit_trend", "latency_floor", "lapack_dpbsv"))
        row.append(f"{peer / ours:.2f}×" if ours and peer else "")
        kept_work = cell(default, "trendsplit_workspace", n)
        row.append(f"{peer / kept_work:.2f}×" if kept_work and peer else "")
        row.append(f"{ours / floor:.2f}×" if ours and floor else "")
        if retained:
            kept, kept_floor, kept_peer = (
                cell(retained, m, n) for m in ("trendsplit_trend", "latency_floor", "lapack_dpbsv")
            )
            row.append(f"{kept:.2f}" if kept else "")
            row.append(f"{kept_peer:.2f}" if kept_peer else "")
            row.append(f"{kept_peer / kept:.2f}×" if kept and kept_peer else "")
            row.append(f"{kept / kept_floor:.2f}×" if kept and kept_floor else "")
        lines.append("| " + " | ".join(row) + " |")

    lines += ["", "Peak heap bytes per observation during a call, including the series and the result (16 bytes).", ""]
    memory_methods = [m for m in METHODS if m[0] != "latency_floor"]
    header = "| n | " + " | ".join(label for _, label in memory_methods) + " |"
    lines += [header, "|" + "---:|" * (header.count("|") - 1)]
    for n in sizes:
        row = [f"{n:,}"]
        for method, _ in memory_methods:
            peak = cell(default, method, n, 1)
            row.append("" if peak is None else f"{peak / n:.1f}")
        lines.append("| " + " | ".join(row) + " |")
    lines += ["", summary(retained or default, sizes)]
    lines += fresh_table(fresh, sizes)
    lines += one_sided_table(default, retained, sizes)
    return "\n".join(lines) + "\n"


def fresh_table(fresh, sizes):
    """Single calls in a fresh process with the allocator as it comes."""
    if not fresh:
        return []
    lines = [
        "",
        "Fresh memory: nanoseconds per observation, the median of 15 single calls, each method alone in a "
        "fresh process with the C library's allocator as it comes.",
        "",
        "| n | trendsplit, trend | trendsplit, cycle | LAPACK dpbsv | Eigen SimplicialLDLT | dpbsv ÷ trendsplit |",
        "|---:|---:|---:|---:|---:|---:|",
    ]
    for n in sizes:
        values = [cell(fresh, m, n) for m in ("trendsplit_trend", "trendsplit_cycle", "lapack_dpbsv",
                                              "eigen_simplicial_ldlt")]
        if values[0] is None:
            continue
        row = [f"{n:,}"] + ["" if v is None else f"{v:.2f}" for v in values]
        row.append(f"{values[2] / values[0]:.2f}×" if values[2] else "")
        lines.append("| " + " | ".join(row) + " |")
    return lines


def one_sided_table(default, retained, sizes):
    """The one-sided pass beside the two-sided call and one call per prefix."""
    results = retained or default
    if "one_sided_pass" not in results:
        return []
    lines = [
        "",
        "The one-sided (real-time) trend, nanoseconds per observation"
        + (", memory kept" if retained else "")
        + ": one pass, the two-sided call, and one library call per prefix (run up to 10⁴).",
        "",
        "| n | one-sided pass | two-sided trendsplit | pass ÷ two-sided | one call per prefix | per prefix ÷ pass |",
        "|---:|---:|---:|---:|---:|---:|",
    ]
    for n in sizes:
        one_pass, two_sided, per_prefix = (
            cell(results, m, n) for m in ("one_sided_pass", "trendsplit_trend", "one_sided_per_prefix")
        )
        if one_pass is None:
            continue
        row = [f"{n:,}", f"{one_pass:.2f}", f"{two_sided:.2f}" if two_sided else ""]
        row.append(f"{one_pass / two_sided:.2f}×" if two_sided else "")
        row.append(f"{per_prefix:.2f}" if per_prefix else "")
        row.append(f"{per_prefix / one_pass:,.0f}×" if per_prefix else "")
        lines.append("| " + " | ".join(row) + " |")
    return lines


def summary(results, sizes):
    """The sentence that the prose quotes, from this run's figures."""
    floor_ratios, peer_ratios = [], []
    for n in sizes:
        ours, floor, peer = (cell(results, m, n) for m in ("trendsplit_trend", "latency_floor", "lapack_dpbsv"))
        if n <= 1_000_000 and ours and floor and peer:
            floor_ratios.append(ours / floor)
            peer_ratios.append(peer / ours)
    if not floor_ratios:
        return ""
    return (
        f"In this run, up to n = 10⁶ with memory kept, trendsplit took {min(floor_ratios):.2f}–"
        f"{max(floor_ratios):.2f}× the latency floor and was {min(peer_ratios):.2f}–{max(peer_ratios):.2f}× "
        "faster than dpbsv."
    )


def plot(default, retained, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(figsize=(8, 5.2), dpi=110)
    for method, label in METHODS:
        points = sorted(default.get(method, {}).items())
        if points:
            axes.plot([n for n, _ in points], [v[0] for n, v in points], marker="o", label=label)
    if retained:
        points = sorted(retained.get("trendsplit_trend", {}).items())
        axes.plot([n for n, _ in points], [v[0] for n, v in points], marker="s", linestyle="--", color="black",
                  label="trendsplit, trend, allocator keeps memory")
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("observations n")
    axes.set_ylabel("nanoseconds per observation")
    axes.set_title("Solving (I + λ·DᵀD)·τ = y, λ = 1600")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize=8)
    figure.tight_layout()
    figure.savefig(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("default")
    parser.add_argument("retained", nargs="?")
    parser.add_argument("--fresh", help="a run of single calls in fresh processes (median of repetitions)")
    parser.add_argument("--table", required=True)
    parser.add_argument("--plot", required=True)
    arguments = parser.parse_args()
    default = load(arguments.default)
    retained = load(arguments.retained) if arguments.retained else None
    with open(arguments.table, "w") as file:
        file.write(table(default, retained, load(arguments.fresh) if arguments.fresh else None))
    plot(default, retained, arguments.plot)


if __name__ == "__main__":
    main()
