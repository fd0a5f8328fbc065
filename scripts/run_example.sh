#!/usr/bin/env bash
# Sets everything up, builds, and computes the Varkon2D maps of the bundled example matrix
# (a 64 x 64 image) with the Launcher, headless: kernel CIR_R, S 6, R 5, Ep1 4, Ep2 1, two
# calculators side by side. The maps and pictures land in dist/example/ beside the matrix.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/setup.sh"
mkdir -p "$ROOT/dist/example"
cp "$ROOT/data/examples/matrices/image64.txt" "$ROOT/dist/example/"
# The Launcher keeps its "Last_files.txt" in the folder it runs in: its own, not the sources.
cd "$ROOT/dist"
"$ROOT/dist/Launcher" --folder "$ROOT/dist/example" --kernel CIR_R --S 6 --R 5 --DL 1 \
  --ep1 4 --ep2 1 --method 1 --Nth 2 --no-pause
echo "The maps are in $ROOT/dist/example/"
