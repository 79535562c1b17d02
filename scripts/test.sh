#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test: the
# fuzz targets first (briefly), then every GoogleTest suite through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 8)

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Each fuzz target runs on a fresh copy of its seed corpus, so the committed
# corpus never grows. A crash, leak, timeout or sanitizer report fails the
# run; the input that caused it is left in build/fuzz/ and the log shown.
fuzz() {
  local target=$1 corpus=$2 seconds=$3
  shift 3
  local work=build/fuzz/run-$target
  rm -rf "$work"
  mkdir -p "$work/tmp"
  cp -r "$corpus" "$work/corpus"
  echo "fuzz: $target for ${seconds}s"
  if ! TMPDIR="$PWD/$work/tmp" ASAN_OPTIONS=detect_leaks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build/fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="build/fuzz/$target-" "$@" "$work/corpus" \
      >"$work/log" 2>&1; then
    tail -60 "$work/log"
    echo "fuzz: $target found a fault" >&2
    exit 1
  fi
  tail -1 "$work/log"
}
fuzz pdd_fuzz tests/fuzz/corpus 30 -dict=tests/fuzz/pdd.dict
# The readers of the persisted description images ("BDD_Data", cache file).
fuzz bdd_image_fuzz tests/fuzz/corpus_bdd 15
fuzz pxl_fuzz tests/fuzz/corpus_pxl 15

ctest --preset test -j "$jobs"
