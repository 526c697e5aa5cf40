"""Builds the Python package with the trendsplit libraries inside it.

The shared library and its companion (one-sided trend, tables) are compiled from the
project's own sources (src/ and include/ beside this folder in a checkout,
library/ inside an sdist) with the flags of the CMake build: strict binary64
(no fused multiply-add), hidden visibility and one export each. They go into
the package, where it looks for them first after TRENDSPLIT_LIBRARY.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent

# The library's sources as an sdist carries them, below library/.
LIBRARY_FILES = [
    "include/trendsplit.h",
    "include/trendsplit_companion.h",
    "src/trendsplit.cpp",
    "src/one_sided.cpp",
    "src/columns.cpp",
    "src/penalty_system.hpp",
    "src/huge_pages.hpp",
    "src/exports.map",
    "src/companion_exports.map",
    "LICENSE",
]

# (shared library, sources, export list, libraries it uses): what the
# package loads; the companion uses the library beside it.
LIBRARIES = [
    ("libtrendsplit.so.1", ["src/trendsplit.cpp"], "src/exports.map", []),
    ("libtrendsplit_companion.so.1", ["src/one_sided.cpp", "src/columns.cpp"], "src/companion_exports.map",
     ["libtrendsplit.so.1"]),
]

STRICT_FLAGS = ["-ffp-contract=off", "-fno-exceptions", "-fno-rtti"]


def library_root():
    """The folder holding include/ and src/: the checkout, or the sdist's copy."""
    for candidate in (HERE.parent, HERE / "library"):
        if (candidate / "include" / "trendsplit.h").exists() and (candidate / "src" / "trendsplit.cpp").exists():
            return candidate
    sys.exit("setup.py: the trendsplit sources (include/ and src/) are neither beside python/ nor in library/")


def header_version():
    text = (library_root() / "include" / "trendsplit.h").read_text()
    return re.search(r'#define TRENDSPLIT_VERSION_STRING "([^"]+)"', text).group(1)


class BuildWithLibraries(build_py):
    """Compiles the libraries into the package being built."""

    def run(self):
        super().run()
        root = library_root()
        target = Path(self.build_lib) / "trendsplit"
        target.mkdir(parents=True, exist_ok=True)
        compiler = shlex.split(os.environ.get("CXX", "c++"))
        for name, sources, exports, uses in LIBRARIES:
            command = compiler + [
                "-std=c++17", "-O3", "-fPIC", "-shared", *STRICT_FLAGS,
                "-fvisibility=hidden", "-fvisibility-inlines-hidden", "-DTRENDSPLIT_BUILDING_LIBRARY",
                f"-I{root / 'include'}", f"-I{root / 'src'}", *(str(root / source) for source in sources),
                *(str(target / used) for used in uses), "-Wl,-rpath,$ORIGIN",
                f"-Wl,--version-script={root / exports}", f"-Wl,-soname,{name}", "-Wl,--as-needed",
                "-o", str(target / name),
            ]
            if sys.platform == "darwin":
                sys.exit("setup.py: building on macOS is not supported yet; build with CMake instead")
            self.announce(" ".join(command), level=2)
            subprocess.run(command, check=True)
        (target / "_version.py").write_text(
            f'# Written by the build from include/trendsplit.h.\nversion = "{header_version()}"\n'
        )


class SdistWithSources(sdist):
    """Puts the library's sources into the sdist, below library/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        root = library_root()
        for name in LIBRARY_FILES:
            destination = Path(base_dir) / "library" / name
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
