#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Does nothing when they
# are all there, so it is safe to run before every build.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libopencv-dev libwxgtk3.2-dev zlib1g-dev
    libgtest-dev
    # window tests: a virtual display, a way to find windows on it, and a comma-decimal locale
    xvfb xauth xdotool x11-utils locales-all
    # window tests: GTK's headers, to read what the toolkit leaves to GTK (dialog parents, the
    # About box)
    libgtk-3-dev
    # GStreamer's common plugins, which every desktop Debian has: with them OpenCV's GStreamer
    # back end reads further into a file that FFmpeg refused and starts threads of its own, so
    # the tests run here as they run on a user's machine
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    # the Windows branch of the file writing: cross-built (GoogleTest from its sources, built with
    # the same compilers) and run under wine64, which brings the server and wine's own DLLs
    g++-mingw-w64-x86-64 googletest wine64
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    "${missing[@]}"
