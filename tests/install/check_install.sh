#!/bin/sh
# Installs a build tree into a temporary prefix and builds a consumer against
# it twice, through find_package and through pkg-config, then runs both, the
# installed tool and the installed Python package.
#   check_install.sh BUILD_DIR PYTHON PYTHON_INSTALL_DIR VERSION
# VERSION is the one the build read from the header; every installed piece
# must report it.
set -eu
build_dir=$1
python=$2
python_dir=$3
version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" > /dev/null
library=$(find "$prefix" -name "libtrendsplit.so.$version")
libdir=$(dirname "$library")
for link in libtrendsplit.so libtrendsplit.so.1; do
    [ -L "$libdir/$link" ] || { echo "FAIL: no $link link"; exit 1; }
done
[ -f "$prefix/include/trendsplit.h" ] || { echo "FAIL: no header"; exit 1; }
for file in share/man/man1/trendsplit.1 share/doc/trendsplit/LICENSE share/doc/trendsplit/CHANGELOG.md \
            include/trendsplit_companion.h; do
    [ -f "$prefix/$file" ] || { echo "FAIL: no $file"; exit 1; }
done
[ "$("$prefix/bin/trendsplit" --version)" = "trendsplit $version" ] || { echo "FAIL: trendsplit --version"; exit 1; }

cmake -S "$here" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$work/cmake" > /dev/null
"$work/cmake/consumer"
"$work/cmake/companion_consumer"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion trendsplit)" = "$version" ] || { echo "FAIL: pkg-config version"; exit 1; }
# shellcheck disable=SC2046
cc -o "$work/consumer-pc" "$here/consumer.c" $(pkg-config --cflags --libs trendsplit)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
[ "$(pkg-config --modversion trendsplit-companion)" = "$version" ] || { echo "FAIL: pkg-config companion"; exit 1; }
# shellcheck disable=SC2046
cc -o "$work/companion-pc" "$here/companion_consumer.c" $(pkg-config --cflags --libs trendsplit-companion)
LD_LIBRARY_PATH="$libdir" "$work/companion-pc"

# The installed tool finds the installed library by its run path.
printf 'q,v\n1,1\n2,4\n3,2\n4,8\n5,5\n6,7\n' | "$prefix/bin/trendsplit" --lambda 0 --trend-only - > "$work/out.csv"
[ "$(sed -n 2p "$work/out.csv")" = "1,1,1" ] || { echo "FAIL: installed tool"; cat "$work/out.csv"; exit 1; }
# The installed Python package loads the copy of the library beside it.
found=$(env -u TRENDSPLIT_LIBRARY PYTHONPATH="$prefix/$python_dir" PYTHONDONTWRITEBYTECODE=1 "$python" -c \
    "import trendsplit; print(trendsplit.library_path); assert trendsplit.__version__ == '$version'; assert trendsplit.trend(range(6), 0.0)[5] == 5.0; assert trendsplit.trend(range(8), 0.0, one_sided=True)[7] == 7.0")
[ "$found" = "$prefix/$python_dir/trendsplit/libtrendsplit.so.1" ] || { echo "FAIL: Python found '$found'"; exit 1; }
echo "installed: header, library and links, CMake package, pkg-config file, tool and its manual page, Python package, license and changelog"

# The undo leaves nothing behind, not even the bytecode that importing wrote.
env -u TRENDSPLIT_LIBRARY PYTHONPATH="$prefix/$python_dir" "$python" -c "import trendsplit" > /dev/null
cmake --build "$build_dir" --target uninstall > /dev/null
if [ -e "$prefix" ]; then
    echo "FAIL: the uninstall left these behind:"
    find "$prefix"
    exit 1
fi
echo "uninstalled: nothing left below the prefix"
