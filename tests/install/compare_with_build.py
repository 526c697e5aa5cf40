"""The installed package against the CMake-built library, bit for bit: the
GDP series and a few hundred random calls, trend and cycle, both sides.

    compare_with_build.py CMAKE_LIBRARY CMAKE_ONE_SIDED_LIBRARY DATA_DIR
"""

import ctypes
import sys

import numpy as np

import trendsplit


def cmake_call(path, name, y, lamb, want_trend):
    function = getattr(ctypes.CDLL(path), name)
    function.restype = ctypes.c_int32
    function.argtypes = (ctypes.c_void_p, ctypes.c_uint32, ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)
    out = np.empty_like(y)
    assert function(y.ctypes.data, len(y), lamb, out.ctypes.data, want_trend) == 0
    return out


def main():
    library, one_sided_library, data = sys.argv[1:4]
    gdp = np.loadtxt(f"{data}/us-real-gdp-quarterly.csv", delimiter=",", skiprows=1, usecols=1)
    rng = np.random.default_rng(20261214)
    cases = [(gdp, 1600.0)]
    for _ in range(300):
        n = int(rng.integers(6, 400))
        cases.append((np.cumsum(rng.normal(size=n)) * 10.0 ** rng.integers(-3, 6), float(10.0 ** rng.uniform(-2, 12))))
    for y, lamb in cases:
        for want_trend, function in ((1, trendsplit.trend), (0, trendsplit.cycle)):
            for one_sided, path, name in ((False, library, "trendsplit"), (True, one_sided_library, "trendsplit_one_sided")):
                got = function(y, lamb, one_sided=one_sided)
                expected = cmake_call(path, name, y, lamb, want_trend)
                assert np.array_equal(got.view(np.uint64), expected.view(np.uint64)), (len(y), lamb, want_trend, one_sided)
    print(f"{len(cases)} series, trend and cycle, both sides: bit for bit those of the CMake build")


if __name__ == "__main__":
    main()
