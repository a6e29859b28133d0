#!/usr/bin/env bash
# StartupTest.sh PROGRAM: started with arguments, the toolkit's own options among them, the
# program opens its window "Focalith" all the same, prints no help, and ends with exit code 0 once
# the window is closed. The test display has no window manager, so Alt+F4 reaches the window
# itself, as the accelerator of "File" > "Exit".
set -euo pipefail
program=$1
out=$(mktemp -d)
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$out"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $1"
    echo "--- stdout"; cat "$out/stdout"
    echo "--- stderr"; cat "$out/stderr"
    exit 1
}

# Under AddressSanitizer: GTK's libraries have no frame pointers, so only the slow unwinder shows
# the frames inside them that the leak suppressions name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

"$program" --help --verbose calibration.avi >"$out/stdout" 2>"$out/stderr" &
pid=$!

# Generous bounds: a sanitizer build starts slowly.
window=""
for _ in $(seq 1200); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Focalith$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled Focalith"

xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+F4

for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program is still running after Alt+F4"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "exit code $status"

if grep -qiE 'usage|--help|--verbose|options' "$out/stdout" "$out/stderr"; then
    fail "the program printed help text"
fi
echo "PASS"
