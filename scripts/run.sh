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
rm -rf "$state"
echo "== spooler state: $state"
"$host" --state "$state" printer add "Sample Office 6000" --description samples/SAMPLE.PDD --port LPT1:
"$host" --state "$state" printer list
"$host" --state "$state" printer data "Sample Office 6000"
