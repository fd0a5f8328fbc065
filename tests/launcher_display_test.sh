#!/bin/sh
# A headless batch typed in a desktop's terminal: with DISPLAY naming an X server, `Launcher
# --folder` opens no window, neither its own nor a calculator's (its workers run headless), and
# saves the maps a batch without a display saves. Run on an X server of its own:
#   scripts/with_xvfb.sh sh launcher_display_test.sh LAUNCHER DIST WORK
set -u
LAUNCHER=$1
DIST=$2
WORK=$3
dir="$WORK/launcher_display"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "launcher_display_test: $*" >&2; exit 1; }

[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run it through scripts/with_xvfb.sh"
command -v xwininfo >/dev/null || fail "xwininfo is missing (the package x11-utils)"

# The windows of the programs on the display, one title a line.
windows() {
  xwininfo -root -tree 2>/dev/null | grep -o '"\(Varkon calculator\|Launcher\)[^"]*"' || true
}

rm -rf "$dir"
launcher_copy "$dir/launcher"
mkdir -p "$dir/with" "$dir/without"
matrix 12 "$dir/with/m.txt"
cp "$dir/with/m.txt" "$dir/without/m.txt"

# The look-out sees a calculator's window when there is one: a calculator folder without
# AUTO=YES opens its window and waits.
cp -r "$dir/launcher/Varkon_for_copy" "$dir/calculator"
printf '1\n1\nAUTO=NO\nMETHOD=1\nN=19625\nPath=\n' >"$dir/calculator/Init.txt"
"$dir/calculator/Varkon" --no-pause 2>/dev/null &
calculator=$!
i=0
until windows | grep -q 'Varkon calculator'; do
  i=$((i + 1))
  [ "$i" -lt 200 ] || { kill "$calculator"; fail "no calculator window seen on $DISPLAY"; }
  sleep 0.1
done
kill "$calculator"
wait "$calculator" 2>/dev/null

# 9 positions, two calculators, each a few seconds: every window they opened would be seen.
settings="--R 1 --S 6 --Nth 2 --ep1 1 --ep2 1 --method 1 --no-pause"
# shellcheck disable=SC2086
"$dir/launcher/Launcher" --folder "$dir/with" $settings >"$dir/with.out" 2>"$dir/with.err" &
batch=$!
seen=""
while kill -0 "$batch" 2>/dev/null; do
  seen="$seen$(windows)"
  sleep 0.1
done
wait "$batch" || fail "the batch with DISPLAY failed: $(cat "$dir/with.err")"
[ -z "$seen" ] || fail "the batch with DISPLAY opened windows: $seen"

# shellcheck disable=SC2086
env -u DISPLAY "$dir/launcher/Launcher" --folder "$dir/without" $settings \
  >"$dir/without.out" 2>"$dir/without.err" ||
  fail "the batch without DISPLAY failed: $(cat "$dir/without.err")"

# The maps, the result list and the main map's pictures are the same bytes (the snapshot shows
# the time the run took, so it is left out).
everything() {
  outputs "$1"
  for f in "$1"/*Varkon2D*.bmp "$1"/*Varkon2D*.png; do
    echo "$(basename "$f") $(cksum <"$f")"
  done
}
[ "$(everything "$dir/with")" = "$(everything "$dir/without")" ] ||
  fail "the batch with DISPLAY saved other maps than the batch without"
[ "$(ls "$dir/with" | wc -l)" -eq "$(ls "$dir/without" | wc -l)" ] ||
  fail "the batch with DISPLAY saved other files: $(ls "$dir/with")"

rm -rf "$dir"
echo "launcher_display_test: passed"
