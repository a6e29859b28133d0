#!/usr/bin/env bash
# LimitFileSize.sh KIB WINESERVER COMMAND...: runs COMMAND, the wine loader with a test program,
# so that no file it writes can grow past KIB KiB. A write beyond that fails (EFBIG) as on a full
# disk, for any user and with no mount. Only the program has the limit: ctest, which writes its
# logs, is this script's parent, and wine's server, which writes the prefix's registry, is
# started first where none runs yet for the prefix (WINEPREFIX, set by the caller).
set -euo pipefail
kib=$1
server=$2
shift 2

# It answers 2 when a server runs already. Its output goes nowhere: a server that outlives the
# program would otherwise hold ctest's pipes open.
"$server" </dev/null >/dev/null 2>&1 || true

# Ignored, the signal leaves the failed write to answer: the program goes on to see it.
trap '' XFSZ
ulimit -f "$kib" # bash counts it in KiB
export FOCALITH_FILE_SIZE_LIMIT=$((kib * 1024))
exec "$@"
