#!/bin/sh
# The bundled 64 x 64 example (144 positions, CIR_R S 6 R 5, Ep1 4, Ep2 1) through the local
# pool and through the one-node Slurm of scripts/slurm_local.sh, one after the other, each with
# as many workers as processors; prints both wall times and their ratio.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/slurm_local.sh" start >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
n="$(nproc)"
for executor in local slurm; do
  mkdir -p "$work/$executor/data"
  cp -r "$ROOT/dist/Varkon_for_copy" "$work/$executor/Varkon_for_copy"
  cp "$ROOT/dist/Launcher" "$work/$executor/Launcher"
  cp "$ROOT/data/examples/matrices/image64.txt" "$work/$executor/data/"
  start=$(date +%s.%N)
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/$executor/Launcher" --folder "$work/$executor/data" \
    --kernel CIR_R --S 6 --R 5 --DL 1 --ep1 4 --ep2 1 --method 1 --Nth "$n" --no-pause \
    --executor "$executor" >/dev/null 2>"$work/$executor.err"
  end=$(date +%s.%N)
  awk -v e="$executor" -v a="$start" -v b="$end" 'BEGIN { printf "%s %.2f s\n", e, b - a }'
  tail -1 "$work/$executor.err"
done
