#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds everything, and runs every test: once plainly, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (with the fault soak for 60 s), and once under
# ThreadSanitizer (the soak shorter there: every access is checked, so each second does less).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
tarn_ensure_packages "${TARN_PACKAGES[@]}"

echo "== plain build and tests"
tarn_build build
ctest --test-dir build --output-on-failure -j2

echo "== clang: the lock annotations checked (-Wthread-safety -Werror)"
CC=clang CXX=clang++ tarn_build build-clang -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
tarn_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=address,undefined -DTARN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 TARN_SOAK_SECONDS=60 \
  ctest --test-dir build-asan --output-on-failure -j2

echo "== ThreadSanitizer (every test; suppressions in tests/support/tsan_suppressions.cpp)"
tarn_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DTARN_SANITIZE=thread -DTARN_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 TARN_SOAK_SECONDS=20 ctest --test-dir build-tsan --output-on-failure -j2

echo "== fuzz targets: replay the kept inputs"
scripts/fuzz.sh --replay

echo "== all tests passed"
