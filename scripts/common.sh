# Shared by the quick-start scripts: where things are, and how missing Debian
# packages are installed (as root) or named (otherwise).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# ensure_packages PACKAGE...: installs the Debian packages that are missing
# when run as root; otherwise names them and stops.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing Debian packages: ${missing[*]}"
    # Another package manager on the machine holds a lock: wait for it
    # (up to ten minutes) instead of failing.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    if [ -z "${packages_updated:-}" ]; then
        apt-get "${wait_for_lock[@]}" update -qq
        packages_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

# configure DIR [CMAKE OPTION...]: configures a build tree below build/.
configure() {
    local dir=$1
    shift
    cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=Release "$@" > /dev/null
}

# build DIR [CMAKE BUILD OPTION...]: builds a configured tree; the compiler's
# output goes to build/DIR/build.log and is shown only when the build fails.
build() {
    local dir=$1
    shift
    local log="$root/build/$dir/build.log"
    if ! cmake --build "$root/build/$dir" --parallel "$jobs" "$@" > "$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "Build of build/$dir failed; the whole log is $log" >&2
        exit 1
    fi
}

# can_run_32bit_x86: whether this kernel executes 32-bit x86 programs, which
# the 32-bit Wine needs. Runs a 93-byte static i386 program that only exits.
can_run_32bit_x86() {
    local probe
    probe=$(mktemp)
    printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\135\0\0\0\135\0\0\0\5\0\0\0\0\20\0\0\270\1\0\0\0\61\333\315\200' > "$probe"
    chmod +x "$probe"
    local status=0
    "$probe" 2>/dev/null || status=$?
    rm -f "$probe"
    return "$status"
}

# ensure_i386_packages PACKAGE...: like ensure_packages, for packages of the
# i386 architecture, which must be enabled first.
ensure_i386_packages() {
    if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        packages_updated=
    fi
    ensure_packages "$@"
}

# ensure_clang: Clang with the runtime of its own version (libFuzzer and the
# sanitizers), and llvm's tools.
ensure_clang() {
    ensure_packages cmake make clang llvm
    local major
    major=$(clang --version | sed -n 's/.*clang version \([0-9]*\)\..*/\1/p' | head -n 1)
    ensure_packages "libclang-rt-$major-dev"
}
