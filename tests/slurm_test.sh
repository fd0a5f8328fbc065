#!/bin/sh
# The Launcher's workers as a Slurm job array, on a one-node Slurm started here: the maps equal
# the local pool's byte for byte; a failing task and a task cancelled with scancel are named
# with their task number and nothing stays queued; a missing sbatch gives a clear error.
#   slurm_test.sh SOURCE LAUNCHER DIST WORK
set -u
SOURCE=$1
LAUNCHER=$2
DIST=$3
WORK=$4
dir="$WORK/slurm_test"

fail() { echo "slurm_test: $*" >&2; exit 1; }

"$SOURCE/scripts/slurm_local.sh" start || fail "Slurm could not be started here"

matrix() {  # $1 size, $2 file
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) { line = ""; for (j = 1; j <= n; j++)
    line = line (j > 1 ? " " : "") ((i * 5 + j * 3) % 13); print line } }' >"$2"
}

# A Launcher folder of its own under $dir/$1, with the real template or a stand-in program $2.
launcher_folder() {
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1/data"
  cp -r "$DIST/Varkon_for_copy" "$dir/$1/Varkon_for_copy"
  cp "$LAUNCHER" "$dir/$1/Launcher"
  if [ -n "${2:-}" ]; then
    rm -f "$dir/$1/Varkon_for_copy/Varkon"
    printf '#!/bin/sh\n%s\n' "$2" >"$dir/$1/Varkon_for_copy/Varkon"
    chmod +x "$dir/$1/Varkon_for_copy/Varkon"
  fi
  matrix 12 "$dir/$1/data/m.txt"
}

run() {  # $1 folder name, then Launcher options
  name=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY "$dir/$name/Launcher" --folder "$dir/$name/data" --R 1 \
    --S 6 --Nth 2 --ep1 1 --ep2 1 --method 2 --no-pause "$@" >"$dir/$name.out" 2>"$dir/$name.err"
}

# Waits up to 30 s for a task of ours in squeue (with $1 "R": a running one); prints its id.
queued_task() {
  i=0
  while [ $i -lt 300 ]; do
    task=$(squeue -h -n varkon -r ${1:+-t "$1"} -o %i | head -1)
    if [ -n "$task" ]; then echo "$task"; return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

nothing_queued() {
  [ -z "$(squeue -h -n varkon -o %i)" ] || fail "$1: jobs stay queued: $(squeue)"
}

# 1. The same maps as the local pool.
launcher_folder local
launcher_folder slurm
run local || fail "local pool: $(cat "$dir/local.err")"
run slurm --executor slurm --sbatch "--cpus-per-task=1" || fail "slurm: $(cat "$dir/slurm.err")"
for f in "$dir"/local/data/*.txt; do
  cmp -s "$f" "$dir/slurm/data/$(basename "$f")" || fail "$(basename "$f") differs"
done
[ "$(ls "$dir"/slurm/data/*.txt | wc -l)" -eq 5 ] || fail "slurm run outputs: $(ls "$dir/slurm/data")"
grep -q "executor slurm" "$dir/slurm.err" || fail "no executor in the figures: $(cat "$dir/slurm.err")"
nothing_queued "a run that ended"

# 2. A task whose calculator fails is named with its number.
launcher_folder failing "exit 3"
run failing --executor slurm && fail "a failing task ended with status 0"
grep -q "Slurm task 1 of job .*exit status 3" "$dir/failing.err" ||
  fail "the failing task is not named: $(cat "$dir/failing.err")"
nothing_queued "failing tasks"

# 3. A task cancelled with scancel is named; the run ends.
launcher_folder cancelled 'case "$(pwd)" in */1_Potok) exec sleep 120 ;; esac'
run cancelled --executor slurm &
pid=$!
task=$(queued_task R) || { kill "$pid"; fail "the sleeping task never ran"; }
scancel "$task"
wait "$pid" && fail "a run with a cancelled task ended with status 0"
grep -q "Slurm task 1 of job .*ended without a status" "$dir/cancelled.err" ||
  fail "the cancelled task is not named: $(cat "$dir/cancelled.err")"
nothing_queued "a cancelled task"

# 4. SIGTERM to the headless batch cancels the whole array.
launcher_folder stopped 'exec sleep 120'
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/stopped/Launcher" --folder "$dir/stopped/data" --R 1 \
  --S 6 --Nth 2 --no-pause --executor slurm >/dev/null 2>"$dir/stopped.err" &
pid=$!
queued_task >/dev/null || { kill "$pid"; fail "the array never reached the queue"; }
kill -TERM "$pid"
wait "$pid"
rc=$?
[ "$rc" -eq 143 ] || fail "SIGTERM: the Launcher exited with $rc: $(cat "$dir/stopped.err")"
nothing_queued "a stopped batch"

# 5. No sbatch: Slurm's absence is said plainly.
launcher_folder nosbatch
env -u DISPLAY -u WAYLAND_DISPLAY PATH=/nonexistent "$dir/nosbatch/Launcher" \
  --folder "$dir/nosbatch/data" --R 1 --S 6 --Nth 2 --no-pause --executor slurm \
  >/dev/null 2>"$dir/nosbatch.err" && fail "a run without sbatch ended with status 0"
grep -q "Slurm did not take the job: cannot run sbatch" "$dir/nosbatch.err" ||
  fail "no clear error without sbatch: $(cat "$dir/nosbatch.err")"

rm -rf "$dir"
echo "slurm_test: passed"
