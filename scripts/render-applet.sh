#!/usr/bin/env bash
# Renders the settings applet's window offscreen into PNG files, one per page, to look at it without
# a display:
#
#   scripts/render-applet.sh [OUTDIR] [BUILDDIR]
#
# OUTDIR defaults to applet-render, BUILDDIR to build (configured if it is not yet).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-applet-render}
tree=${2:-build}
[ -f "$tree/build.ninja" ] || cmake -S . -B "$tree" -G Ninja -DTARN_WERROR=ON >/dev/null
ninja -C "$tree" -j2 appletview_tests >/dev/null
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen TARN_RENDER_DIR="$(cd "$out" && pwd)" \
  "$tree/tests/appletview_tests" --gtest_filter='RenderTest.*' >/dev/null
ls "$out"/applet-*.png
