#!/usr/bin/env bash
# Sets everything up, builds the programs (no tests, no benchmarks, no Python module), and
# computes the Varkon2D maps of the bundled example matrix (a 64 x 64 image) with the Launcher,
# headless: kernel CIR_R, S 6, R 5, Ep1 4, Ep2 1, two calculators side by side. The maps and
# pictures land in dist/example/ beside the matrix. Standard output is the list of the files
# saved; the set-up, the build (into a log it names) and the progress go to standard error.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# "dist" is the programs and the folder they run from, and nothing else.
"$ROOT/scripts/setup.sh" dist
mkdir -p "$ROOT/dist/example"
cp "$ROOT/data/examples/matrices/image64.txt" "$ROOT/dist/example/"
# The Launcher keeps its "Last_files.txt" in the folder it runs in: its own, not the sources.
cd "$ROOT/dist"
"$ROOT/dist/Launcher" --folder "$ROOT/dist/example" --kernel CIR_R --S 6 --R 5 --DL 1 \
  --ep1 4 --ep2 1 --method 1 --Nth 2 --no-pause
echo "The maps are in $ROOT/dist/example/" >&2
