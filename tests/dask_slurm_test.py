#!/usr/bin/python3
"""A Dask cluster run as a Slurm job by scripts/dask_on_slurm.sh, on the one-node Slurm of
scripts/slurm_local.sh: its workers are the job's tasks, and map2d handed a client of it gives
the maps of a local map2d, value for value, with the client outside the job
(Client(scheduler_file=)) and inside it (scripts/dask_map.py as the job's command). The job
ends by itself once its client is done, with the client's status, and leaves no scheduler file
behind; whatever happens here, no job of this test stays queued.

    dask_slurm_test.py SOURCE DIST WORK

Exits 77 (skipped) when Slurm cannot be started here: not root, or no packages to be had.
"""
import os
import signal
import subprocess
import sys
import time
import warnings
from pathlib import Path

import numpy as np

import varkon

SOURCE, DIST, WORK = (Path(p).resolve() for p in sys.argv[1:4])
HERE = WORK / "dask_slurm_test"
NAME = "varkon-dask-test"
# A short map: 25 positions of 13 values, one epoch each.
PARAMS = dict(S=5, R=2, method=1, epochs=(1, 1))
KEYS = ("ep1", "ep2", "li", "values", "positions")
submitted = []


class Failure(Exception):
    pass


def matrix():
    # Not whole numbers: the series go through the rounding of a calculator's files.
    i, j = np.mgrid[1:21, 1:21]
    return np.sin(i * 0.7) * np.cos(j * 1.3) * 10 + (i * j) % 5 / 3


def queued(job):
    out = subprocess.run(["squeue", "-h", "-j", job, "-o", "%i"], capture_output=True,
                         text=True)
    return bool(out.stdout.strip())


def job_record(job):
    """Slurm's record of an ended job: (state, exit code), e.g. ("COMPLETED", "0:0")."""
    out = subprocess.run(["scontrol", "-o", "show", "job", job], capture_output=True,
                         text=True).stdout
    fields = dict(part.split("=", 1) for part in out.split() if "=" in part)
    return fields.get("JobState"), fields.get("ExitCode")


def submit(folder, *command):
    """Submits the cluster's job, its log in `folder`; returns the job id."""
    folder.mkdir(parents=True)
    out = subprocess.run(
        ["sbatch", "--parsable", "-J", NAME, "-o", str(folder / "job.log"), "-D", str(folder),
         "--ntasks=2", "--cpus-per-task=1",
         f"--export=ALL,PYTHONPATH={DIST / 'python'},VARKON_DATA={DIST / 'Varkon'}",
         str(SOURCE / "scripts" / "dask_on_slurm.sh"), "--interface", "lo",
         str(folder / "scheduler.json"), *command],
        capture_output=True, text=True)
    if out.returncode != 0:
        raise Failure(f"sbatch refused the job: {out.stderr.strip()}")
    job = out.stdout.strip().split(";")[0]
    submitted.append(job)
    return job


def log(folder, whole=False):
    """The job's output, for a message: without Dask's lines of progress, the last of it."""
    path = folder / "job.log"
    if not path.exists():
        return "(no log)"
    text = path.read_text(errors="replace")
    if whole:
        return text
    return "\n".join(line for line in text.splitlines() if " - INFO - " not in line)[-3000:]


def ended(job, folder, seconds):
    """Waits for the job to leave the queue by itself; returns Slurm's record of it."""
    deadline = time.monotonic() + seconds
    while queued(job):
        if time.monotonic() > deadline:
            raise Failure(f"job {job} still queued after {seconds} s: {log(folder)}")
        time.sleep(0.5)
    return job_record(job)


def assert_same_maps(got, want, what):
    for key in KEYS:
        if not np.array_equal(got[key], want[key]):
            raise Failure(f"{what}: {key} differs from the local map's")


