#!/usr/bin/env bash
# windows-tests.sh [DIR]: cross-builds the Windows branch of the file writing with its test
# program (tests/windows) into DIR, build-windows by default, and runs it under wine with ctest.
# As root it mounts a 64 KiB tmpfs for the full-disk rows; without root, or where root may not
# mount (a container), those rows skip.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath -m "${1:-build-windows}")

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
# What cmake/MingwW64.cmake gives every program that ctest starts, so that this script's own wine
# calls meet the same prefix and server.
export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

cmake -S tests/windows -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$(pwd)/cmake/MingwW64.cmake" \
    -DFOCALITH_WINE="$wine" -DFOCALITH_WINESERVER="$wineserver" \
    -DFOCALITH_WINEPREFIX="$WINEPREFIX"
cmake --build "$dir" --parallel "$(nproc)"

disk="$dir/full-disk"
mounted=
server=
cleanup() {
    # wine's own services outlive the tests; none may be left running.
    [ -z "$server" ] || "$wineserver" -k 2>/dev/null || true
    [ -z "$server" ] || "$wineserver" -w 2>/dev/null || true
    [ -z "$mounted" ] || umount "$disk" || true
}
trap cleanup EXIT

unset FOCALITH_FULL_DISK
if [ "$(id -u)" -ne 0 ]; then
    echo "windows-tests.sh: not root, so no small tmpfs can be mounted: the full-disk rows skip"
else
    mkdir -p "$disk"
    mountpoint -q "$disk" && umount "$disk"
    # Root in a container may not mount (no CAP_SYS_ADMIN, or a seccomp filter): the rows that
    # need the disk skip there, and everything else still runs.
    if refusal=$(mount -t tmpfs -o size=64k,mode=0755 focalith-full-disk "$disk" 2>&1); then
        mounted=1
        # Its wine path: the drive Z: is the Unix root.
        export FOCALITH_FULL_DISK="Z:${disk//\//\\}"
    else
        echo "windows-tests.sh: the small tmpfs could not be mounted (${refusal%%$'\n'*}):" \
            "the full-disk rows skip"
    fi
fi

# A server that stays until the end, and wine's own services started by wineboot (which also
# creates the prefix) with their output away from ctest's: they outlive each test program and
# would hold its pipes open, so that ctest waited for them.
server=1
mkdir -p "$WINEPREFIX"
"$wineserver" -p
"$wine" wineboot --init >"$dir/wineboot.log" 2>&1 </dev/null
ctest --test-dir "$dir" --output-on-failure --timeout 120
bash scripts/skipped.sh "$dir"
