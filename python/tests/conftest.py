"""What every test of the package shares."""

import pytest


@pytest.fixture(autouse=True, scope="session")
def a_thread_for_every_worker():
    """The tests' tables are small; the package would run them on the
    calling thread alone. Here every worker takes its range on a thread of
    its own, as it does for a large table, so that the tests reach the
    threads."""
    try:
        from trendsplit import _filter
    except ImportError:
        yield
        return
    saved = _filter._VALUES_A_THREAD
    _filter._VALUES_A_THREAD = 1
    yield
    _filter._VALUES_A_THREAD = saved
