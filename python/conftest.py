"""Without a trendsplit library to load, the doctests cannot run: they are
left out, and tests/ says why it skips."""

from pathlib import Path

try:
    import trendsplit  # noqa: F401
except ImportError:
    LIBRARY_MISSING = True
else:
    LIBRARY_MISSING = False

PACKAGE = Path(__file__).resolve().parent / "trendsplit"


def pytest_ignore_collect(collection_path, config):
    if collection_path.name == "setup.py":
        return True
    if LIBRARY_MISSING and (collection_path == PACKAGE or PACKAGE in collection_path.parents):
        return True
    return None
