#!/bin/sh
# The Launcher's workers as a Slurm job array, on a one-node Slurm started here: the maps equal
# the local pool's byte for byte; a failing task and a task cancelled with scancel are named
# with their task number and nothing stays queued; a missing sbatch gives a clear error.
# Long runs lose nothing: failed tasks are computed again with --retries, or kept for
# --resume; a task's errors are quoted; a job that can never start fails at once; the array of
# a Launcher that was killed is cancelled by the next run on its area; starting the local Slurm
# again leaves queued jobs alone.
#   slurm_test.sh SOURCE LAUNCHER DIST WORK
set -u
SOURCE=$1
LAUNCHER=$2
DIST=$3
WORK=$4
dir="$WORK/slurm_test"

. "$(dirname "$0")/launcher_test_lib.sh"

fail() { echo "slurm_test: $*" >&2; exit 1; }

"$SOURCE/scripts/slurm_local.sh" start || fail "Slurm could not be started here"

# A Launcher folder of its own under $dir/$1, with the real template or a stand-in program $2
# (which may run the real calculator as ./Varkon.real).
launcher_folder() {
  rm -rf "$dir/$1"
  mkdir -p "$dir/$1/data"
  launcher_copy "$dir/$1"
  if [ -n "${2:-}" ]; then
    mv "$dir/$1/Varkon_for_copy/Varkon" "$dir/$1/Varkon_for_copy/Varkon.real"
    printf '#!/bin/sh\n%s\n' "$2" >"$dir/$1/Varkon_for_copy/Varkon"
    chmod +x "$dir/$1/Varkon_for_copy/Varkon"
  fi
  matrix 12 "$dir/$1/data/m.txt"
}

