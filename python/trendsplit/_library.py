"""Finding and loading the trendsplit shared library."""

import ctypes
import ctypes.util
import os
import sys

from . import _constants

# File names of the library beside the package, per platform.
_BESIDE_NAMES = {
    "win32": ("trendsplit.dll",),
    "darwin": ("libtrendsplit.1.dylib", "libtrendsplit.dylib"),
}.get(sys.platform, ("libtrendsplit.so.1", "libtrendsplit.so"))

# The 32-bit DLL uses __stdcall, which WinDLL speaks; elsewhere there is one
# convention.
_LOADER = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL


# The companion library (one-sided trend, tables), looked for beside the main one.
_COMPANION_NAMES = {
    "win32": ("trendsplit_companion.dll",),
    "darwin": ("libtrendsplit_companion.1.dylib", "libtrendsplit_companion.dylib"),
}.get(sys.platform, ("libtrendsplit_companion.so.1", "libtrendsplit_companion.so"))


def _open(path):
    """The library at path and its trendsplit function. Raises OSError when
    it cannot be loaded or does not export trendsplit."""
    library = _LOADER(path)
    try:
        function = library.trendsplit
    except AttributeError as error:
        raise OSError(f"{path} does not export trendsplit ({error})") from None
    function.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)
    function.restype = ctypes.c_int32
    return library, function


def _declare(function, restype, *argtypes):
    function.argtypes = argtypes
    function.restype = restype
    return function


# The ctypes type of each kind in the header's declarations (_constants).
_KINDS = {"int32": ctypes.c_int32, "uint32": ctypes.c_uint32, "uint64": ctypes.c_uint64, "double": ctypes.c_double,
          "text": ctypes.c_char_p, "pointer": ctypes.c_void_p, "none": None}


class Companion:
    """The companion library: each of its functions as an attribute without
    the trendsplit_ prefix (split, describe, request_create, ...), declared
    to ctypes from the declarations the build writes from its header, so
    that no list of them is kept here."""

    def __init__(self, path):
        self.library = _LOADER(path)
        self.path = path
        for name, (result, arguments) in _constants.declarations.items():
            setattr(self, name, _declare(getattr(self.library, "trendsplit_" + name), _KINDS[result],
                                         *(_KINDS[kind] for kind in arguments)))


def load_companion(main_path, version):
    """The companion library, from the folder of the main library at
    main_path, or the system's search when the main library came from there.
    Raises ImportError naming every place tried, or naming both versions when
    the library found is not of this package's `version`."""
    tried = []
    folder = os.path.dirname(main_path)
    candidates = [os.path.join(folder, name) for name in _COMPANION_NAMES] if folder else []
    if not folder:
        found = ctypes.util.find_library("trendsplit_companion")
        if found:
            candidates.append(found)
        else:
            tried.append("the system's library search (ctypes.util.find_library found nothing)")
    for path in candidates:
        if folder and not os.path.exists(path):
            tried.append(f"{path} (no such file)")
            continue
        try:
            companion = Companion(path)
        except (OSError, AttributeError) as error:
            tried.append(f"{path} ({error})")
            continue
        found_version = companion.version().decode()
        if found_version != version:
            raise ImportError(f"the trendsplit library at {path} is version {found_version}; this package is "
                              f"version {version}")
        return companion
    raise ImportError(
        "cannot find the companion library (one-sided trend, tables) beside the trendsplit library. Tried: "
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
