#!/usr/bin/env bash
# skipped.sh DIR: after ctest has run in the build folder DIR, names every test that skipped with
# the reason it gave. ctest itself only marks them "Skipped" and keeps their output in its log.
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
# GoogleTest writes "FILE:LINE: Skipped", the reason, then "[  SKIPPED ] NAME (N ms)".
awk -v dir="$(basename "$1")" '
    /: Skipped$/ { skipping = 1; reason = ""; next }
    skipping && /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
        name = $0
        sub(/^\[  SKIPPED \] /, "", name)
        sub(/ \([0-9]+ ms\)$/, "", name)
        printf "%s: skipped %s: %s\n", dir, name, reason == "" ? "(no reason given)" : reason
        skipping = 0
        next
    }
    skipping { reason = reason == "" ? $0 : reason " " $0 }
' "$log"
