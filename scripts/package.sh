#!/usr/bin/env bash
# Builds the Debian packages libtarncl32-1, libtarncl32-dev, tarn-tools, tarn-applet and
# python3-tarncl (CPack, see packaging/CMakeLists.txt) in a build tree of their own: the /usr prefix,
# optimised (-O2) with debug information that the packages then strip, no tests or benchmarks.
# Prints the packages' paths.
#
#   scripts/package.sh [DIR]     build tree DIR (default build-package); packages in DIR/packages
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$repo/build-package}")
cd "$repo"
source scripts/packages.sh
tarn_ensure_packages "${TARN_PACKAGES[@]}"

tarn_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF
rm -rf "$dir/packages"
(cd "$dir" && cpack >/dev/null)
ls "$dir/packages/"*.deb
