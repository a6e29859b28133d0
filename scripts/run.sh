#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DFOCALITH_BUILD_TESTS=OFF
if [ ! -x build/focalith ]; then
    echo "focalith: the window is not built yet; only the engines exist so far." >&2
    exit 1
fi
exec build/focalith