# Waits up to 60 s for the file $1.
file_appears() {
  i=0
  while [ ! -e "$1" ] && [ $i -lt 600 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  [ -e "$1" ]
}

# The id of our array in the queue, waiting up to 30 s for one other than $1.
job_in_queue() {
  i=0
  while [ $i -lt 300 ]; do
    job=$(squeue -h -n varkon -o %F | sort -u | grep -vx "${1:-none}" | head -1)
    if [ -n "$job" ]; then echo "$job"; return 0; fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

run() {  # $1 folder name, then Launcher options
  name=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY ${RUN_LOCALE:+LC_ALL=$RUN_LOCALE} "$dir/$name/Launcher" \
    --folder "$dir/$name/data" --R 1 --S 6 --Nth 2 --ep1 1 --ep2 1 --method 2 --no-pause "$@" \
    >"$dir/$name.out" 2>"$dir/$name.err"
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

# 1. The same maps as the local pool, the Slurm run under a comma locale.
launcher_folder local
launcher_folder slurm
RUN_LOCALE=C
run local || fail "local pool: $(cat "$dir/local.err")"
RUN_LOCALE=de_DE.UTF-8
run slurm --executor slurm --sbatch "--cpus-per-task=1" || fail "slurm: $(cat "$dir/slurm.err")"
RUN_LOCALE=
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

# 6. Retries: task 1's calculator is killed and task 2 is cancelled with scancel, the first
# time each runs; with --retries 1 both are computed again and the maps are the local pool's.
flaky='case "$(pwd)" in
  */1_Potok) [ -e ../../once_1 ] || { touch ../../once_1; kill -KILL $$; } ;;
  */2_Potok) [ -e ../../once_2 ] || { touch ../../once_2; exec sleep 120; } ;;
esac
exec ./Varkon.real "$@"'
launcher_folder local3
run local3 --Nth 3 || fail "local pool, Nth 3: $(cat "$dir/local3.err")"
launcher_folder retried "$flaky"
run retried --executor slurm --Nth 3 --retries 1 &
pid=$!
job=$(job_in_queue) || { kill "$pid"; fail "retries: the array never reached the queue"; }
file_appears "$dir/retried/once_2" || { kill "$pid"; fail "retries: task 2 never ran"; }
scancel "${job}_2"
wait "$pid" || fail "retries: the run failed: $(cat "$dir/retried.err")"
grep -q "retry 1 of 1" "$dir/retried.err" || fail "retries: no retry told: $(cat "$dir/retried.err")"
grep -q "Slurm task 2 of job $job .*ended without a status" "$dir/retried.err" ||
  fail "retries: the cancelled task is not the reason told: $(cat "$dir/retried.err")"
[ "$(outputs "$dir/retried/data")" = "$(outputs "$dir/local3/data")" ] ||
  fail "retries: the maps differ from the local pool's"
nothing_queued "a run with retries"

# 7. The same with --retries 0: the run fails and keeps what task 3 computed; --resume computes
# only the rest and gives the same maps.
launcher_folder resumed "$flaky"
run resumed --executor slurm --Nth 3 &
pid=$!
job=$(job_in_queue) || { kill "$pid"; fail "resume: the array never reached the queue"; }
file_appears "$dir/resumed/once_2" || { kill "$pid"; fail "resume: task 2 never ran"; }
scancel "${job}_2"
wait "$pid" && fail "resume: a run with a failed task ended with status 0"
nothing_queued "a failed run"
run resumed --executor slurm --Nth 3 --resume || fail "resume: $(cat "$dir/resumed.err")"
grep -q "resumed: 3 of 9 positions kept" "$dir/resumed.err" ||
  fail "resume: task 3's positions were not kept: $(cat "$dir/resumed.err")"
[ "$(outputs "$dir/resumed/data")" = "$(outputs "$dir/local3/data")" ] ||
  fail "resume: the maps differ from the local pool's"
nothing_queued "a resumed run"

# 8. A task whose calculator cannot read its MNIST files: the run fails quoting the calculator.
launcher_folder nomnist
rm -f "$dir/nomnist/Varkon_for_copy/MNIST_10/"*
run nomnist --executor slurm && fail "a run without MNIST ended with status 0"
grep -q "its calculator said:" "$dir/nomnist.err" && grep -q "train-images" "$dir/nomnist.err" ||
  fail "the calculator's error is not quoted: $(cat "$dir/nomnist.err")"
nothing_queued "a run without MNIST"

# 9. A job that can never start (more processors a task than the node has) fails in seconds,
# naming the reason and the job.
launcher_folder toobig
started=$(date +%s)
# One processor more than the node has, as Slurm counts them (not this process's share of them).
node_cpus=$(sinfo -h -N -o %c 2>/dev/null | head -n 1)
run toobig --executor slurm --sbatch "--cpus-per-task=$((${node_cpus:-$(nproc)} + 1))" &&
  fail "a job that cannot start ended with status 0"
[ $(($(date +%s) - started)) -lt 60 ] || fail "the job that cannot start took over a minute"
grep -q "Slurm job [0-9]* cannot start: its tasks wait for \"PartitionConfig\"" "$dir/toobig.err" ||
  fail "no reason for the job that cannot start: $(cat "$dir/toobig.err")"
grep -q "Slurm job [0-9]* submitted" "$dir/toobig.err" || fail "no job id: $(cat "$dir/toobig.err")"
nothing_queued "a job that cannot start"

# 10. A Launcher killed outright: the next run on its area (a resume: the killed run may have
# left results, which a fresh run is refused to discard) cancels the old array before it writes
# a series file, and its maps are the local pool's.
sleepy='[ -e ../../once_$(basename "$(pwd)") ] || { touch ../../once_$(basename "$(pwd)"); exec sleep 120; }
exec ./Varkon.real "$@"'
launcher_folder killed "$sleepy"
env -u DISPLAY -u WAYLAND_DISPLAY "$dir/killed/Launcher" --folder "$dir/killed/data" --R 1 \
  --S 6 --Nth 2 --ep1 1 --ep2 1 --method 2 --no-pause --executor slurm >/dev/null 2>&1 &
pid=$!
old=$(job_in_queue) || { kill "$pid"; fail "killed: the array never reached the queue"; }
file_appears "$dir/killed/once_1_Potok" || { kill "$pid"; fail "killed: the tasks never ran"; }
kill -9 "$pid"
wait "$pid" 2>/dev/null
run killed --executor slurm --resume &
pid=$!
new=$(job_in_queue "$old") || { kill "$pid"; fail "killed: the new array never reached the queue"; }
squeue -h -j "$old" -o %i 2>/dev/null | grep -q . &&
  { kill "$pid"; fail "killed: the old array $old still ran beside the new one $new"; }
wait "$pid" || fail "killed: the new run failed: $(cat "$dir/killed.err")"
[ "$(outputs "$dir/killed/data")" = "$(outputs "$dir/local/data")" ] ||
  fail "killed: the maps differ from the local pool's"
nothing_queued "a run after a killed Launcher"

# 11. Starting the local Slurm again, twice, while a job is queued leaves it to run to its end.
probe=$(sbatch --parsable -J varkon_probe -o "$dir/probe.out" --wrap "sleep 4; echo done")
"$SOURCE/scripts/slurm_local.sh" start >/dev/null || fail "a second start failed"
"$SOURCE/scripts/slurm_local.sh" start >/dev/null || fail "a third start failed"
squeue -h -j "$probe" -o %i 2>/dev/null | grep -q . || fail "a restart lost the queued job"
i=0
while squeue -h -j "$probe" -o %i 2>/dev/null | grep -q . && [ $i -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
grep -q done "$dir/probe.out" 2>/dev/null || fail "the queued job did not run to its end"

rm -rf "$dir"
echo "slurm_test: passed"
