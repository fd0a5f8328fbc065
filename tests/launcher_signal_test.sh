#!/bin/sh
# Calculators end with the Launcher: a headless batch stopped by SIGTERM ends its calculators
# and exits with 128 + 15, saying what its worker area keeps for --resume; a Launcher killed
# outright leaves none running either.
#   launcher_signal_test.sh LAUNCHER DIST WORK
set -u
LAUNCHER=$1
DIST=$2
WORK=$3
dir="$WORK/launcher_signal"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "launcher_signal_test: $*" >&2; exit 1; }

# Processes whose command line contains $1 (not this script's own).
count() {
  n=0
  for f in /proc/[0-9]*/cmdline; do
    [ -r "$f" ] || continue
    if tr '\0' ' ' <"$f" 2>/dev/null | grep -q -- "$1"; then n=$((n + 1)); fi
  done
  echo "$n"
}

# Waits up to $2 tenths of a second for `count $1` to be $3 (or, with "+", at least $3).
wait_for() {
  i=0
  while [ "$i" -lt "$2" ]; do
    c=$(count "$1")
    if [ "$4" = "+" ] && [ "$c" -ge "$3" ]; then return 0; fi
    if [ "$c" -eq "$3" ]; then return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

launcher_folder() {  # $1 template to copy
  rm -rf "$dir"
  mkdir -p "$dir/data"
  cp -r "$1" "$dir/Varkon_for_copy"
  cp "$LAUNCHER" "$dir/Launcher"
}

# 1. SIGTERM: stand-in calculators that would sleep for a minute.
launcher_folder "$DIST/Varkon_for_copy"
rm -f "$dir/Varkon_for_copy/Varkon"
printf '#!/bin/sh\nexec sleep 61.25\n' >"$dir/Varkon_for_copy/Varkon"
chmod +x "$dir/Varkon_for_copy/Varkon"
matrix 12 "$dir/data/m.txt"
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/Launcher" --folder "$dir/data" --R 1 --S 6 --Nth 2 \
  --no-pause >/dev/null 2>"$dir/stderr.txt" &
pid=$!
wait_for "sleep 61.25" 300 2 + || { kill -9 "$pid"; fail "the stand-in calculators never started"; }
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] || fail "SIGTERM: the Launcher exited with $rc: $(cat "$dir/stderr.txt")"
# What the area keeps is said, and how it is finished.
grep -q "stopped by signal 15; the calculators were ended; the worker area \"$dir/ALL_DATA\" keeps 0 of the 9 positions of \"$dir/data/m.txt\": the same command with --resume finishes it" "$dir/stderr.txt" ||
  fail "SIGTERM: the stop does not say what was kept and --resume: $(cat "$dir/stderr.txt")"
wait_for "sleep 61.25" 50 0 = || fail "SIGTERM: calculators still run after the Launcher ended"

# 2. SIGKILL: real calculators notice that their Launcher is gone.
launcher_folder "$DIST/Varkon_for_copy"
matrix 64 "$dir/data/m.txt"
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/Launcher" --folder "$dir/data" --R 1 --S 1 --Nth 2 \
  --ep1 1 --ep2 1 --no-pause >/dev/null 2>&1 &
pid=$!
wait_for "$dir/ALL_DATA" 600 2 + || { kill -9 "$pid"; fail "the calculators never started"; }
kill -9 "$pid"
wait "$pid" 2>/dev/null
wait_for "$dir/ALL_DATA" 100 0 = || fail "SIGKILL: calculators still run without their Launcher"
rm -rf "$dir"
echo "launcher_signal_test: passed"
