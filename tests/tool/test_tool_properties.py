"""The tool's wide and --by paths against one library call per series.

Random CSV tables, wide (series side by side, each with its own span) or
long (rows of up to 50 groups interleaved, often of one length, so that
they run in the library's lanes), split by the tool; every trend
and cycle it writes must read back as exactly what the library's export
gives for that series alone.

    python3 -m pytest tests/tool/test_tool_properties.py  (TRENDSPLIT_TOOL and
    TRENDSPLIT_LIBRARY name the tool and the library)
"""

import csv
import ctypes
import io
import os
import subprocess

import numpy as np
import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, strategies as st  # noqa: E402

TOOL = os.environ.get("TRENDSPLIT_TOOL")
LIBRARY = os.environ.get("TRENDSPLIT_LIBRARY")
if not (TOOL and LIBRARY):
    pytest.skip("TRENDSPLIT_TOOL and TRENDSPLIT_LIBRARY must name the tool and the library", allow_module_level=True)

WEIGHTS = ["0", "6.25", "1600", "129600"]


def _export(path, name):
    function = getattr(ctypes.CDLL(path), name)
    function.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)
    function.restype = ctypes.c_int32
    return function


TWO_SIDED = _export(LIBRARY, "trendsplit")
ONE_SIDED = _export(os.path.join(os.path.dirname(LIBRARY), "libtrendsplit_companion.so.1"), "trendsplit_one_sided")


def alone(values, lamb, one_sided):
    """The trend of one series over its span by one export call; NaN outside."""
    values = np.asarray(values, dtype=np.float64)
    present = np.flatnonzero(~np.isnan(values))
    first, end = present[0], present[-1] + 1
    span = values[first:end].copy()
    out = np.empty_like(span)
    function = ONE_SIDED if one_sided else TWO_SIDED
    assert function(span.ctypes.data, len(span), lamb, out.ctypes.data, 1) == 0
    result = np.full(len(values), np.nan)
    result[first:end] = out
    return result


def cell(value):
    return "" if np.isnan(value) else repr(float(value))


def read(text):
    rows = list(csv.reader(io.StringIO(text)))
    return rows[0], rows[1:]


def number(text):
    return float(text) if text else np.nan


def same_bits(a, b):
    a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and np.array_equal(a.view(np.uint64), b.view(np.uint64))


