#!/usr/bin/env bash
# Renders the settings applet's window offscreen into PNG files, one per page, to look at it without
# a display:
#
#   scripts/render-applet.sh [OUTDIR] [BUILDDIR]
#
# OUTDIR defaults to applet-render, BUILDDIR to build (configured with Ninja if it is not yet; a tree
# made with any other generator is built with what made it).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-applet-render}
tree=${2:-build}
[ -f "$tree/CMakeCache.txt" ] || cmake -S . -B "$tree" -G Ninja -DTARN_WERROR=ON >/dev/null
cmake --build "$tree" --target appletview_tests --parallel 2 >/dev/null
# A multi-configuration generator puts the program in a folder per configuration: take the newest.
program=$({ ls -t "$tree"/tests/appletview_tests "$tree"/tests/*/appletview_tests 2>/dev/null || true; } | head -n 1)
[ -n "$program" ] || { echo "render-applet.sh: no appletview_tests in $tree/tests" >&2; exit 1; }
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen TARN_RENDER_DIR="$(cd "$out" && pwd)" \
  "$program" --gtest_filter='RenderTest.*' >/dev/null
ls "$out"/applet-*.png
