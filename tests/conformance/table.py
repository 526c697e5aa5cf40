"""The conformance table (cases.tsv): its cases, their typed options, and
the digest every front end's trend is compared by."""

import hashlib
import math
import os
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
TABLE = HERE / "cases.tsv"
DATA = Path(os.environ.get("TRENDSPLIT_DATA_DIR", HERE.parents[1] / "data"))
MISSING = np.array([0x7FF8000000000000], dtype="<u8").view("<f8")[0]


class Text(str):
    """An option given as text."""


def value(text):
    """An option's value as its type: bool, int, float, Text, or numbers
    separated by commas as an array."""
    if text in ("true", "false"):
        return text == "true"
    if "," in text and not text.startswith("'"):
        return np.array([float(word) for word in text.split(",")])
    if text.startswith("'") and text.endswith("'"):
        return Text(text[1:-1])
    if all(c in "+-0123456789" for c in text):
        return int(text)
    return float(text)


def series(text):
    if text == "gdp":
        return np.loadtxt(DATA / "us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1)
    return np.array([float(word) for word in text.split()])


# Dates as labels beside the series (data "gdp#months"): each kind, the
# observations a year the date rule finds in it, and the labels' column.
DATE_KINDS = {"years": 1, "year-numbers": 1, "quarters": 4, "months": 12, "month-days": 12, "weeks": 52,
              "business-days": 260, "days": 0}


def labels(kind, count):
    """count labels of a kind, as a CSV file or a data frame holds them:
    texts, or for "year-numbers" whole numbers (under the column name
    "year"); the days from 2000-01-03, a Monday."""
    import datetime
    start = datetime.date(2000, 1, 3)
    if kind in ("years", "year-numbers"):
        years = [1900 + k for k in range(count)]
        return years if kind == "year-numbers" else [str(year) for year in years]
    if kind == "quarters":
        return [f"{1950 + k // 4}Q{k % 4 + 1}" for k in range(count)]
    if kind in ("months", "month-days"):
        return [f"{1950 + k // 12}-{k % 12 + 1:02d}" + ("-01" if kind == "month-days" else "") for k in range(count)]
    if kind == "weeks":
        return [str(start + datetime.timedelta(weeks=k)) for k in range(count)]
    if kind == "business-days":
        return [str(start + datetime.timedelta(days=7 * (k // 5) + k % 5)) for k in range(count)]
    return [str(start + datetime.timedelta(days=k)) for k in range(count)]


class Case:
    def __init__(self, line):
        self.name, data, options, front_ends, expect = line.rstrip("\n").split("\t")
        data, _, self.dates = data.partition("#")
        data, _, per_year = data.partition("@")
        self.per_year = int(per_year) if per_year else DATE_KINDS.get(self.dates, 0)
        self.y = series(data)
        self.options = dict((pair.split("=", 1)[0], value(pair.split("=", 1)[1])) for pair in options.split())
        self.front_ends = None if front_ends == "all" else set(front_ends.split(","))
        kind, rest = expect.split(" ", 1)
        self.digest = rest if kind == "trend" else None
        self.refusal = tuple(rest.split(" ", 1)) if kind == "refuse" else None

    def labels(self):
        """The case's dates as labels, or None."""
        return labels(self.dates, len(self.y)) if self.dates else None

    def runs_on(self, front_end):
        return self.front_ends is None or front_end in self.front_ends

    def __repr__(self):
        return self.name


def cases():
    lines = [line for line in TABLE.read_text().splitlines(keepends=True) if not line.startswith("#")]
    return [Case(line) for line in lines[1:] if line.strip()]


def digest(trend):
    """The MD5 of the trend's little-endian binary64 values, each missing
    date as the one quiet NaN 0x7ff8000000000000."""
    values = np.array(trend, dtype="<f8")
    values[np.isnan(values)] = MISSING
    return hashlib.md5(values.tobytes()).hexdigest()


def is_number(option):
    return isinstance(option, (int, float)) and not isinstance(option, bool)


def reference_weight(options, per_year=0):
    """The weight from the options by the formulas themselves (the fourth-
    power rule and the cut-off's closed form), for a case that chooses it
    one accepted way, or from the series' own frequency."""
    if per_year and not any(name in options for name in ("weight", "frequency", "cutoff")):
        options = dict(options, frequency=per_year)
    if "weight" in options:
        return float(options["weight"])
    if "frequency" in options:
        ratio = float(options["frequency"]) / 4.0
        return 1600.0 * ((ratio * ratio) * (ratio * ratio))
    if "cutoff" in options:
        one_minus_cosine = 1.0 - math.cos(2.0 * 3.14159265358979323846 / float(options["cutoff"]))
        return 1.0 / (4.0 * one_minus_cosine * one_minus_cosine)
    return 1600.0
