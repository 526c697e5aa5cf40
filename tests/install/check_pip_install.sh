#!/bin/sh
# The Python package installed the way Python users install it, into virtual
# environments that see the system's numpy, pandas and pytest, with no index:
#   pip      pip install of the python/ folder;
#   sdist    python -m build of a wheel and an sdist, then pip install of the sdist.
# Each installed copy must load its own library from a folder outside the
# project, pass the package's tests and match the CMake build bit for bit.
#   check_pip_install.sh pip|sdist PROJECT BUILD_DIR PYTHON
set -eu
mode=$1
project=$2
build_dir=$3
python=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" -m venv --system-site-packages "$work/venv"
venv_python="$work/venv/bin/python"
# The build writes build/ and *.egg-info below python/; a copy keeps the
# checkout as it is. The copy stands in a folder whose name has a comma and a
# space, which reach the compiler and the linker as parts of paths.
cp -r "$project/python" "$work/source"
rm -rf "$work/source/build" "$work/source"/*.egg-info "$work/source/trendsplit/_constants.py"
copy="$work/a,b c/project"
mkdir -p "$copy" && cp -r "$project/CMakeLists.txt" "$project/cmake" "$project/include" "$project/src" "$project/common" \
    "$project/LICENSE" "$project/CHANGELOG.md" "$copy/"
mv "$work/source" "$copy/python"

if [ "$mode" = pip ]; then
    "$venv_python" -m pip install -q --no-build-isolation --no-index "$copy/python"
else
    "$python" -m build --no-isolation --outdir "$work/dist" "$copy/python" > "$work/build.log" 2>&1 ||
        { cat "$work/build.log"; exit 1; }
    wheel=$(ls "$work/dist"/*.whl)
    sdist=$(ls "$work/dist"/*.tar.gz)
    case "$wheel" in
        *-py3-none-any.whl) echo "FAIL: the wheel is not platform-tagged: $wheel"; exit 1 ;;
    esac
    "$python" -m zipfile -l "$wheel" | grep -q 'trendsplit/libtrendsplit.so.1' ||
        { echo "FAIL: the wheel holds no library"; exit 1; }
    tar -tzf "$sdist" | grep -q 'library/src/core/trendsplit.cpp' || { echo "FAIL: the sdist holds no sources"; exit 1; }
    echo "built $(basename "$wheel") and $(basename "$sdist")"
    "$venv_python" -m pip install -q --no-build-isolation --no-index "$sdist"
fi

cd "$work"
site=$(env -u TRENDSPLIT_LIBRARY "$venv_python" -c 'import os, trendsplit; print(os.path.dirname(trendsplit.__file__))')
found=$(env -u TRENDSPLIT_LIBRARY "$venv_python" -c 'import trendsplit; print(trendsplit.library_path, trendsplit.__version__)')
case "$found" in
    "$site/libtrendsplit.so.1 "*) ;;
    *) echo "FAIL: the installed package loaded '$found', not its own library in $site"; exit 1 ;;
esac
echo "installed: $found"
ls "$site"
# The project's settings and python/conftest.py would import the source
# tree; the tests' own conftest.py is kept.
env -u TRENDSPLIT_LIBRARY PYTHONDONTWRITEBYTECODE=1 TRENDSPLIT_DATA_DIR="$project/data" \
    "$venv_python" -m pytest -q -rs -c /dev/null --confcutdir "$project/python/tests" -p no:cacheprovider \
    "$project/python/tests"
env -u TRENDSPLIT_LIBRARY "$venv_python" "$project/tests/install/compare_with_build.py" \
    "$build_dir/libtrendsplit.so.1" "$build_dir/libtrendsplit_companion.so.1" "$project/data"