def series_values(draw, length, seed):
    """A random walk of `length` values with leading and trailing NaN that
    leave at least 6."""
    values = np.cumsum(np.random.default_rng(seed).normal(size=length)) * 3.0 + 50.0
    lead = draw(st.integers(0, (length - 6) // 2))
    trail = draw(st.integers(0, length - 6 - lead))
    values[:lead] = np.nan
    values[length - trail:] = np.nan
    return values


def check_parts(header, rows, name, prefix, expected, values):
    trend = np.array([number(row[header.index(f"{prefix}trend")]) for row in rows])
    cycle = np.array([number(row[header.index(f"{prefix}cycle")]) for row in rows])
    assert same_bits(trend, expected), f"{name}: {prefix}trend"
    assert same_bits(cycle, values - expected), f"{name}: {prefix}cycle"


@settings(max_examples=40, deadline=None, derandomize=True, database=None)
@given(data=st.data(), rows=st.integers(6, 80), columns=st.integers(1, 5), lamb=st.sampled_from(WEIGHTS),
       sides=st.sampled_from(["two", "one", "both"]))
def test_wide_file_columns_match_single_series(tmp_path_factory, data, rows, columns, lamb, sides):
    table = [series_values(data.draw, rows, data.draw(st.integers(0, 2**32 - 1))) for _ in range(columns)]
    names = [f"s{k}" for k in range(columns)]
    text = "date," + ",".join(names) + "\n"
    text += "".join(f"d{i}," + ",".join(cell(column[i]) for column in table) + "\n" for i in range(rows))
    path = tmp_path_factory.mktemp("wide") / "in.csv"
    path.write_text(text)
    options = {"two": [], "one": ["--one-sided"], "both": ["--one-sided", "--with-two-sided"]}[sides]
    done = subprocess.run([TOOL, "--lambda", lamb, *options, str(path)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    header, out = read(done.stdout)
    for name, values in zip(names, table):
        prefix = "" if columns == 1 else f"{name}_"
        if sides != "one":
            check_parts(header, out, name, prefix, alone(values, float(lamb), False), values)
        if sides != "two":
            one_prefix = prefix + ("one_sided_" if sides == "both" else "")
            check_parts(header, out, name, one_prefix, alone(values, float(lamb), True), values)


@pytest.mark.parametrize("sides", ["two", "both"])
def test_wide_file_of_several_blocks_matches_single_series(tmp_path, sides):
    # Enough values that the tool splits its series side by side in more
    # than one block, on several threads; most series span every row (the
    # lanes where they lie), some start late or end early (copied).
    rng = np.random.default_rng(5)
    rows, columns = 4000, 140
    table = 50.0 + np.cumsum(rng.normal(size=(rows, columns)), axis=0)
    for k in range(0, columns, 9):
        table[: rng.integers(1, 100), k] = np.nan
        table[rows - rng.integers(0, 100):, k] = np.nan
    path = tmp_path / "in.csv"
    with open(path, "w") as file:
        file.write("date," + ",".join(f"s{k}" for k in range(columns)) + "\n")
        for i in range(rows):
            file.write(f"{i}," + ",".join(cell(value) for value in table[i]) + "\n")
    options = ["--one-sided", "--with-two-sided"] if sides == "both" else []
    done = subprocess.run([TOOL, "--lambda", "1600", *options, str(path)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    header, out = read(done.stdout)
    for k in range(columns):
        check_parts(header, out, f"s{k}", f"s{k}_", alone(table[:, k], 1600.0, False), table[:, k])
        if sides == "both":
            check_parts(header, out, f"s{k}", f"s{k}_one_sided_", alone(table[:, k], 1600.0, True), table[:, k])


DATES = {"numbers": lambda i: str(1950 + i), "quarters": lambda i: f"{1950 + i // 4}Q{i % 4 + 1}",
         "days": lambda i: f"{1950 + i // 12}-{i % 12 + 1:02d}-28"}


@settings(max_examples=60, deadline=None, derandomize=True, database=None)
@given(data=st.data(), groups=st.one_of(st.integers(1, 5), st.integers(30, 50)), series=st.integers(1, 3),
       lamb=st.sampled_from(WEIGHTS), one_sided=st.booleans(), one_length=st.booleans(),
       dates=st.sampled_from(["numbers", "quarters", "days"]), shuffled=st.booleans())
def test_by_groups_match_single_series(tmp_path_factory, data, groups, series, lamb, one_sided, one_length, dates,
                                       shuffled):
    # Groups of one length fill the library's lanes; of many, one by one.
    common = data.draw(st.integers(6, 40))
    lengths = [common if one_length else data.draw(st.integers(6, 40)) for _ in range(groups)]
    by_group = [[series_values(data.draw, n, data.draw(st.integers(0, 2**32 - 1))) for _ in range(series)]
                for n in lengths]
    # The groups' rows interleaved in a random order, each group's in its
    # dates' order, or every row anywhere: the same splits either way.
    if shuffled:
        placed = data.draw(st.permutations([(g, i) for g, n in enumerate(lengths) for i in range(n)]))
    else:
        order = data.draw(st.permutations([g for g, n in enumerate(lengths) for _ in range(n)]))
        taken = [0] * groups
        placed = []
        for g in order:
            placed.append((g, taken[g]))
            taken[g] += 1
    names = [f"v{k}" for k in range(series)]
    text = "id,date," + ",".join(names) + "\n"
    for g, i in placed:
        text += f"g{g},{DATES[dates](i)}," + ",".join(cell(by_group[g][k][i]) for k in range(series)) + "\n"
    path = tmp_path_factory.mktemp("long") / "in.csv"
    path.write_text(text)
    arguments = [TOOL, "--lambda", lamb, "--by", "id", *sum((["-c", name] for name in names), [])]
    done = subprocess.run(arguments + (["--one-sided"] if one_sided else []) + [str(path)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    header, out = read(done.stdout)
    expected_header = ["id", "date"] + sum(([n, f"{n}_trend", f"{n}_cycle"] if series > 1 else [n, "trend", "cycle"]
                                            for n in names), [])
    assert header == expected_header
    for k, name in enumerate(names):
        prefix = f"{name}_" if series > 1 else ""
        expected = {g: alone(by_group[g][k], float(lamb), one_sided) for g in range(groups)}
        want = np.array([expected[g][i] for g, i in placed])
        values = np.array([by_group[g][k][i] for g, i in placed])
        check_parts(header, out, name, prefix, want, values)


@pytest.mark.parametrize("line_end", ["\n", "\r\n"])
def test_large_file_read_in_parallel_chunks(tmp_path, line_end):
    # Some megabytes, so that the tool parses chunks on several threads in
    # more than one wave; labels that hold line breaks, commas and quotes
    # may straddle any cut between chunks.
    rng = np.random.default_rng(11)
    groups, length = 400, 200
    values = 100.0 + np.cumsum(rng.normal(size=(groups, length)), axis=1)
    labels = ["plain", "with, comma", 'with "quotes"', "with\nline break", "with\r\nCRLF inside", "  padded  "]
    quoted = ['"' + label.replace('"', '""') + '"' for label in labels]
    rows, expected_labels = [], []
    for g in range(groups):
        for i in range(length):
            k = (g * length + i) % len(labels)
            rows.append(f"g{g},{quoted[k]},{values[g, i]!r}")
            expected_labels.append(labels[k])
    path = tmp_path / "in.csv"
    path.write_bytes(("id,label,v" + line_end + line_end.join(rows) + line_end).encode())
    assert path.stat().st_size > 3_000_000  # waves of eight chunks of 1/16 of it
    done = subprocess.run([TOOL, "--by", "id", "-c", "v", str(path)], capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr
    header, out = read(done.stdout.decode())
    assert header == ["id", "label", "v", "trend", "cycle"]
    assert [row[1] for row in out] == expected_labels
    assert [row[0] for row in out] == [f"g{g}" for g in range(groups) for _ in range(length)]
    want = np.concatenate([alone(values[g], 1600.0, False) for g in range(groups)])
    check_parts(header, out, "v", "", want, values.ravel())
