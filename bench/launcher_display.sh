#!/bin/sh
# The processor time per position of a headless batch (`Launcher --folder`) typed in a desktop's
# terminal, with DISPLAY naming an X server (Xvfb, started by scripts/with_xvfb.sh), and without
# a display, ROUNDS times each, in turn: the bundled 64 x 64 example at S 6, R 5 (144
# positions), Ep1 4, Ep2 1, method 1, Nth 2, --no-pause. Prints the calculators' processor time
# per position, the wall time and the calculator windows seen on the display during the run.
#   bench/launcher_display.sh [--rounds R] [DIST]
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
rounds=2
if [ "${1:-}" = "--rounds" ]; then
  rounds="$2"
  shift 2
fi
dist="${1:-$ROOT/dist}"
if [ -z "${DISPLAY:-}" ] || [ "${VARKON_BENCH_ON_XVFB:-}" != 1 ]; then
  VARKON_BENCH_ON_XVFB=1 exec "$ROOT/scripts/with_xvfb.sh" sh "$0" --rounds "$rounds" "$dist"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A Launcher of its own, so that the runs touch nobody's worker area or template.
mkdir -p "$work/launcher/Varkon_for_copy" "$work/data"
cp "$dist/Launcher" "$work/launcher/Launcher"
for entry in "$dist/Varkon_for_copy"/*; do
  case "$(basename "$entry")" in
    MNIST_10) ln -s "$(cd "$entry" && pwd)" "$work/launcher/Varkon_for_copy/MNIST_10" ;;
    *) cp -r "$entry" "$work/launcher/Varkon_for_copy/" ;;
  esac
done
cp "$ROOT/data/examples/matrices/image64.txt" "$work/data/image64.txt"

# run LABEL [env options]: one batch; prints its figures.
run() {
  label="$1"
  shift
  rm -f "$work/data"/image64_*
  env "$@" "$work/launcher/Launcher" --folder "$work/data" --R 5 --S 6 --Nth 2 --ep1 4 --ep2 1 \
    --method 1 --no-pause >/dev/null 2>"$work/run.err" &
  batch=$!
  windows=0
  while kill -0 "$batch" 2>/dev/null; do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Varkon calculator'; then
      windows=$((windows + 1))
    fi
    sleep 0.2
  done
  wait "$batch" || { cat "$work/run.err" >&2; exit 1; }
  # "image64.txt: 144 positions in 6.17 s (...): ... (the calculators' processor time 10.60 s)"
  sed -n 's/^image64\.txt: \([0-9]*\) positions in \([0-9.]*\) s .*processor time \([0-9.]*\) s).*/\1 \2 \3/p' \
    "$work/run.err" | awk -v label="$label" -v seen="$windows" '{
      printf "%-18s %.4f processor-s a position (%d positions, %.2f s), wall %.2f s, calculator windows seen in %d looks\n",
             label, $3 / $1, $1, $3, $2, seen }'
}

echo "Launcher --folder on the 64 x 64 example: S 6, R 5, Ep1 4, Ep2 1, method 1, Nth 2, --no-pause"
round=1
while [ "$round" -le "$rounds" ]; do
  run "DISPLAY=$DISPLAY" DISPLAY="$DISPLAY"
  run "no display" -u DISPLAY -u WAYLAND_DISPLAY
  round=$((round + 1))
done
