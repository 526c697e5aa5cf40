"""trendsplit.dask against one library call per series, bit for bit; its
failures raised; a local cluster that listens on loopback only, proven by
the sockets of the whole process tree; lost workers survived."""

import ctypes
import multiprocessing
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

dask = pytest.importorskip("dask")
pytest.importorskip("distributed")
import dask.array as da  # noqa: E402
import dask.dataframe as dd  # noqa: E402
import pandas as pd  # noqa: E402

import trendsplit  # noqa: E402
import trendsplit.dask  # noqa: E402

import listening  # noqa: E402

LIBRARY = ctypes.CDLL(os.environ.get("TRENDSPLIT_LIBRARY") or trendsplit.library_path).trendsplit
LIBRARY.restype = ctypes.c_int32
LIBRARY.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)


def alone(values, lamb, want_trend=1):
    """One export call on the span of one series; NaN outside it."""
    values = np.ascontiguousarray(values, dtype=np.float64)
    present = np.flatnonzero(~np.isnan(values))
    span = values[present[0]:present[-1] + 1].copy()
    out = np.empty_like(span)
    assert LIBRARY(span.ctypes.data, len(span), lamb, out.ctypes.data, want_trend) == 0
    result = np.full(len(values), np.nan)
    result[present[0]:present[-1] + 1] = out
    return result


def same_bits(a, b):
    return np.array_equal(np.asarray(a).view(np.uint64), np.asarray(b).view(np.uint64))


def panel(rows=60, series=70, seed=3):
    """Dates x series with uneven spans."""
    rng = np.random.default_rng(seed)
    values = np.cumsum(rng.normal(size=(rows, series)), axis=0) + 100.0
    for k in range(series):
        values[:k % 7, k] = np.nan
        values[rows - k % 5:, k] = np.nan
    return values


@pytest.mark.parametrize("part, in_place", [("trend", False), ("cycle", False), ("trend", True)])
def test_a_panel_is_one_call_per_series(part, in_place):
    values = panel()
    chunked = da.from_array(np.asfortranarray(values), chunks=(60, 16))
    result = getattr(trendsplit.dask, part)(chunked, 6.25, in_place=in_place).compute(scheduler="threads")
    for k in range(values.shape[1]):
        assert same_bits(result[:, k], alone(values[:, k], 6.25, int(part == "trend"))), f"series {k}"


@pytest.mark.parametrize("seed", range(6))
def test_a_long_frame_is_one_call_per_series(seed):
    """Rows in any order, series of uneven lengths whose dates have holes
    that other series fill, partitions of any number: each series' trend and
    cycle as it gives alone, its dates in order (one export call for the
    two-sided split; the package on that series alone for the one-sided and
    logarithmic ones, which tell swapped flags apart)."""
    rng = np.random.default_rng(seed)
    rows = []
    for name in range(int(rng.integers(1, 40))):
        start, length = rng.integers(0, 10), rng.integers(6, 30)
        dates = [t for t in range(start, start + 2 * length) if rng.random() < 0.6 or t == start]
        for t in dates:
            rows.append((f"s{name}", t, 100.0 + t * 0.5 + rng.normal()))
    frame = pd.DataFrame(rows, columns=["id", "t", "value"]).sample(frac=1, random_state=seed)
    frame = frame[frame.groupby("id")["t"].transform("size") >= 6]
    partitions = int(rng.integers(1, 6))
    for one_sided, log in [(False, False), (True, False), (False, True)]:
        result = trendsplit.dask.split_long(dd.from_pandas(frame, npartitions=partitions), "id", "t", "value", 100.0,
                                            one_sided=one_sided, log=log)
        got = result.compute(scheduler="threads")
        assert len(got) == len(frame)
        for name, group in got.groupby("id"):
            group = group.sort_values("t")
            values = group["value"].to_numpy()
            if not (one_sided or log):
                expected = alone(values, 100.0, 1), alone(values, 100.0, 0)
            else:
                expected = trendsplit.split(values, 100.0, one_sided, log=log)
            assert same_bits(group["trend"], expected[0]), (name, one_sided, log)
            assert same_bits(group["cycle"], expected[1]), (name, one_sided, log)


def test_a_long_frame_refuses_or_fills_as_the_package_does():
    values = 100.0 + np.arange(12.0)
    values[5] = np.nan
    frame = pd.DataFrame({"id": "a", "t": np.arange(12), "value": values})
    long = dd.from_pandas(frame, npartitions=2)
    with pytest.raises(ValueError, match="has NaN at index 5, inside its values"):
        trendsplit.dask.split_long(long, "id", "t", "value", 6.25).compute(scheduler="threads")
    filled = trendsplit.dask.split_long(long, "id", "t", "value", 6.25, gaps="fill").compute(scheduler="threads")
    # The shuffle on the key keeps no row order: the rows are compared by date.
    filled = filled.sort_values("t")
    assert same_bits(filled["trend"], trendsplit.trend(values, 6.25, gaps="fill"))
    with pytest.raises(ValueError, match='gaps must be "refuse" or "fill"'):
        trendsplit.dask.split_long(long, "id", "t", "value", gaps="skip")
    twice = dd.from_pandas(pd.concat([frame, frame.iloc[[3]]]), npartitions=1)
    with pytest.raises(ValueError, match="series 'a' has the date 3 twice"):
        trendsplit.dask.split_long(twice, "id", "t", "value", gaps="fill").compute(scheduler="threads")
    with pytest.raises(TypeError, match="the panel must be a 2-D dask array of dates x series, got ndarray"):
        trendsplit.dask.trend(panel())


