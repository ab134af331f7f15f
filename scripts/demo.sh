#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds and installs the product into build-demo/install, and runs the
# demo in a scratch folder (never the user's real settings or registry hives).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
tarn_ensure_packages "${TARN_PACKAGES[@]}"
tarn_build build-demo -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF
cmake --install build-demo --prefix "$PWD/build-demo/install" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "== iniforge: converting the sample CNF files (config/examples/cnf) into tarncl.ini"
build-demo/install/bin/iniforge config/examples/cnf "$scratch"
cat "$scratch/tarncl.ini"
echo
echo "== The test console TARNEDU and the reference server join this demo as they are built."
