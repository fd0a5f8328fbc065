#!/usr/bin/env python3
"""Wall time of the bundled 64 x 64 example's maps (CIR_R, S 6, R 5, Ep1 4, Ep2 1, method 1)
computed on a Dask cluster of two worker processes on this machine, next to map2d on two
threads of this process, and what a chunk costs beyond its computation. Run with Debian's
Python:

    PYTHONPATH=dist/python VARKON_DATA=dist/Varkon /usr/bin/python3 bench/map2d_executor.py [CHUNK...]

What a chunk costs beyond its computation is measured from Dask's own record of the
computation: the wall time less the busiest worker's computing time, over that worker's
chunks; and as the round trip of chunks that compute nothing (numpy.zeros_like of each chunk's
series: sent, scheduled, run, sent back).
"""
import os
import sys
import time
from pathlib import Path

import numpy as np
from distributed import Client, LocalCluster, get_task_stream

import varkon

ROOT = Path(__file__).resolve().parent.parent
MATRIX = ROOT / "data" / "examples" / "matrices" / "image64.txt"
PARAMS = dict(kernel="CIR_R", S=6, R=5, DL=1, method=1, epochs=(4, 1))


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def main():
    # The chunk map2d chooses for these positions on two workers, then 8.
    chunks = [int(c) for c in sys.argv[1:]] or [None, 8]
    image = np.loadtxt(MATRIX)
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [str(Path(varkon.__file__).parent.parent)] + [os.environ.get("PYTHONPATH", "")])
    print(f"64 x 64 example, {len(os.sched_getaffinity(0))} processors", flush=True)

    varkon.entropy(np.arange(20.0), epochs=1)  # MNIST loaded before any timing
    local_time, local = timed(lambda: varkon.map2d(image, threads=2, **PARAMS))
    positions, series = varkon.series2d(image, kernel="CIR_R", S=6, R=5, DL=1)
    print(f"map2d(threads=2)                          {local_time:6.2f} s  "
          f"({len(positions)} positions)")
    for run in ("first", "again"):  # again: with the engines the first call kept
        many_time, _ = timed(lambda: varkon.entropy_many(series, method=1, epochs=(4, 1),
                                                         threads=2))
        print(f"entropy_many(all series, threads=2) {run:5s} {many_time:6.2f} s")

    start_time, cluster = timed(lambda: LocalCluster(n_workers=2, threads_per_worker=1,
                                                     processes=True, dashboard_address=None))
    client = Client(cluster)
    print(f"LocalCluster(2 processes) started in      {start_time:6.2f} s")
    try:
        for given in chunks:
            chunk = given or varkon._chunk_for(len(positions), 2, series.shape[1])
            count = -(-len(positions) // chunk)
            for run in ("first", "again"):
                with get_task_stream(client) as stream:
                    wall, maps = timed(lambda: varkon.map2d(image, executor=client, chunk=given,
                                                            **PARAMS))
                same = all(np.array_equal(maps[k], local[k]) for k in local)
                busy, tasks = {}, {}
                for task in stream.data:
                    for part in task["startstops"]:
                        if part["action"] == "compute":
                            busy[task["worker"]] = (busy.get(task["worker"], 0.0)
                                                    + part["stop"] - part["start"])
                            tasks[task["worker"]] = tasks.get(task["worker"], 0) + 1
                worker = max(busy, key=busy.get)
                print(f"map2d(executor, chunk={chunk:3d}{'' if given else ' chosen'}) {run:5s} "
                      f"{wall:6.2f} s  "
                      f"({count} chunks, {tasks[worker]} on the busiest worker, computing "
                      f"{busy[worker]:.2f} s: {(wall - busy[worker]) / tasks[worker] * 1000:.0f} "
                      f"ms a chunk beyond; maps {'equal' if same else 'DIFFER'})", flush=True)
            wall, _ = timed(lambda: client.gather([client.submit(np.zeros_like, series[i:i + chunk],
                                                                 pure=False)
                                                   for i in range(0, len(series), chunk)]))
            print(f"  round trip of {count} empty chunks          {wall:6.2f} s  "
                  f"({wall / count * 1000:7.1f} ms a chunk)")
    finally:
        client.close()
        cluster.close()


if __name__ == "__main__":
    main()
