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


class Companion:
    """The companion library: the calls the package makes (its split, the
    rules that every front end applies, the filter's gain), and the table
    call and kernel name that the benchmarks use."""

    def __init__(self, path):
        self.library = _LOADER(path)
        self.path = path
        library, u32, i32, u64, pointer = self.library, ctypes.c_uint32, ctypes.c_int32, ctypes.c_uint64, \
            ctypes.c_void_p
        double, text = ctypes.c_double, ctypes.c_char_p
        self.columns = _declare(library.trendsplit_columns, i32, pointer, u32, u32, pointer, pointer,
                                double, pointer, i32, i32, ctypes.POINTER(u32))
        self.workspace_size = _declare(library.trendsplit_workspace_size, u64, u32)
        self.kernel = _declare(library.trendsplit_kernel, text)
        self.trend_gain = _declare(library.trendsplit_trend_gain, double, double, double)
        self.version = _declare(library.trendsplit_version, text)
        self.choose_weight = _declare(library.trendsplit_choose_weight, i32, u32, double, double, double, double,
                                      text, ctypes.POINTER(double), pointer, u32)
        self.flag = _declare(library.trendsplit_flag, i32, double)
        self.option = _declare(library.trendsplit_option, i32, ctypes.c_uint32, double)
        self.describe = _declare(library.trendsplit_describe, u32, i32, text, text, double, pointer, u32)
        self.weighted = _declare(library.trendsplit_weighted, i32, pointer, pointer, u32, double, pointer, i32,
                                 pointer, ctypes.POINTER(u32))
        self.gaps = _declare(library.trendsplit_gaps, i32, text)
        self.criterion = _declare(library.trendsplit_criterion, i32, text)
        self.choose_lambda_workspace_size = _declare(library.trendsplit_choose_lambda_workspace_size, u64, u32)
        self.dates_per_year = _declare(library.trendsplit_dates_per_year, ctypes.c_double, pointer, pointer, pointer,
                                       u32)
        self.split = _declare(library.trendsplit_split, i32, pointer, u32, u32, double, u32, pointer, pointer,
                              pointer, pointer, pointer, pointer, u64)
        self.split_rows = _declare(library.trendsplit_split_rows, i32, pointer, u32, u32, u64, double, u32, pointer,
                                   pointer, pointer, pointer, pointer, pointer, u64)
        self.split_rows_workspace_size = _declare(library.trendsplit_split_rows_workspace_size, u64, u32, u32)
        self.split_workspace_size = _declare(library.trendsplit_split_workspace_size, u64, u32, u32, u32)
        self.choose_lambda = _declare(library.trendsplit_choose_lambda, i32, pointer, pointer, u32, u32, i32,
                                      ctypes.POINTER(double), pointer, pointer, u64, ctypes.POINTER(u32))
        self.split_bands = _declare(library.trendsplit_split_bands, i32, pointer, u32, u32, double, u32, double,
                                    pointer, pointer, pointer, pointer, pointer, pointer, u64)
        self.split_bands_workspace_size = _declare(library.trendsplit_split_bands_workspace_size, u64, u32, u32, u32)
        self.request_create = _declare(library.trendsplit_request_create, pointer)
        self.request_free = _declare(library.trendsplit_request_free, None, pointer)
        self.request_facts = _declare(library.trendsplit_request_facts, u32, pointer)
        self.request_fact = _declare(library.trendsplit_request_fact, text, pointer, u32)
        self.request_method = _declare(library.trendsplit_request_method, text, pointer)
        self.request_set = _declare(library.trendsplit_request_set, i32, pointer, text, double)
        self.request_set_text = _declare(library.trendsplit_request_set_text, i32, pointer, text, text)
        self.request_split = _declare(library.trendsplit_request_split, i32, pointer, pointer, u32, u32, u64, pointer,
                                      pointer, pointer, pointer, pointer, pointer, u64, pointer)
        self.request_workspace_size = _declare(library.trendsplit_request_workspace_size, u64, pointer, u32, u32, u64)
        self.request_describe = _declare(library.trendsplit_request_describe, u32, pointer, i32, pointer, text, text,
                                         double, pointer, u32)
        self.bands = _declare(library.trendsplit_bands, i32, pointer, pointer, u32, double, u32, double, pointer,
                              pointer, pointer, u64, ctypes.POINTER(u32))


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
