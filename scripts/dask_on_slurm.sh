#!/bin/bash
#SBATCH --job-name=varkon-dask
#SBATCH --output=varkon-dask-%j.out
# A Dask cluster as one Slurm job, for varkon.map2d(executor=client) on maps too large for one
# machine:
#   sbatch [SBATCH OPTIONS] scripts/dask_on_slurm.sh [--interface IF] SCHEDULER_FILE [COMMAND...]
# The Dask scheduler runs on the job's first node, beside this script, and writes its address
# to SCHEDULER_FILE (a path every node and the client see: a shared file system); each task of
# the job (--ntasks, --nodes, --ntasks-per-node) is one Dask worker of --cpus-per-task threads,
# started with srun. A client anywhere connects with Client(scheduler_file=SCHEDULER_FILE).
#
# With a COMMAND, it is the client: it runs on the first node once the scheduler is up, with
# DASK_SCHEDULER_ADDRESS set (so that a plain Client() connects), and when it ends the cluster
# is shut down and the job ends with its status. Without one, the job runs until a client calls
# client.shutdown(), scancel or the time limit.
#
# The workers import varkon and read the MNIST files: give them PYTHONPATH (dist/python or
# where the package is installed) and VARKON_DATA (a folder holding MNIST_10/) on a path every
# node sees, in the environment sbatch is called from (sbatch passes it on).
# --interface names the network interface scheduler and workers listen on (ib0 for a fast
# interconnect; lo keeps a one-node cluster on this machine).
set -uo pipefail

usage() {
  echo "usage: sbatch [SBATCH OPTIONS] dask_on_slurm.sh [--interface IF] SCHEDULER_FILE" \
    "[COMMAND [ARGUMENT...]]"
}

interface=()
while [ $# -gt 0 ]; do
  case "$1" in
    --interface)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      interface=(--interface "$2")
      shift 2
      ;;
    --interface=*)
      interface=(--interface "${1#--interface=}")
      shift
      ;;
    -h | --help)
      usage
      exit 0
      ;;
    -*)
      echo "dask_on_slurm: unknown option $1" >&2
      usage >&2
      exit 2
      ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { usage >&2; exit 2; }
file=$1
shift
if [ -z "${SLURM_JOB_ID:-}" ]; then
  echo "dask_on_slurm: not in a Slurm job: submit it with sbatch (or run it inside salloc)" >&2
  exit 2
fi
if ! command -v dask >/dev/null 2>&1; then
  echo "dask_on_slurm: no dask command (Debian's python3-dask and python3-distributed)" >&2
  exit 1
fi
threads=${SLURM_CPUS_PER_TASK:-1}

scheduler=
workers=
# After the scheduler has gone: a worker it closed ends within a second or two, one still
# starting (not yet known to it) would wait a minute for it; nothing is left for either to do.
end_workers() {
  for _ in $(seq 100); do
    kill -0 "$workers" 2>/dev/null || break
    sleep 0.1
  done
  kill "$workers" 2>/dev/null
  wait "$workers" 2>/dev/null
  workers=
}
finish() {
  # Whatever ends the job, nothing it started outlives it and no client finds this
  # scheduler's address after it is gone.
  [ -z "$workers" ] || kill "$workers" 2>/dev/null
  [ -z "$scheduler" ] || kill "$scheduler" 2>/dev/null
  wait 2>/dev/null
  rm -f "$file"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# An address left by an earlier job would send a client to a scheduler that is gone.
rm -f "$file"
mkdir -p "$(dirname "$file")" || exit 1
# Port 0: the scheduler file carries whatever port is free, so jobs sharing a node never clash.
dask scheduler --scheduler-file "$file" --port 0 --dashboard-address :0 "${interface[@]}" &
scheduler=$!
for _ in $(seq 1200); do
  [ -s "$file" ] && break
  if ! kill -0 "$scheduler" 2>/dev/null; then
    echo "dask_on_slurm: the Dask scheduler ended before it wrote $file" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$file" ] || { echo "dask_on_slurm: no scheduler file after 120 s: $file" >&2; exit 1; }
echo "dask_on_slurm: job $SLURM_JOB_ID: scheduler on $(hostname -s), $file;" \
  "${SLURM_NTASKS:-1} workers of $threads threads" >&2

# srun of Slurm 22.05 no longer takes --cpus-per-task from the job: it is given again. A worker
# whose scheduler is gone for a minute ends, so that the step ends with the scheduler.
srun --ntasks="${SLURM_NTASKS:-1}" --cpus-per-task="$threads" \
  dask worker --scheduler-file "$file" --nworkers 1 --nthreads "$threads" \
  --death-timeout 60 --no-dashboard "${interface[@]}" &
workers=$!

if [ $# -eq 0 ]; then
  # Until a client shuts the cluster down (the scheduler ends, and tells its workers to), or
  # every worker has ended, when the scheduler has nothing left to give work to.
  wait -n "$scheduler" "$workers"
  if kill -0 "$scheduler" 2>/dev/null; then
    echo "dask_on_slurm: every worker has ended; the scheduler is shut down" >&2
    exit 1
  fi
  scheduler=
  end_workers
  exit 0
fi

address=$(/usr/bin/python3 -c \
  'import json, sys; print(json.load(open(sys.argv[1]))["address"])' "$file") || exit 1
DASK_SCHEDULER_ADDRESS=$address "$@"
status=$?
# The client is done: the scheduler tells its workers to close, and the step ends.
/usr/bin/python3 -c 'import sys; from distributed import Client
Client(scheduler_file=sys.argv[1], timeout=30).shutdown()' "$file" 2>/dev/null ||
  kill "$scheduler" 2>/dev/null
wait "$scheduler"
scheduler=
end_workers
exit "$status"
