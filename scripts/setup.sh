#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (when run as root and
# something is missing). Safe to run again.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev libgmock-dev)
# Google Benchmark, for bench/ (built when found; the tests never need it).
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -d /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux ] || need+=(libclang-rt-14-dev)
# The free faces that stand in for Arial, Times New Roman and Courier New.
[ -d /usr/share/fonts/truetype/liberation ] || need+=(fonts-liberation)
# A TrueType family of its own name, for the text samples and the text benchmark.
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need+=(fonts-dejavu-core)
# FreeType renders the glyph server stand-in's bitmaps and the engine stand-in's fonts.
[ -f /usr/include/freetype2/ft2build.h ] || need+=(libfreetype-dev)
# Ghostscript writes the outside PCL XL streams the reader is tested on.
command -v gs >/dev/null || need+=(ghostscript)
# The free fonts the resident fonts' metrics are generated from (tools/pfmgen).
[ -d /usr/share/fonts/type1/urw-base35 ] || need+=(fonts-urw-base35)

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}" >/dev/null
  else
    echo "setup: missing packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
fi