def client_outside(local):
    """The client on this side, through the scheduler file; client.shutdown() ends the job."""
    from distributed import Client

    folder = HERE / "outside"
    job = submit(folder)
    file = folder / "scheduler.json"
    deadline = time.monotonic() + 300  # the node may be busy with another's jobs first
    while not file.exists():
        if not queued(job):
            raise Failure(f"job {job} ended before its scheduler wrote {file}: {log(folder)}")
        if time.monotonic() > deadline:
            raise Failure(f"no scheduler file after 300 s: {log(folder)}")
        time.sleep(0.2)
    with Client(scheduler_file=str(file), timeout=60) as client:
        client.wait_for_workers(2, timeout=120)
        # The workers are the job's two tasks, each listening on this machine only.
        tasks = client.run(lambda: (os.environ.get("SLURM_JOB_ID"), os.environ.get("SLURM_PROCID")))
        if sorted(tasks.values()) != [(job, "0"), (job, "1")]:
            raise Failure(f"the workers are not the tasks of job {job}: {tasks}")
        if not all(address.startswith("tcp://127.0.0.1:") for address in tasks):
            raise Failure(f"workers beyond the loopback interface: {list(tasks)}")
        maps = varkon.map2d(matrix(), executor=client, chunk=8, **PARAMS)
        assert_same_maps(maps, local, "a client outside the job")
        client.shutdown()
    state = ended(job, folder, 60)
    if state != ("COMPLETED", "0:0"):
        raise Failure(f"after client.shutdown() job {job} ended {state}: {log(folder)}")
    if file.exists():
        raise Failure(f"the scheduler file outlived job {job}")


def client_inside(local):
    """scripts/dask_map.py as the job's command: the job ends when the maps are saved."""
    folder = HERE / "inside"
    job = submit(folder, "/usr/bin/python3", str(SOURCE / "scripts" / "dask_map.py"),
                 str(HERE / "matrix.npy"), str(folder / "maps.npz"), "--S", "5", "--R", "2",
                 "--ep1", "1", "--ep2", "1", "--chunk", "8")
    state = ended(job, folder, 300)
    if state != ("COMPLETED", "0:0"):
        raise Failure(f"job {job} ended {state}: {log(folder)}")
    if "dask_map: 25 positions on 2 workers, 2 threads" not in log(folder, whole=True):
        raise Failure(f"the client did not wait for both workers: {log(folder)}")
    with np.load(folder / "maps.npz") as maps:
        assert_same_maps(maps, local, "dask_map.py in the job")
    if (folder / "scheduler.json").exists():
        raise Failure(f"the scheduler file outlived job {job}")


def failing_client(local):
    """A client that fails: the job fails with its status, the cluster shut down."""
    folder = HERE / "failing"
    job = submit(folder, "/bin/sh", "-c", "exit 3")
    state = ended(job, folder, 300)
    if state != ("FAILED", "3:0"):
        raise Failure(f"a client's status 3 ended job {job} {state}: {log(folder)}")


def clean_up():
    # Nothing of this test stays queued, whatever ended it.
    for job in submitted:
        if queued(job):
            subprocess.run(["scancel", job], check=False)
    deadline = time.monotonic() + 60
    while any(queued(job) for job in submitted) and time.monotonic() < deadline:
        time.sleep(0.5)
    left = subprocess.run(["squeue", "-h", "-n", NAME, "-o", "%i %T"], capture_output=True,
                          text=True).stdout.strip()
    if left:
        print(f"dask_slurm_test: jobs stay queued: {left}", file=sys.stderr)
    return not left


def main():
    # A test stopped (ctest's time limit, Ctrl-C) still cancels its jobs on the way out.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda number, frame: sys.exit(128 + number))
    # Debian's Tornado warns about its own event loop when a Dask client starts.
    warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
    started = subprocess.run([str(SOURCE / "scripts" / "slurm_local.sh"), "start"],
                             capture_output=True, text=True)
    if started.returncode != 0:
        print("dask_slurm_test: skipped: Slurm cannot be started here (root, or sudo, and "
              f"Debian's slurm packages are needed): {started.stderr.strip()[-500:]}")
        return 77
    os.environ.setdefault("VARKON_DATA", str(DIST / "Varkon"))
    subprocess.run(["rm", "-rf", str(HERE)], check=True)
    HERE.mkdir(parents=True)
    np.save(HERE / "matrix.npy", matrix())
    local = varkon.map2d(matrix(), threads=1, **PARAMS)
    status = 1
    try:
        for case in (client_outside, client_inside, failing_client):
            started = time.monotonic()
            case(local)
            print(f"dask_slurm_test: {case.__name__}: {time.monotonic() - started:.0f} s",
                  flush=True)
        status = 0
    except Failure as failure:
        print(f"dask_slurm_test: {failure}", file=sys.stderr)
    finally:
        # Also on any other error, and on a signal: sys.exit passes through here.
        if not clean_up():
            status = 1
    if status == 0:
        subprocess.run(["rm", "-rf", str(HERE)], check=True)
        print("dask_slurm_test: passed")
    return status


if __name__ == "__main__":
    sys.exit(main())
