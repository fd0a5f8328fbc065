#!/bin/sh
# The outputs of a headless Launcher: the same bytes under a comma locale as under the C locale,
# with every executor; a run whose outputs cannot all be saved keeps its results, and --resume
# then saves them without computing anything; --all --resume goes on at the file the worker
# area recorded, not at the first of the list.
#   launcher_outputs_test.sh LAUNCHER DIST WORK
set -u
LAUNCHER=$1
DIST=$2
WORK=$3
dir="$WORK/launcher_outputs"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "launcher_outputs_test: $*" >&2; exit 1; }

locale -a 2>/dev/null | grep -qix 'de_DE.utf8' ||
  fail "the locale de_DE.UTF-8 is missing (scripts/setup.sh generates it)"

rm -rf "$dir"
launcher_copy "$dir/launcher"
matrix 18 "$dir/m.txt"

# 100 positions (S 2 on 18 x 18), two workers.
settings="--R 1 --S 2 --Nth 2 --ep1 2 --ep2 1 --method 1 --no-pause"

run() {  # $1 locale, $2 name of the output folder, then options; status in $rc
  loc=$1
  name=$2
  shift 2
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/m.txt" ] || cp "$dir/m.txt" "$dir/$name/m.txt"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u LANG -u LC_NUMERIC LC_ALL="$loc" \
    "$dir/launcher/Launcher" --folder "$dir/$name" $settings "$@" \
    >"$dir/$name.out" 2>"$dir/$name.err"
  rc=$?
}

# The result list and the maps as text, and the main map's pictures, as one text to compare
# (the window's snapshot shows the user's separator, so it is left out).
everything() {
  outputs "$1"
  for f in "$1"/*Varkon2D*.bmp "$1"/*Varkon2D*.png; do
    echo "$(basename "$f") $(cksum <"$f")"
  done
}

run C expected
[ "$rc" -eq 0 ] || fail "the run under the C locale failed: $(cat "$dir/expected.err")"
expected=$(everything "$dir/expected")
grep -q ' in [0-9]*\.[0-9][0-9] s ' "$dir/expected.err" ||
  fail "the summary line has no decimal dot: $(cat "$dir/expected.err")"

for executor in local threads; do
  run de_DE.UTF-8 "de_$executor" --executor "$executor"
  [ "$rc" -eq 0 ] || fail "$executor under de_DE.UTF-8 failed: $(cat "$dir/de_$executor.err")"
  [ "$(everything "$dir/de_$executor")" = "$expected" ] ||
    fail "$executor under de_DE.UTF-8 gives other outputs than the C locale"
  grep -q ' in [0-9]*\.[0-9][0-9] s ' "$dir/de_$executor.err" ||
    fail "$executor: the summary line under de_DE.UTF-8: $(cat "$dir/de_$executor.err")"
done

# A map that cannot be saved (a folder stands at its name): the run fails, keeping its results;
# once the way is clear, --resume computes nothing and saves every output.
blocked=$(basename "$(grep 'LI_2D(-1)' "$dir/expected.out")")
[ -n "$blocked" ] || fail "no LI_2D(-1) map among the outputs: $(cat "$dir/expected.out")"
for executor in local threads; do
  name="blocked_$executor"
  mkdir -p "$dir/$name/$blocked"
  run C "$name" --executor "$executor"
  [ "$rc" -eq 1 ] || fail "$executor: a run whose map could not be saved ended with $rc"
  grep -q "resume" "$dir/$name.err" ||
    fail "$executor: the failure does not say the results are kept: $(cat "$dir/$name.err")"
  # Other preprocessing: refused as such, not as another matrix, and nothing is lost.
  run C "$name" --executor "$executor" --resume --remove-mean
  [ "$rc" -ne 0 ] || fail "$executor: a resume with the mean removed ran"
  grep -q 'preprocessing was "none" and is now "the mean subtracted"' "$dir/$name.err" ||
    fail "$executor: the refusal does not name the preprocessing: $(cat "$dir/$name.err")"
  rmdir "$dir/$name/$blocked"
  run C "$name" --executor "$executor" --resume
  [ "$rc" -eq 0 ] || fail "$executor: the resume failed: $(cat "$dir/$name.err")"
  grep -Eq "resumed: ([0-9]+) of \1 positions kept" "$dir/$name.err" ||
    fail "$executor: the resume computed again: $(cat "$dir/$name.err")"
  [ "$(everything "$dir/$name")" = "$expected" ] ||
    fail "$executor: the outputs saved by the resume differ"
done

# --all --resume: the second file's run failed while saving; the resume starts at it.
mkdir -p "$dir/two"
cp "$dir/m.txt" "$dir/two/m.txt"
tac "$dir/m.txt" >"$dir/two/n.txt"
n_blocked=$(echo "$blocked" | sed 's/^m_/n_/')
mkdir -p "$dir/two/$n_blocked"
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/launcher/Launcher" --folder "$dir/two" $settings --all \
  >"$dir/two.out" 2>"$dir/two.err"
[ $? -eq 1 ] || fail "the batch whose second map could not be saved did not fail"
rmdir "$dir/two/$n_blocked"
m_list=$(grep '/m_NS_NoRot_' "$dir/two.out")
[ -f "$m_list" ] || fail "the first file's result list is missing: $(cat "$dir/two.out")"
touch -d '2000-01-01' "$m_list"
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/launcher/Launcher" --folder "$dir/two" $settings --all \
  --resume >"$dir/two_resumed.out" 2>"$dir/two_resumed.err" ||
  fail "--all --resume failed: $(cat "$dir/two_resumed.err")"
grep -q "resuming at file 2" "$dir/two_resumed.err" ||
  fail "--all --resume did not go to the recorded file: $(cat "$dir/two_resumed.err")"
grep -Eq "resumed: ([0-9]+) of \1 positions kept" "$dir/two_resumed.err" ||
  fail "--all --resume computed again: $(cat "$dir/two_resumed.err")"
[ "$(stat -c %Y "$m_list")" = "$(date -d '2000-01-01' +%s)" ] ||
  fail "--all --resume computed the first file again"
[ -f "$dir/two/$n_blocked" ] || fail "the second file's maps were not saved"

# Threads that would not fit in memory are not started: under an address-space limit the run
# says how many compute and why, and gives the same maps. (AddressSanitizer reserves more
# address space than any such limit leaves: not tried there.)
if grep -q __asan_init "$LAUNCHER"; then
  echo "launcher_outputs_test: built with AddressSanitizer; the memory limit is not tried"
else
  mkdir -p "$dir/memory"
  cp "$dir/m.txt" "$dir/memory/m.txt"
  (
    ulimit -v 1200000
    env -u DISPLAY -u WAYLAND_DISPLAY "$dir/launcher/Launcher" --folder "$dir/memory" $settings \
      --executor threads --threads 32 >"$dir/memory.out" 2>"$dir/memory.err"
  ) || fail "under ulimit -v the threads executor failed: $(cat "$dir/memory.err")"
  grep -q "fit in memory" "$dir/memory.err" ||
    fail "under ulimit -v nothing says how many threads fit: $(cat "$dir/memory.err")"
  [ "$(everything "$dir/memory")" = "$expected" ] || fail "under ulimit -v the maps differ"
fi

rm -rf "$dir"
echo "launcher_outputs_test: passed"
