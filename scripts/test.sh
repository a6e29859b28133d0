#!/usr/bin/env bash
# Installs what is missing, builds the project three times (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, with ThreadSanitizer) and runs the test suite in each build: the
# whole suite in the first two, the tests that start threads in the third. Last, the Windows
# branch of the file writing is cross-built and its tests run under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

# The window tests need a display; give every run one of its own.
if [ -z "${FOCALITH_XVFB:-}" ]; then
    export FOCALITH_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" bash "$0" "$@"
fi

sanitizer_options="$(pwd)/tests/sanitizers"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=${sanitizer_options}/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=${sanitizer_options}/tsan.supp"

ctest_run() {
    ctest --test-dir "$1" --output-on-failure --timeout 900 --parallel "$(nproc)" "${@:2}"
    bash scripts/skipped.sh "$1"
}

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest_run build

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOCALITH_SANITIZE=address,undefined -DFOCALITH_BUILD_BENCH=OFF
ctest_run build-asan

bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOCALITH_SANITIZE=thread -DFOCALITH_BUILD_BENCH=OFF
ctest_run build-tsan -L threads

# No display for wine: the script takes the virtual one away from it.
bash scripts/windows-tests.sh build-windows
