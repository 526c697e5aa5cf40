"""Finding and loading the trendsplit shared library."""

import ctypes
import ctypes.util
import os
import sys

# File names of the library beside the package, per platform.
_BESIDE_NAMES = {
    "win32": ("trendsplit.dll",),
    "darwin": ("libtrendsplit.1.dylib", "libtrendsplit.dylib"),
}.get(sys.platform, ("libtrendsplit.so.1", "libtrendsplit.so"))

# The 32-bit DLL uses __stdcall, which WinDLL speaks; elsewhere there is one
# convention.
_LOADER = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL


# The companion library of the one-sided trend, looked for beside the main one.
_ONE_SIDED_NAMES = {
    "win32": ("trendsplit_one_sided.dll",),
    "darwin": ("libtrendsplit_one_sided.1.dylib", "libtrendsplit_one_sided.dylib"),
}.get(sys.platform, ("libtrendsplit_one_sided.so.1", "libtrendsplit_one_sided.so"))


def _open(path, name="trendsplit"):
    library = _LOADER(path)
    function = getattr(library, name)
    function.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)
    function.restype = ctypes.c_int32
    return library, function


def load_one_sided(main_path):
    """Returns (library, function) of trendsplit_one_sided, from the folder of
    the main library at main_path, or the system's search when the main
    library came from there. Raises ImportError naming every place tried."""
    tried = []
    folder = os.path.dirname(main_path)
    if folder:
        for name in _ONE_SIDED_NAMES:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                try:
                    return _open(path, "trendsplit_one_sided")
                except OSError as error:
                    tried.append(f"{path} ({error})")
            else:
                tried.append(f"{path} (no such file)")
    else:
        found = ctypes.util.find_library("trendsplit_one_sided")
        if found:
            try:
                return _open(found, "trendsplit_one_sided")
            except OSError as error:
                tried.append(f"{found} ({error})")
        else:
            tried.append("the system's library search (ctypes.util.find_library found nothing)")
    raise ImportError(
        "cannot find the companion library of the one-sided trend beside the trendsplit library. Tried: "
        + "; ".join(tried)
    )


def load():
    """Returns (library, function, where it was found).

    Looks in this order: the full path in the environment variable
    TRENDSPLIT_LIBRARY (when it is set, nothing else is tried); a copy beside
    this package; the system's search (ctypes.util.find_library). Raises
    ImportError naming every place it tried.
    """
    tried = []
    explicit = os.environ.get("TRENDSPLIT_LIBRARY")
    if explicit:
        try:
            return _open(explicit) + (explicit,)
        except OSError as error:
            raise ImportError(
                f"cannot load the trendsplit library from TRENDSPLIT_LIBRARY={explicit!r}: {error}"
            ) from None

    here = os.path.dirname(os.path.abspath(__file__))
    for name in _BESIDE_NAMES:
        path = os.path.join(here, name)
        if os.path.exists(path):
            try:
                return _open(path) + (path,)
            except OSError as error:
                tried.append(f"{path} ({error})")
        else:
            tried.append(f"{path} (no such file)")

    found = ctypes.util.find_library("trendsplit")
    if found:
        try:
            return _open(found) + (found,)
        except OSError as error:
            tried.append(f"{found} from the system's search ({error})")
    else:
        tried.append("the system's library search (ctypes.util.find_library found nothing)")

    raise ImportError(
        "cannot find the trendsplit shared library; set TRENDSPLIT_LIBRARY to its full path. Tried: "
        + "; ".join(tried)
    )
