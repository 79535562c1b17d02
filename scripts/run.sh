#!/usr/bin/env bash
# Builds the modules and drvhost, then installs the sample printer model into
# a fresh spooler state and shows what the driver set has done so far.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 8)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

host=build/release/host/drvhost
state=${DRVHOST_STATE:-build/release/state}
printer="Sample Office 6000"
rm -rf "$state"
echo "== check of samples/SO6000.PDD"
"$host" check samples/SO6000.PDD
echo "== spooler state: $state"
# The modules come from build/release/modules (drvhost's default); the
# installed sample (description, plug-in SO6000.DLL, model INI) from
# build/release/samples.
"$host" --state "$state" printer add "$printer" --description build/release/samples/SO6000.PDD --port LPT1:
echo "== printers"
"$host" --state "$state" printer list
echo "== load: takes the compiled description the driver stored at the install"
"$host" --state "$state" printer load "$printer"
echo "== printer data of $printer"
"$host" --state "$state" printer data "$printer"
