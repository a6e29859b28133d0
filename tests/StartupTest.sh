#!/usr/bin/env bash
# StartupTest.sh PROGRAM: started with arguments, the toolkit's own options among them, the
# program opens its window "Focalith" all the same, prints no help, and ends with exit code 0 once
# the window is closed. The test display has no window manager, so Alt+F4 reaches the window
# itself, as the accelerator of "File" > "Exit".
# Nothing else of the program may open at start-up: a message box (the toolkit's own log messages
# come as modal dialogs, "No image handler ..." among them) would wait for an answer that no one
# gives, so the test fails as soon as one is on the screen, naming it.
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

# The program's visible windows that a user would have to deal with, one line each: the window's
# id, its kind, then its title. Tooltips, menus and the like pass by themselves and are left out;
# so is a window that went away while it was being looked at.
user_windows() {
    local id props kind title
    for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true); do
        props=$(xprop -id "$id" _NET_WM_WINDOW_TYPE _NET_WM_STATE 2>/dev/null) || continue
        case "$props" in
            *TOOLTIP* | *MENU* | *COMBO* | *DND* | *NOTIFICATION*) continue ;;
            *_NET_WM_STATE_MODAL*) kind="modal dialog" ;;
            *_NET_WM_WINDOW_TYPE_DIALOG*) kind="dialog" ;;
            *) kind="window" ;;
        esac
        title=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        echo "$id $kind:$title"
    done
}

# Fails when a window other than the main one (any window not titled "Focalith" while the main
# window is not known yet) is open.
no_other_window() {
    local main=$1 line id rest
    while IFS= read -r line; do
        id=${line%% *}
        rest=${line#* }
        if [ -n "$main" ]; then
            [ "$id" = "$main" ] && continue
        else
            [ "${rest#*:}" = "Focalith" ] && [ "${rest%%:*}" = "window" ] && continue
        fi
        fail "besides its main window the program shows the ${rest%%:*} \"${rest#*:}\""
    done < <(user_windows)
}

# Under AddressSanitizer: GTK's libraries have no frame pointers, so only the slow unwinder shows
# the frames inside them that the leak suppressions name.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

"$program" --help --verbose calibration.avi >"$out/stdout" 2>"$out/stderr" &
pid=$!

# Generous bounds: a sanitizer build starts slowly. Only the pass waits that long: a window that
# should not be there fails the test the moment it shows.
window=""
for _ in $(seq 1200); do
    no_other_window ""
    window=$(xdotool search --onlyvisible --pid "$pid" --name '^Focalith$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window opened"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled Focalith"

no_other_window "$window"
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers alt+F4

for _ in $(seq 1200); do
    kill -0 "$pid" 2>/dev/null || break
    no_other_window "$window"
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
