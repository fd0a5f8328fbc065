#!/bin/sh
# Processor time a calculator spends per kernel position: a worker folder with COUNT series of
# 81 cells (values 0..255), Ep1 4, Ep2 1, method 1, one thread, run ROUNDS times; each VARKON
# given (a calculator executable; default the one in dist/) is run in turn within every round,
# so two builds are compared side by side on a noisy machine. A calculator that computes series
# side by side is run with --lanes 1 (one series at a time), 4 and 8. Also prints the start-up: a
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

# run_folder VARKON DIR [OPTION...]: prints "user+system seconds" and "peak KB"
run_folder() {
  varkon="$1"
  dir="$2"
  shift 2
  rm -rf "$dir/DATA_RESULT"/* "$dir/Results"/*
  cp "$varkon" "$dir/Varkon"
  env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" \
    "$dir/Varkon" --threads 1 --no-pause "$@" >/dev/null 2>&1
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$dir/time.txt"
}

# The lane counts a calculator offers ("-" for one that has no --lanes).
lane_counts() {
  if "$1" --help 2>/dev/null | grep -q -- '--lanes'; then echo "1 4 8"; else echo "-"; fi
}

make_folder "$work/positions" "$count" 81 4 1
make_folder "$work/startup" 1 5 1 1
if grep -q avx512f /proc/cpuinfo; then width="AVX-512"; else width="AVX2 or less"; fi
echo "per position: $count series of 81 cells, Ep1 4, Ep2 1, method 1, --threads 1 ($width)"
round=1
while [ "$round" -le "$rounds" ]; do
  for varkon in "$@"; do
    for lanes in $(lane_counts "$varkon"); do
      option=""
      [ "$lanes" = "-" ] || option="--lanes $lanes"
      # shellcheck disable=SC2086 # the option is one word or two, never a path
      positions="$(run_folder "$varkon" "$work/positions" $option)"
      # shellcheck disable=SC2086
      startup="$(run_folder "$varkon" "$work/startup" $option)"
      echo "$positions $startup" | awk -v n="$count" -v v="$varkon" -v r="$round" -v k="$lanes" '{
        printf "round %d  %-40s  K=%s  %.4f processor-s a position  start-up %.3f s  peak %.1f MB\n",
               r, v, k, $1 / n, $3, $2 / 1024 }'
    done
  done
  round=$((round + 1))
done
