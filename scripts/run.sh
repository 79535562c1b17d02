#!/usr/bin/env bash
# Builds the modules and drvhost, then installs the sample printer model into
# a fresh spooler state and shows what the driver set does so far: the
# installed printer, its stored description, its capabilities and settings
# through the printer interface module, and the graphics module's device.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 8)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"

host=build/release/host/drvhost
# A state of this script's own, made afresh on every run; a DRVHOST_STATE the
# user has set is never used here, so nothing of theirs is touched.
state=build/release/run-state
printer="Sample Office 6000"
if [ -n "${DRVHOST_STATE-}" ]; then
  echo "== DRVHOST_STATE ($DRVHOST_STATE) left alone; this run uses $state"
  unset DRVHOST_STATE
fi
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
echo "== the printer interface: papers and resolutions the driver reports"
"$host" --state "$state" caps "$printer" papernames
"$host" --state "$state" caps "$printer" enumresolutions
echo "== the printer's current settings (copies 21, orientation 22, paper 10)"
"$host" --state "$state" settings "$printer" 10 21 22
echo "== the graphics module's device on A4 landscape"
"$host" --state "$state" device "$printer" --set 22=1 | grep -E '^(paper|printable|driver)'
echo "== the font substitution table (text-substitution.job): Arial printed in Univers"
"$host" --state "$state" printer data "$printer" TTSubstTable --set binary \
  "41007200690061006C0000000000000000000000000000000000000000000000
   0000000000000000000000000000000000000000000000000000000000000000
   55006E0069007600650072007300000000000000000000000000000000000000
   0000000000000000000000000000000000000000000000000000000000000000"
echo "== the sample jobs, printed to build/release/jobs/"
mkdir -p build/release/jobs
for job in samples/jobs/*.job; do
  out=build/release/jobs/$(basename "$job" .job).pxl
  "$host" --state "$state" print "$printer" "$job" -o "$out"
  build/release/tools/pxldump/pxldump --check "$out"
done
echo "== build/release/jobs/one-page.pxl as pxldump reads it"
build/release/tools/pxldump/pxldump build/release/jobs/one-page.pxl
