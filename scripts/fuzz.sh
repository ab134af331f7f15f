#!/usr/bin/env bash
# The libFuzzer targets (fuzz/), built with clang in build-fuzz with every library instrumented and
# AddressSanitizer + UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]  runs each target (default: all) for SECONDS (default 600)
#                                          and merges what it found into fuzz/corpus/<target>/,
#                                          minimised; fails when a target found a fault (the input
#                                          is kept in build-fuzz/artifacts/).
#   scripts/fuzz.sh --replay               runs every target once over its kept inputs; fails on
#                                          any crash.
set -euo pipefail
cd "$(dirname "$0")/.."

build_fuzzers() {
  # The fuzz tree needs clang with its libFuzzer runtime (scripts/packages.sh installs both).
  command -v clang++ >/dev/null || { echo "clang++ is missing: apt-get install clang libclang-rt-14-dev" >&2; return 1; }
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTARN_WERROR=ON -DTARN_BUILD_FUZZ=ON \
    -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz --target fuzzers
}

all_targets() {
  local source
  for source in fuzz/*_fuzz.cpp; do basename "$source" _fuzz.cpp; done
}

replay() {
  local name
  for name in $(all_targets); do
    echo "== replay $name"
    local log="build-fuzz/work/$name.replay.log" status=0
    mkdir -p build-fuzz/work
    "build-fuzz/fuzz/${name}_fuzz" -runs=0 "fuzz/corpus/$name" >"$log" 2>&1 || status=$?
    grep -E 'INITED|ERROR|SUMMARY' "$log" || true
    [ "$status" -eq 0 ] || { echo "replay of $name failed (exit $status); see $log" >&2; return 1; }
  done
}

# Fuzzes one target into a work folder seeded by the kept corpus, then keeps a minimal set of
# inputs that reaches every edge of both (edges only, not hit counts, so the kept set stays small).
fuzz_one() {
  local name=$1 seconds=$2
  local target="build-fuzz/fuzz/${name}_fuzz" work="build-fuzz/work/$name" merged="build-fuzz/work/$name.merged"
  rm -rf "$work" "$merged"
  mkdir -p "$work" "$merged" build-fuzz/artifacts "fuzz/corpus/$name"
  echo "== fuzz $name for ${seconds}s"
  local status=0
  "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$name-" "$work" "fuzz/corpus/$name" 2>"build-fuzz/work/$name.log" || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "build-fuzz/work/$name.log" || true
  grep -E 'ERROR|SUMMARY|Test unit written' "build-fuzz/work/$name.log" || true
  "$target" -merge=1 -use_counters=0 "$merged" "fuzz/corpus/$name" "$work" 2>/dev/null
  rm -rf "fuzz/corpus/$name"
  mv "$merged" "fuzz/corpus/$name"
  echo "   kept $(ls "fuzz/corpus/$name" | wc -l) inputs"
  return "$status"
}

build_fuzzers
if [ "${1:-}" = "--replay" ]; then
  replay
  exit
fi
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(all_targets)
failed=()
for name in "${targets[@]}"; do
  fuzz_one "$name" "$seconds" || failed+=("$name")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "faults found by: ${failed[*]} (inputs in build-fuzz/artifacts/)" >&2
  exit 1
fi
