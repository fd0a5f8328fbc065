#!/usr/bin/env python3
"""What map2d(executor=...) costs its caller, against what its workers compute: the caller's
processor time (cutting each chunk's series, sending it, following its future, checking and
keeping its values, assembling the maps) per chunk and as a share of the workers' computing
time, for the chunk map2d chooses and for fixed ones.

The workers are a Dask scheduler and two workers started here as processes of their own, so
that the caller's processor time is its own. The workers' computing time per position is
measured on a real map (the 64 x 64 example, epochs (4, 1)); the large maps are then sent with
a stand-in for each chunk's computation (its values from its series' means), so that the
caller's side is measured at 10**5 and 10**6 positions without hours of computing, also as if
the cluster had a thousand workers (the chunk map2d chooses follows the workers it counts).
Run with Debian's Python:

    PYTHONPATH=dist/python VARKON_DATA=dist/Varkon /usr/bin/python3 bench/map2d_client.py
"""
import os
import resource
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from distributed import Client, LocalCluster, get_task_stream

import varkon

ROOT = Path(__file__).resolve().parent.parent
WORKERS = 2


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def stand_in_chunk(positions, series, method, epochs, threads):
    """A chunk's rows as varkon computes them, with values from each series' mean."""
    mean = series.mean(axis=1)
    return np.column_stack((np.asarray(positions, dtype=float), 0.5 + 0.4 * np.sin(mean),
                            0.5 + 0.4 * np.cos(mean)))


class StandIn:
    """The client, with each chunk computed by the stand-in and as many workers as asked."""

    def __init__(self, client, workers):
        self.client, self.workers = client, workers

    def nthreads(self):
        return {f"worker {i}": 1 for i in range(self.workers)}

    def submit(self, fn, *args):
        return self.client.submit(stand_in_chunk, *args, pure=False)


def start_cluster(folder):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(Path(varkon.__file__).parent.parent), os.environ.get("PYTHONPATH", "")]))
    file = folder / "scheduler.json"
    processes = [subprocess.Popen(["dask-scheduler", "--scheduler-file", str(file), "--port",
                                   "0", "--dashboard-address", ":0"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
    while not file.exists():
        time.sleep(0.1)
    for _ in range(WORKERS):
        processes.append(subprocess.Popen(
            ["dask-worker", "--scheduler-file", str(file), "--nthreads", "1", "--nworkers", "1",
             "--no-dashboard"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    return file, processes


def timed_map(executor, matrix, **params):
    before_cpu, before = cpu(), time.perf_counter()
    maps = varkon.map2d(matrix, executor=executor, **params)
    return maps, cpu() - before_cpu, time.perf_counter() - before


def table(client, per_position, rows):
    print(f"{'positions':>9s} {'workers':>7s} {'chunk':>6s} {'chunks':>6s} "
          f"{'caller':>8s} {'a chunk':>8s} {'workers would compute':>22s} {'share':>6s}")
    for side, workers, chunk in rows:
        matrix = np.sin(np.arange(side * side) * 0.37).reshape(side, side)
        maps, caller, wall = timed_map(StandIn(client, workers), matrix, S=1, R=5, chunk=chunk)
        positions = len(maps["values"])
        used = chunk or varkon._chunk_for(positions, workers, 81)
        chunks = -(-positions // used)
        work = positions * per_position
        print(f"{positions:9d} {workers:7d} {used:6d} {chunks:6d} {caller:7.1f}s "
              f"{caller / chunks * 1000:6.1f}ms {work:20.0f} s {caller / work:6.2%}", flush=True)


def main():
    per_position = None
    with tempfile.TemporaryDirectory() as folder:
        file, processes = start_cluster(Path(folder))
        try:
            client = Client(scheduler_file=str(file))
            client.wait_for_workers(WORKERS, timeout=120)
            print(f"Dask scheduler and {WORKERS} workers of one thread, processes of their own; "
                  f"{len(os.sched_getaffinity(0))} processors", flush=True)

            image = np.loadtxt(ROOT / "data" / "examples" / "matrices" / "image64.txt")
            params = dict(S=6, R=5, method=1, epochs=(4, 1))
            varkon.map2d(image, executor=client, **params)  # the workers load MNIST once
            with get_task_stream(client) as stream:
                maps, caller, wall = timed_map(client, image, **params)
            computing = sum(part["stop"] - part["start"] for task in stream.data
                            for part in task["startstops"] if part["action"] == "compute")
            per_position = computing / len(maps["values"])
            print(f"the 64 x 64 example, epochs (4, 1), the chunk chosen: {len(maps['values'])} "
                  f"positions in {wall:.1f} s; the workers computed {computing:.1f} s, "
                  f"{per_position * 1000:.1f} ms a position; the caller {caller:.2f} s")

            print()
            table(client, per_position, [(315, WORKERS, 16), (315, WORKERS, 128),
                                         (315, WORKERS, None), (315, 1000, None),
                                         (1000, WORKERS, None), (1000, 1000, None)])
            client.close()
        finally:
            for process in processes:
                process.terminate()
            for process in processes:
                process.wait()
    # The same with the scheduler in the caller's process, as a LocalCluster runs it: the
    # caller's processor time then holds the scheduler's too.
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        print(f"\nthe same with a LocalCluster, whose scheduler runs in the caller's process")
        table(client, per_position, [(315, WORKERS, 16), (315, WORKERS, None)])


if __name__ == "__main__":
    main()