def test_refusals_come_first_or_from_the_task():
    chunked = da.from_array(np.asfortranarray(panel()), chunks=(60, 16))
    with pytest.raises(ValueError, match="lamb = -1 is negative"):
        trendsplit.dask.trend(chunked, -1)
    with pytest.raises(ValueError, match="chunk it along the series axis only"):
        trendsplit.dask.trend(chunked.rechunk((30, 16)))
    bad = panel()
    bad[30, 20] = np.nan
    with pytest.raises(ValueError, match="column 4 has NaN at position 30, inside its values"):
        trendsplit.dask.trend(da.from_array(bad, chunks=(60, 16))).compute(scheduler="threads")


@pytest.fixture(scope="module")
def cluster():
    cluster, client = trendsplit.dask.local_cluster(2, timeout=120)
    yield cluster, client
    client.close()
    cluster.close()


def test_every_listener_is_on_loopback(cluster):
    sockets = listening.listening()
    # The scheduler, two workers and two nannies, and three HTTP servers.
    assert len(sockets) >= 8, sockets
    assert {address for _, address, _ in sockets} == {"127.0.0.1"}, sockets


def test_failures_reach_the_caller(cluster):
    _, client = cluster
    bad = panel()
    bad[10, 33] = np.inf
    result = trendsplit.dask.trend(da.from_array(bad, chunks=(60, 16))).persist()
    with pytest.raises(ValueError, match="column 1 has Inf at position 10, inside its values"):
        trendsplit.dask.wait(result, timeout=60)
    slow = client.submit(time.sleep, 30)
    with pytest.raises(trendsplit.dask.ClusterError, match="did not finish within 0.5 s"):
        trendsplit.dask.wait([slow], timeout=0.5)
    slow.cancel()


def test_a_worker_lost_mid_run_is_survived(cluster):
    """One worker killed while the panel is made and filtered: the cluster
    makes its part again, and the result is complete and exact."""
    _, client = cluster
    series, block = 120_000, 4_000
    values = da.random.RandomState(11).normal(size=(200, series), chunks=(200, block)).cumsum(axis=0) + 100.0
    result = trendsplit.dask.trend(values, 1600.0).persist()
    pids = client.run(os.getpid)
    os.kill(next(iter(pids.values())), signal.SIGKILL)
    trendsplit.dask.wait(result, timeout=120)
    got, source = dask.compute(result, values)
    for k in range(0, series, 997):
        assert same_bits(got[:, k], alone(source[:, k], 1600.0)), f"series {k}"


def test_a_worker_lost_during_start_up_ends_within_the_time_limit():
    before = set(multiprocessing.active_children())
    outcome = {}

    def start():
        try:
            outcome["cluster"] = trendsplit.dask.local_cluster(2, timeout=20)
        except trendsplit.dask.ClusterError as error:
            outcome["error"] = error

    thread = threading.Thread(target=start)
    thread.start()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not set(multiprocessing.active_children()) - before:
        time.sleep(0.01)
    for process in set(multiprocessing.active_children()) - before:
        os.kill(process.pid, signal.SIGKILL)
        break
    thread.join(60)
    assert not thread.is_alive(), "the start did not end within its time limit"
    if "cluster" in outcome:
        cluster, client = outcome["cluster"]
        assert len(client.scheduler_info()["workers"]) >= 1
        client.close()
        cluster.close()
    else:
        assert "did not start" in str(outcome["error"])


EXAMPLE = Path(__file__).resolve().parents[2] / "examples" / "dask_panel.py"


def run_example(*arguments):
    return subprocess.run([sys.executable, str(EXAMPLE), "--workers", "2", "--timeout", "120", *arguments],
                          capture_output=True, text=True, timeout=300)


def test_the_example_checks_both_layouts_bit_for_bit(tmp_path):
    matrix = run_example("--series", "300", "--length", "60", "--check")
    assert matrix.returncode == 0, matrix.stderr
    assert "in this process on 2 threads" in matrix.stdout
    assert "equal those of one process, bit for bit" in matrix.stdout
    # A long table, its rows shuffled, series of their own lengths: the
    # pivot must put dates down and series across.
    rng = np.random.default_rng(9)
    rows = [(f"firm{k}", t, 50.0 + t + rng.normal()) for k in range(60) for t in range(rng.integers(8, 40))]
    frame = pd.DataFrame(rows, columns=["id", "t", "value"]).sample(frac=1, random_state=4)
    frame.to_csv(tmp_path / "long.csv", index=False)
    long = run_example("--input", str(tmp_path / "long.csv"), "--check")
    assert long.returncode == 0, long.stderr
    assert "every series' trend equals one call on it alone, bit for bit" in long.stdout


def test_the_example_fails_with_the_message(tmp_path):
    weight = run_example("--series", "100", "--length", "60", "--lambda", "-1")
    assert weight.returncode == 1
    assert "lamb = -1 is negative; the weight must be a finite number from 0 to 1e15" in weight.stderr
    (tmp_path / "short.csv").write_text("id,t,value\n" + "".join(f"a,{t},{t * t}\n" for t in range(8)) +
                                        "".join(f"b,{t},{t}\n" for t in range(5)))
    short = run_example("--input", str(tmp_path / "short.csv"))
    assert short.returncode == 1
    assert "column 'b' has 5 observations; at least 6 are needed" in short.stderr
