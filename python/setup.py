"""Builds the Python package with the trendsplit libraries inside it.

The shared library and its companion (one-sided trend, tables, the rule for
weights) are built by the project's own CMake build, the one description of
how they are compiled (strict binary64, hidden visibility, one export list
each), from the sources beside this folder in a checkout or below library/
inside an sdist. The build also writes the package's _constants.py from the
headers. Both libraries go into the package, where it looks for them first
after TRENDSPLIT_LIBRARY.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent

# What the CMake build of the two libraries reads, as an sdist carries it
# below library/.
LIBRARY_FILES = ["CMakeLists.txt", "cmake", "include", "src", "common", "LICENSE", "CHANGELOG.md"]

# The shared libraries the package loads, by their sonames.
LIBRARIES = {"trendsplit": "libtrendsplit.so.1", "trendsplit_companion": "libtrendsplit_companion.so.1"}


def library_root():
    """The folder holding CMakeLists.txt, include/ and src/: the checkout, or
    the sdist's copy."""
    for candidate in (HERE.parent, HERE / "library"):
        if (candidate / "CMakeLists.txt").exists() and (candidate / "include" / "trendsplit.h").exists():
            return candidate
    sys.exit("setup.py: the trendsplit sources (CMakeLists.txt, include/, src/) are neither beside python/ nor in "
             "library/")


def header_version():
    """The version, read from the header by the build's own CMake script."""
    if shutil.which("cmake") is None:
        sys.exit("setup.py: cmake is needed to build the trendsplit libraries (Debian: apt-get install cmake)")
    root = library_root()
    done = subprocess.run(["cmake", f"-DROOT={root}", "-P", str(root / "cmake" / "header_constants.cmake")],
                          capture_output=True, text=True, check=True)
    return done.stdout.strip()


class BuildWithLibraries(build_py):
    """Builds the libraries with CMake into the package being built."""

    def run(self):
        super().run()
        if sys.platform != "linux":
            sys.exit("setup.py: pip builds the package on Linux; elsewhere build with CMake")
        if shutil.which("cmake") is None:
            sys.exit("setup.py: cmake is needed to build the trendsplit libraries (Debian: apt-get install cmake)")
        target = Path(self.build_lib) / "trendsplit"
        target.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryDirectory(prefix="trendsplit-build-") as build:
            configure = [
                "cmake", "-S", str(library_root()), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                "-DTRENDSPLIT_BUILD_TESTS=OFF", "-DTRENDSPLIT_BUILD_EXAMPLES=OFF", "-DTRENDSPLIT_BUILD_TOOL=OFF",
                "-DTRENDSPLIT_BUILD_BENCHMARKS=OFF", "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
                f"-DTRENDSPLIT_PYTHON_CONSTANTS={target / '_constants.py'}",
            ]
            self.announce(" ".join(configure), level=2)
            subprocess.run(configure, check=True)
            subprocess.run(["cmake", "--build", build, "--parallel", str(os.cpu_count() or 1), "--target",
                            *LIBRARIES], check=True)
            for soname in LIBRARIES.values():
                shutil.copyfile(Path(build) / soname, target / soname)


class SdistWithSources(sdist):
    """Puts what the library's build reads into the sdist, below library/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        root = library_root()
        for name in LIBRARY_FILES:
            destination = Path(base_dir) / "library" / name
            if (root / name).is_dir():
                shutil.copytree(root / name, destination, ignore=shutil.ignore_patterns("__pycache__"))
            else:
                destination.parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(root / name, destination)


class BinaryDistribution(Distribution):
    """The package carries compiled libraries: its wheel is platform-tagged."""

    def has_ext_modules(self):
        return True


setup(
    version=header_version(),
    cmdclass={"build_py": BuildWithLibraries, "sdist": SdistWithSources},
    distclass=BinaryDistribution,
)
