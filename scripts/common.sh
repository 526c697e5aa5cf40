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
    if [ -z "${packages_updated:-}" ]; then
        apt-get update -qq
        packages_updated=1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# configure DIR [CMAKE OPTION...]: configures a build tree below build/.
configure() {
    local dir=$1
    shift
    cmake -S "$root" -B "$root/build/$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
}

build() {
    cmake --build "$root/build/$1" --parallel "$jobs" -- --no-print-directory
}
