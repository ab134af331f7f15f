#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the product and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
tarn_ensure_packages "${TARN_PACKAGES[@]}"
tarn_build build -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF

cat <<'TEXT'
The foundation is built (build/base/libtarnbase.a, build/client/libtarnrc.a).
The demo will start the reference server tarnserver on a free loopback port, write a settings file
and registry policy into a scratch folder, and run the test console TARNEDU with a command file that
holds a conversation with the ECHO partner and a distribution with a receipt. Those programs are not
built yet.
TEXT
