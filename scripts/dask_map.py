#!/usr/bin/python3
"""The Varkon2D maps of one matrix on a Dask cluster, such as the one scripts/dask_on_slurm.sh
starts as a Slurm job: varkon.map2d(executor=client), saved as the dict it returns
(ep1, ep2, li, values, positions) in one NumPy .npz file.

    dask_map.py MATRIX OUTPUT.npz [--scheduler-file FILE] [--workers N] [--shutdown]
                [--kernel K] [--S n] [--R n] [--DL n] [--method m] [--ep1 n] [--ep2 n]
                [--remove-mean] [--remove-constant C] [--chunk N]

MATRIX is a 2-D .npy file or a text matrix numpy.loadtxt reads. It connects through
--scheduler-file, else DASK_SCHEDULER_ADDRESS (dask_on_slurm.sh sets it for its COMMAND).
"""
import argparse
import os
import sys
import time
from pathlib import Path

import numpy as np

import varkon


def arguments():
    parser = argparse.ArgumentParser(
        description="The Varkon2D maps of MATRIX on a Dask cluster, saved as OUTPUT.npz.")
    parser.add_argument("matrix", metavar="MATRIX",
                        help="a 2-D .npy file, or a text matrix numpy.loadtxt reads")
    parser.add_argument("output", metavar="OUTPUT",
                        help="the .npz file of the maps (ep1, ep2, li, values, positions)")
    parser.add_argument("--scheduler-file", metavar="FILE",
                        help="the scheduler's file (default: $DASK_SCHEDULER_ADDRESS)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="workers to wait for before the map starts (default: the Slurm "
                             "job's tasks, $SLURM_NTASKS, else 1)")
    parser.add_argument("--wait", type=float, default=600, metavar="SECONDS",
                        help="how long to wait for them (default 600)")
    parser.add_argument("--shutdown", action="store_true",
                        help="shut the cluster down once the maps are saved (ends its job)")
    parser.add_argument("--kernel", default="CIR_R", choices=["CIR_R", "SQCi_R", "SQRo_R",
                                                              "SQCo_R"])
    parser.add_argument("--S", type=int, default=6)
    parser.add_argument("--R", type=int, default=5)
    parser.add_argument("--DL", type=int, default=1)
    parser.add_argument("--method", type=int, default=1)
    parser.add_argument("--ep1", type=int, default=4)
    parser.add_argument("--ep2", type=int, default=1)
    parser.add_argument("--remove-mean", action="store_true")
    parser.add_argument("--remove-constant", type=float, metavar="C")
    parser.add_argument("--chunk", type=int, metavar="N",
                        help="positions a task (default: map2d's choice for the workers)")
    return parser.parse_args()


def read_matrix(path):
    if path.endswith(".npy"):
        return np.load(path, allow_pickle=False)
    return np.loadtxt(path)


class Progress:
    """A line on standard error a minute, and the last one: a job's log, not a terminal."""

    def __init__(self, every=60.0):
        self.every, self.start, self.last = every, time.monotonic(), None

    def __call__(self, done, total):
        now = time.monotonic()
        if done < total and self.last is not None and now - self.last < self.every:
            return
        self.last = now
        print(f"dask_map: {done} of {total} positions, {now - self.start:.0f} s",
              file=sys.stderr, flush=True)


def main():
    args = arguments()
    from distributed import Client

    matrix = read_matrix(args.matrix)
    if args.scheduler_file:
        client = Client(scheduler_file=args.scheduler_file)
    elif os.environ.get("DASK_SCHEDULER_ADDRESS"):
        client = Client()
    else:
        sys.exit("dask_map: no cluster: give --scheduler-file, or run it as dask_on_slurm.sh's "
                 "COMMAND")
    workers = args.workers or int(os.environ.get("SLURM_NTASKS", "1"))
    # map2d sizes its chunks for the workers it counts when it starts: all of them.
    client.wait_for_workers(workers, timeout=args.wait)
    print(f"dask_map: {len(client.nthreads())} workers, "
          f"{sum(client.nthreads().values())} threads", file=sys.stderr, flush=True)
    maps = varkon.map2d(matrix, kernel=args.kernel, S=args.S, R=args.R, DL=args.DL,
                        method=args.method, epochs=(args.ep1, args.ep2),
                        remove_mean=args.remove_mean, remove_constant=args.remove_constant,
                        executor=client, chunk=args.chunk, progress=Progress())
    # Whole or not at all: a job killed while saving leaves no half file under the name.
    output = Path(args.output)
    partial = output.with_name(output.name + ".partial.npz")
    np.savez(partial, **maps)
    os.replace(partial, output)
    print(output)
    if args.shutdown:
        client.shutdown()
    else:
        client.close()


if __name__ == "__main__":
    main()
