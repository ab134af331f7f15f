#!/usr/bin/env bash
# Sets up a fresh Debian machine with only what the demo needs (no test, benchmark or applet
# packages, no recommended extras), builds only the programs it runs, then runs the demo in a
# scratch folder (never the user's real settings or registry hives): iniforge converts the sample
# CNF files, and the test console TARNEDU holds a conversation with ECHO, a csqrsp, and a
# distribution sent, received and released with a receipt, against the reference server on a free
# loopback port.
#
#   scripts/demo.sh                 the transcript of the demo command file
#   scripts/demo.sh --interactive   the same set-up, leaving you at the TARNEDU prompt
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
tarn_ensure_packages --no-install-recommends "${TARN_DEMO_PACKAGES[@]}"
tarn_configure build-demo -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF -DTARN_BUILD_APPLET=OFF \
  -DTARN_BUILD_DOCS=OFF
cmake --build build-demo --target TARNEDU tarnserver iniforge

if [ "${1:-}" = "--interactive" ]; then
  exec bash scripts/demo-console.sh --interactive build-demo
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
echo "== iniforge: the sample CNF files (config/examples/cnf) converted into tarncl.ini"
build-demo/convert/iniforge config/examples/cnf "$scratch"
sed -n '1,12p' "$scratch/tarncl.ini"
echo "   ..."
echo
bash scripts/demo-console.sh build-demo
