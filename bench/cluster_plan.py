#!/usr/bin/env python3
"""The figures a cluster plan rests on, measured on samples here, and what they make of maps of
10**5 and 10**6 positions:

  - the processor time a map position costs: map2d of the 64 x 64 example at S 4 (289
    positions, CIR_R, R 5, method 1, epochs (4, 1), the map defaults but S) on one thread and
    on two, side by side round after round, as the process's own processor time, so that a
    busy machine shows as a spread of the rounds and not as a wrong figure;
  - the memory of a Dask worker, as `dask worker` runs it (a nanny process and a worker
    process) with 1, 2 and 4 threads, before its first task and after a map;
  - the memory of the caller of map2d(executor=) for a map of 10**5 and of 10**6 positions (316
    x 316 and 1000 x 1000 at S 1), each in a process of its own, its chunks computed by a
    stand-in that costs next to nothing (the cutting, the sending and the assembling are what
    is measured).

Run with Debian's Python:

    PYTHONPATH=dist/python VARKON_DATA=dist/Varkon /usr/bin/python3 bench/cluster_plan.py [ROUNDS]
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import varkon

ROOT = Path(__file__).resolve().parent.parent
IMAGE = ROOT / "data" / "examples" / "matrices" / "image64.txt"
PARAMS = dict(kernel="CIR_R", S=4, R=5, method=1, epochs=(4, 1))


def cpu():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def processor_time(rounds):
    """Processor-seconds a position, for 1 and 2 threads, each round both."""
    image = np.loadtxt(IMAGE)
    varkon.map2d(image[:12, :12], **PARAMS, threads=2)  # MNIST loaded, engines built
    per = {1: [], 2: []}
    print(f"processor time a position: the 64 x 64 example at S 4, {len(os.sched_getaffinity(0))}"
          " processors")
    for k in range(rounds):
        line = []
        for threads in (1, 2):
            before_cpu, before = cpu(), time.perf_counter()
            maps = varkon.map2d(image, **PARAMS, threads=threads)
            used, wall = cpu() - before_cpu, time.perf_counter() - before
            positions = len(maps["values"])
            per[threads].append(used / positions)
            line.append(f"{threads} thread{'s' if threads > 1 else ''}: {used:5.1f} s of "
                        f"processor in {wall:5.1f} s, {used / positions * 1000:5.1f} ms a "
                        "position")
        print(f"  round {k + 1}: {positions} positions; " + "; ".join(line), flush=True)
    ratios = [b / a for a, b in zip(per[1], per[2])]
    print(f"  median: {statistics.median(per[1]) * 1000:.1f} ms a position on one thread, "
          f"{statistics.median(per[2]) * 1000:.1f} ms on two (range "
          f"{min(per[1]) * 1000:.1f}-{max(per[1]) * 1000:.1f} and "
          f"{min(per[2]) * 1000:.1f}-{max(per[2]) * 1000:.1f}); two against one, round by round: "
          + ", ".join(f"{r:.2f}" for r in ratios))
    return statistics.median(per[1])


def memory_of_this_process():
    """(resident now, peak) in MB, of the process it runs in."""
    fields = {}
    with open("/proc/self/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            fields[key] = value
    return (int(fields["VmRSS"].split()[0]) / 1024, int(fields["VmHWM"].split()[0]) / 1024)


def worker_memory():
    """Resident and peak memory of a `dask worker` of 1 and of 2 threads (its worker and its
    nanny process), before its first task and after the 289 positions."""
    from distributed import Client

    image = np.loadtxt(IMAGE)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(Path(varkon.__file__).parent.parent), os.environ.get("PYTHONPATH", "")]))
    print("\nmemory of a `dask worker` (MB: resident / peak), its nanny apart")
    for threads in (1, 2, 4):
        with tempfile.TemporaryDirectory() as folder:
            file = Path(folder) / "scheduler.json"
            processes = [subprocess.Popen(
                ["dask", "scheduler", "--scheduler-file", str(file), "--host", "127.0.0.1",
                 "--port", "0", "--dashboard-address", ":0"], env=env,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
            try:
                while not file.exists():
                    time.sleep(0.1)
                processes.append(subprocess.Popen(
                    ["dask", "worker", "--scheduler-file", str(file), "--host", "127.0.0.1",
                     "--nthreads", str(threads), "--nworkers", "1", "--no-dashboard"], env=env,
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                with Client(scheduler_file=str(file)) as client:
                    client.wait_for_workers(1, timeout=120)
                    started = list(client.run(memory_of_this_process).values())[0]
                    nanny = list(client.run(memory_of_this_process, nanny=True).values())[0]
                    varkon.map2d(image, **PARAMS, executor=client, chunk=16)
                    after = list(client.run(memory_of_this_process).values())[0]
            finally:
                for process in reversed(processes):
                    process.terminate()
                for process in processes:
                    process.wait()
        print(f"  {threads} thread{'s' if threads > 1 else ''}: the worker {started[0]:.0f} / "
              f"{started[1]:.0f} started, {after[0]:.0f} / {after[1]:.0f} after the map; its "
              f"nanny {nanny[0]:.0f} / {nanny[1]:.0f}", flush=True)


CALLER = r"""
import sys
from concurrent.futures import Future
import numpy as np
import varkon

def peak():
    # VmHWM, not ru_maxrss: the peak of this process's own memory, where ru_maxrss starts
    # from the parent's at the fork.
    with open("/proc/self/status") as status:
        return next(int(l.split()[1]) for l in status if l.startswith("VmHWM")) / 1024

def stand_in(positions, series, method, epochs, threads):
    mean = series.mean(axis=1)
    return np.column_stack((np.asarray(positions, dtype=float), 0.5 + 0.4 * np.sin(mean),
                            0.5 + 0.4 * np.cos(mean)))

class StandIn:
    # As a Dask client of a thousand workers, each chunk computed at once by the stand-in.
    def nthreads(self):
        return {i: 1 for i in range(1000)}
    def submit(self, fn, *args):
        future = Future()
        future.set_result(stand_in(*args))
        return future

side = int(sys.argv[1])
matrix = np.sin(np.arange(side * side, dtype=float) * 0.37).reshape(side, side)
before = peak()
maps = varkon.map2d(matrix, S=1, R=5, executor=StandIn())
print(len(maps["values"]), f"{before:.0f}", f"{peak():.0f}")
"""


def caller_memory():
    print("\nthe caller of map2d(executor=), S 1, R 5, chunks for a thousand workers computed by "
          "a stand-in (MB)")
    for side in (316, 1000):
        out = subprocess.run([sys.executable, "-c", CALLER, str(side)], check=True,
                             capture_output=True, text=True).stdout.split()
        positions, before, peak = int(out[0]), float(out[1]), float(out[2])
        print(f"  {side} x {side}: {positions} positions, {before:.0f} before the map, "
              f"{peak:.0f} at the peak", flush=True)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    per_position = processor_time(rounds)
    worker_memory()
    caller_memory()
    print("\nextrapolated from the median on one thread:")
    for positions in (10**5, 10**6):
        hours = positions * per_position / 3600
        print(f"  {positions} positions: {hours:.1f} processor-hours; on 100 processors "
              f"{hours / 100 * 60:.0f} min, on 1000 {hours / 1000 * 60:.1f} min")


if __name__ == "__main__":
    main()
