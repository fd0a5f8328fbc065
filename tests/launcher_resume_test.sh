#!/bin/sh
# Long runs lose nothing, with the local pool and with threads: a headless Launcher killed with
# SIGKILL at about half of a map, then run with --resume, keeps every result it had and gives
# the maps of an uninterrupted run byte for byte; a fresh run on its area and --resume with
# another setting are refused, naming --resume and the setting; a fresh run after one that kept
# nothing (every position failed) is not refused, and says it clears the area; an output folder
# that takes no file refuses the run before anything is computed.
#   launcher_resume_test.sh LAUNCHER DIST WORK
set -u
LAUNCHER=$1
DIST=$2
WORK=$3
dir="$WORK/launcher_resume"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "launcher_resume_test: $*" >&2; exit 1; }

rm -rf "$dir"
launcher_copy "$dir/launcher"
matrix 24 "$dir/m.txt"

# 49 positions (S 4 on 24 x 24), two workers.
settings="--R 1 --S 4 --Nth 2 --ep1 1 --ep2 1 --method 1 --no-pause"

launch() {  # $1 name of the output folder, then options; in the background, pid in $pid
  name=$1
  shift
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/m.txt" ] || cp "$dir/m.txt" "$dir/$name/m.txt"
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY "$dir/launcher/Launcher" --folder "$dir/$name" $settings \
    "$@" >"$dir/$name.out" 2>>"$dir/$name.err" &
  pid=$!
}

# Results in the worker area so far: result files, and the threads' checkpoint lines.
results_so_far() {
  n=$(find "$dir/launcher/ALL_DATA" -name '*_Data_Result.txt' 2>/dev/null | wc -l)
  m=$(sed -n '/^results$/,$p' "$dir/launcher/ALL_DATA/threads_checkpoint.txt" 2>/dev/null |
    grep -c '	')
  echo $((n + m))
}

launch whole
wait "$pid" || fail "the uninterrupted run failed: $(cat "$dir/whole.err")"
expected=$(outputs "$dir/whole")
# Ep1 equal to Ep2: the two entropy maps are one, saved and listed once.
[ -z "$(sort "$dir/whole.out" | uniq -d)" ] || fail "an output is listed twice: $(cat "$dir/whole.out")"

for executor in local threads; do
  name="killed_$executor"
  rm -rf "$dir/launcher/ALL_DATA"
  launch "$name" --executor "$executor"
  i=0
  while [ "$(results_so_far)" -lt 24 ]; do
    i=$((i + 1))
    [ $i -lt 1200 ] || { kill -9 "$pid"; fail "$executor: the run never got half way"; }
    kill -0 "$pid" 2>/dev/null || fail "$executor: the run ended before half way"
    sleep 0.05
  done
  kill -9 "$pid"
  wait "$pid" 2>/dev/null
  had=$(results_so_far)

  # Started again without --resume: refused, naming --resume, and nothing is lost.
  launch "$name" --executor "$executor"
  wait "$pid" && fail "$executor: a fresh run cleared the unfinished one"
  grep -q "holds the unfinished run of \"$dir/$name/m.txt\" with the results of [0-9]* positions\?, which a fresh run would discard: --resume finishes it" "$dir/$name.err" ||
    fail "$executor: the refusal does not name --resume: $(cat "$dir/$name.err")"
  [ "$(results_so_far)" -ge "$had" ] || fail "$executor: a refused fresh run lost results"
  # ... and by the other executor, naming the one whose record a resume reads.
  other=threads
  [ "$executor" = threads ] && other=local
  launch "$name" --executor "$other"
  wait "$pid" && fail "$executor: a fresh run of $other cleared the unfinished one"
  grep -q "finishes it (with the same settings and --executor " "$dir/$name.err" ||
    fail "$executor: the refusal does not name the executor that can resume: $(cat "$dir/$name.err")"

  # Another setting: refused, naming it, and what was computed stays.
  launch "$name" --executor "$executor" --resume --ep1 2
  wait "$pid" && fail "$executor: a resume with another Ep1 ran"
  grep -q "Ep1 was \"1\" and is now \"2\"" "$dir/$name.err" ||
    fail "$executor: the refusal does not name the setting: $(cat "$dir/$name.err")"
  [ "$(results_so_far)" -ge "$had" ] || fail "$executor: a refused resume lost results"

  launch "$name" --executor "$executor" --resume
  wait "$pid" || fail "$executor: the resumed run failed: $(cat "$dir/$name.err")"
  kept=$(sed -n 's/^Launcher: resumed: \([0-9]*\) of [0-9]* positions kept.*/\1/p' "$dir/$name.err")
  [ -n "$kept" ] || fail "$executor: the resumed run does not say what it kept: $(cat "$dir/$name.err")"
  # Everything finished before the kill is kept: the series computed over both runs number
  # at most the positions plus those under way when it was killed (one per worker).
  [ "$kept" -ge "$had" ] ||
    fail "$executor: $had results before the kill, $kept kept: $(cat "$dir/$name.err")"
  [ "$(outputs "$dir/$name")" = "$expected" ] ||
    fail "$executor: the resumed maps differ from an uninterrupted run's"
done

# A run whose every position failed left nothing to keep: a fresh run with other values is not
# refused, and says it clears the area.
for executor in local threads; do
  name="failed_$executor"
  rm -rf "$dir/launcher/ALL_DATA"
  mkdir -p "$dir/$name"
  awk 'BEGIN { for (r = 0; r < 24; r++) { l = ""; for (c = 0; c < 24; c++) l = l (c ? " " : "") (c % 2 ? "1E308" : "-1E308"); print l } }' \
    >"$dir/$name/m.txt"
  launch "$name" --executor "$executor"
  wait "$pid" && fail "$executor: a run of values too large for the network ended with status 0"
  cp "$dir/m.txt" "$dir/$name/m.txt"
  launch "$name" --executor "$executor"
  wait "$pid" || fail "$executor: a fresh run after a run that kept nothing failed: $(cat "$dir/$name.err")"
  grep -q "which left no result: it is cleared for this run" "$dir/$name.err" ||
    fail "$executor: the cleared area is not told: $(cat "$dir/$name.err")"
done

# Nothing recorded: --resume is refused.
rm -rf "$dir/launcher/ALL_DATA"
launch nothing --resume
wait "$pid" && fail "a resume with nothing recorded ran"
grep -q "Nothing to resume" "$dir/nothing.err" || fail "no reason: $(cat "$dir/nothing.err")"

# An output folder that takes no file refuses the run before any position is computed.
mkdir -p "$dir/readonly"
cp "$dir/m.txt" "$dir/readonly/m.txt"
if chattr +i "$dir/readonly" 2>/dev/null; then
  launch readonly
  wait "$pid"
  rc=$?
  chattr -i "$dir/readonly"
  [ "$rc" -ne 0 ] || fail "a run whose outputs cannot be saved ran"
  grep -q "cannot be saved beside the matrix file" "$dir/readonly.err" ||
    fail "no reason for the read-only folder: $(cat "$dir/readonly.err")"
  [ ! -d "$dir/launcher/ALL_DATA/1_Potok" ] || fail "the read-only run made worker folders"
else
  echo "launcher_resume_test: no immutable folders here; the read-only case is not tried"
fi
rm -rf "$dir"
echo "launcher_resume_test: passed"
