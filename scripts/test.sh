#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UBSan and runs every test: the
# fuzz targets first (briefly), then every GoogleTest suite through ctest.
#
# DRV_FUZZ_SECONDS=N runs each fuzz target for at most N seconds; 0 skips the
# fuzz build and runs. Unset (as in CI), each target runs for its own time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 8)

fuzz_cap=${DRV_FUZZ_SECONDS-}
if [ -n "$fuzz_cap" ] && ! [[ "$fuzz_cap" =~ ^[0-9]+$ ]]; then
  echo "test: DRV_FUZZ_SECONDS must be a whole number of seconds, not '$fuzz_cap'" >&2
  exit 2
fi

cmake --preset test >/dev/null
cmake --build --preset test -j "$jobs"
if [ "$fuzz_cap" != 0 ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs"
fi

# Each fuzz target runs on a fresh copy of its seed corpus, so the committed
# corpus never grows. A crash, leak, timeout or sanitizer report fails the
# run; the input that caused it is left in build/fuzz/ and the log shown.
fuzz() {
  local target=$1 corpus=$2 seconds=$3
  shift 3
  if [ -n "$fuzz_cap" ] && [ "$fuzz_cap" -lt "$seconds" ]; then seconds=$fuzz_cap; fi
  if [ "$seconds" -eq 0 ]; then
    echo "fuzz: $target skipped (DRV_FUZZ_SECONDS=0)"
    return
  fi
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
# The seeds hold real files and lines around the reader's 1,024-byte line
# buffer and 2,048-byte read-ahead; -max_len lets inputs grow past both.
fuzz pdd_fuzz tests/fuzz/corpus 30 -dict=tests/fuzz/pdd.dict -max_len=12288
# The readers of the persisted description images ("BDD_Data", cache file);
# the seeds include the sample model's real images (about 9 and 10 KB).
fuzz bdd_image_fuzz tests/fuzz/corpus_bdd 15 -max_len=16384
fuzz pxl_fuzz tests/fuzz/corpus_pxl 15
# TrueType font files through the soft-font download and the watermark font;
# the sort files of a reordered job loaded, sorted and played back. The seeds
# come from build/fuzz/tests/fuzz/fuzz_seeds.
fuzz truetype_fuzz tests/fuzz/corpus_truetype 15 -dict=tests/fuzz/truetype.dict -max_len=8192
fuzz sortfile_fuzz tests/fuzz/corpus_sortfile 15 -max_len=16384

ctest --preset test -j "$jobs"
