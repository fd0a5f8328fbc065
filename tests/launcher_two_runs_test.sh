#!/bin/sh
# Two headless Launchers of one folder started 50 ms apart, twenty times, with different
# settings: each either computes with exactly its own settings (its maps are those of a lone
# run) or is refused at once and changes nothing (no outputs, the template keeps the settings
# of the run that went on).
#   launcher_two_runs_test.sh LAUNCHER DIST WORK
set -u
LAUNCHER=$1
DIST=$2
WORK=$3
dir="$WORK/launcher_two_runs"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "launcher_two_runs_test: $*" >&2; exit 1; }

rm -rf "$dir"
launcher_copy "$dir/launcher"
matrix 8 "$dir/m.txt"

# The settings of run A and run B.
settings_a="--ep1 1 --ep2 1 --method 1"
settings_b="--ep1 2 --ep2 1 --method 3"

run() {  # $1 name, $2 settings; outputs in $dir/$1/
  rm -rf "${dir:?}/$1"
  mkdir -p "$dir/$1"
  cp "$dir/m.txt" "$dir/$1/m.txt"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY "$dir/launcher/Launcher" --folder "$dir/$1" --R 1 --S 8 \
    --Nth 1 --no-pause $2 >/dev/null 2>"$dir/$1.err"
}

run alone_a "$settings_a" || fail "run A alone failed: $(cat "$dir/alone_a.err")"
run alone_b "$settings_b" || fail "run B alone failed: $(cat "$dir/alone_b.err")"
expected_a=$(outputs "$dir/alone_a")
expected_b=$(outputs "$dir/alone_b")
# The template's settings after each run alone.
run alone_a "$settings_a" || fail "run A alone failed: $(cat "$dir/alone_a.err")"
init_a=$(sed -n '1,4p' "$dir/launcher/Varkon_for_copy/Init.txt")
run alone_b "$settings_b" || fail "run B alone failed: $(cat "$dir/alone_b.err")"
init_b=$(sed -n '1,4p' "$dir/launcher/Varkon_for_copy/Init.txt")

refused=0
try=1
while [ "$try" -le 20 ]; do
  run a "$settings_a" &
  pid_a=$!
  sleep 0.05
  run b "$settings_b"
  rc_b=$?
  wait "$pid_a"
  rc_a=$?
  ran=""
  for name in a b; do
    eval "rc=\$rc_$name expected=\$expected_$name"
    if [ "$rc" -eq 0 ]; then
      [ "$(outputs "$dir/$name")" = "$expected" ] ||
        fail "try $try: run $name ended with status 0 but its maps are not its own"
      ran="$ran$name"
    else
      grep -q "in use by" "$dir/$name.err" ||
        fail "try $try: run $name failed, not refused: $(cat "$dir/$name.err")"
      [ "$(ls "$dir/$name")" = m.txt ] || fail "try $try: the refused run $name left outputs"
      refused=$((refused + 1))
    fi
  done
  template=$(sed -n '1,4p' "$dir/launcher/Varkon_for_copy/Init.txt")
  case "$ran" in
    a) [ "$template" = "$init_a" ] || fail "try $try: the refused run B changed the template" ;;
    b) [ "$template" = "$init_b" ] || fail "try $try: the refused run A changed the template" ;;
    ab) ;;
    *) fail "try $try: neither run computed" ;;
  esac
  try=$((try + 1))
done
rm -rf "$dir"
echo "launcher_two_runs_test: passed ($refused of 40 runs refused)"
