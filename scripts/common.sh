# Shared by scripts/test and scripts/run: install what is missing, then build.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Build jobs: every core, or JOBS when it is set (JOBS=4 scripts/run).
jobs=${JOBS:-$(nproc 2>/dev/null || echo 4)}

# install_packages [LIST...]: the packages of scripts/packages.txt and of any
# further lists given, those that are missing.
install_packages() {
    local wanted list missing=()
    for list in "$top/scripts/packages.txt" "$@"; do
        while read -r wanted; do
            case "$wanted" in ''|\#*) continue ;; esac
            dpkg-query -W -f='${Status}' "$wanted" 2>/dev/null | grep -q 'install ok installed' || missing+=("$wanted")
        done < "$list"
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# build DIR [cmake options...]
build() {
    local dir=$1
    shift
    cmake -S "$top" -B "$dir" "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}
