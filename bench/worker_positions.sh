#!/bin/sh
# Processor time a calculator spends per kernel position: a worker folder with COUNT series of
# 81 cells (values 0..255), Ep1 4, Ep2 1, method 1, one thread, run ROUNDS times; each VARKON
# given (a calculator executable; default the one in dist/) is run in turn within every round,
# so two builds are compared side by side on a noisy machine. Also prints the start-up: a
# folder with one series of 5 cells and 1 epoch, whose time is almost all loading.
#   bench/worker_positions.sh [--count N] [--rounds R] [VARKON ...]
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
count=16
rounds=3
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count="$2"; shift 2 ;;
    --rounds) rounds="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- "$ROOT/dist/Varkon_for_copy/Varkon"
template="$ROOT/dist/Varkon_for_copy"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# make_folder DIR SERIES CELLS EP1 EP2
make_folder() {
  mkdir -p "$1/DATA" "$1/DATA_RESULT" "$1/Results"
  ln -s "$template/MNIST_10" "$1/MNIST_10"
  ln -s "$template/T_pattern" "$1/T_pattern"
  printf '%s\n%s\nAUTO=YES\nMETHOD=1\nN=19625\nPath=\n' "$4" "$5" >"$1/Init.txt"
  awk -v files="$2" -v cells="$3" -v dir="$1/DATA" 'BEGIN {
    x = 12345
    for (f = 1; f <= files; ++f) {
      name = sprintf("%s/series_%03d.txt", dir, f)
      for (c = 1; c <= cells; ++c) { x = (x * 1103515245 + 12345) % 2147483648; print int(x / 8388608) > name }
      close(name)
    }
  }'
}

# run_folder VARKON DIR: prints "user+system seconds" and "peak KB"
run_folder() {
  rm -rf "$2/DATA_RESULT"/* "$2/Results"/*
  cp "$1" "$2/Varkon"
  env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -f '%U %S %M' -o "$2/time.txt" \
    "$2/Varkon" --threads 1 --no-pause >/dev/null 2>&1
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$2/time.txt"
}

make_folder "$work/positions" "$count" 81 4 1
make_folder "$work/startup" 1 5 1 1
echo "per position: $count series of 81 cells, Ep1 4, Ep2 1, method 1, --threads 1"
round=1
while [ "$round" -le "$rounds" ]; do
  for varkon in "$@"; do
    positions="$(run_folder "$varkon" "$work/positions")"
    startup="$(run_folder "$varkon" "$work/startup")"
    echo "$positions $startup" | awk -v n="$count" -v v="$varkon" -v r="$round" '{
      printf "round %d  %-50s  %.4f processor-s a position  start-up (with one 5-cell series) %.3f s  peak %.1f MB\n",
             r, v, $1 / n, $3, $2 / 1024 }'
  done
  round=$((round + 1))
done
