#!/usr/bin/python3
"""The Varkon2D maps of one matrix on a Dask cluster, such as the one scripts/dask_on_slurm.sh
starts as a Slurm job: varkon.map2d(executor=client), saved as the dict it returns
(ep1, ep2, li, values, positions) in one NumPy .npz file.

    dask_map.py MATRIX OUTPUT [OPTIONS]    (dask_map.py --help lists them)

MATRIX is a 2-D .npy file, as numpy.save writes it. It connects through
--scheduler-file, else DASK_SCHEDULER_ADDRESS (dask_on_slurm.sh sets it for its COMMAND).
"""
import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import varkon


def setting(option):
    """The reader of a map setting's text, the rule of varkon map and the Launcher."""
    def read(text):
        try:
            return varkon._varkon._command_line_value(option, text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None
    return read


def usage():
    kernels = "|".join(varkon._MAP_OPTIONS["kernel"]["names"])
    method = varkon._MAP_OPTIONS["method"]
    return f"""dask_map.py MATRIX OUTPUT [--scheduler-file FILE] [--workers N] [--wait SECONDS]
                   [--shutdown] [--kernel {kernels}] [--S n] [--R n]
                   [--DL n] [--method {method['low']}..{method['high']}] [--ep1 n] [--ep2 n] [--remove-mean]
                   [--remove-constant C] [--chunk N]"""


def arguments():
    parser = argparse.ArgumentParser(
        usage=usage(), description="The Varkon2D maps of MATRIX on a Dask cluster, saved in "
        "OUTPUT, a .npz file of the dict varkon.map2d returns.",
        epilog="Exit status: 0 on success; 1 when a chunk of positions fails (its error names "
        "them); 2 for a bad option or MATRIX, or no cluster.")
    parser.add_argument("matrix", metavar="MATRIX",
                        help="the matrix, a 2-D .npy file (numpy.save)")
    parser.add_argument("output", metavar="OUTPUT",
                        help="the .npz file of the maps (ep1, ep2, li, values, positions)")
    parser.add_argument("--scheduler-file", metavar="FILE",
                        help="the scheduler's file (default: the cluster of "
                             "$DASK_SCHEDULER_ADDRESS, which dask_on_slurm.sh sets for its "
                             "COMMAND)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="the workers to wait for before the map starts, since map2d sizes "
                             "its chunks for those it counts (default: the Slurm job's tasks, "
                             "$SLURM_NTASKS, else 1)")
    parser.add_argument("--wait", type=float, default=600, metavar="SECONDS",
                        help="how long to wait for them (default 600)")
    parser.add_argument("--shutdown", action="store_true",
                        help="shut the cluster down once the maps are saved (ends its job)")
    # The map's settings, their defaults and help from varkon's table, as varkon map takes them.
    options = varkon._MAP_OPTIONS
    kernels = options["kernel"]["names"]
    parser.add_argument("--kernel", type=setting("--kernel"), default=options["kernel"]["default"],
                        metavar="|".join(kernels),
                        help=f"the kernel (default {options['kernel']['default']})")
    for name, metavar in (("S", "n"), ("R", "n"), ("DL", "n"), ("method", None), ("ep1", "n"),
                          ("ep2", "n")):
        entry = options[name]
        squares = f", {entry['square_high']} for the squares" if "square_high" in entry else ""
        parser.add_argument(f"--{name}", type=setting(f"--{name}"), default=entry["default"],
                            metavar=metavar or f"{entry['low']}..{entry['high']}",
                            help=f"{entry['help']}, {entry['low']} to {entry['high']}{squares} "
                            f"(default {entry['default']})")
    parser.add_argument("--remove-mean", action="store_true",
                        help="subtract the matrix's mean first")
    parser.add_argument("--remove-constant", type=setting("--remove-constant"), metavar="C",
                        help="subtract the constant C, a number with a decimal point, first")
    parser.add_argument("--chunk", type=int, metavar="N",
                        help="positions a task (default: map2d's choice for the workers)")
    return parser.parse_args()


def read_matrix(path):
    # A .npy file holds the values exactly as numpy had them; text and pictures have reading
    # rules of their own, which numpy (or varkon map) applies before the file comes here.
    if not path.endswith(".npy"):
        raise ValueError("not a .npy file: save the matrix with numpy.save first")
    return np.load(path, allow_pickle=False)


def output_refusal(path):
    """Why the maps could not be saved as OUTPUT, or None: asked before anything is computed, so
    that hours of a cluster's work never end in a folder that takes no file."""
    output = Path(path)
    folder = output.parent
    if output.is_dir():
        return "is a folder: OUTPUT names the .npz file of the maps"
    if not folder.is_dir():
        return f"its folder {folder} does not exist"
    # Made and removed at once: only a file really made says the folder takes one (a read-only
    # file system, a full quota or permissions all refuse it here).
    try:
        with tempfile.NamedTemporaryFile(dir=folder, prefix=f".{output.name}.", suffix=".check"):
            pass
    except OSError as error:
        return f"no file can be made in {folder}: {error.strerror or error}"
    return None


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

    for name, value, low, high in (("--workers", args.workers, 1, 100000),
                                   ("--chunk", args.chunk, 1, 1000000)):
        if value is not None and not low <= value <= high:
            print(f"dask_map: {name} must be from {low} to {high}, not {value}", file=sys.stderr)
            return 2
    if not args.wait > 0:
        print(f"dask_map: --wait must be more than 0 seconds, not {args.wait}", file=sys.stderr)
        return 2

    refusal = output_refusal(args.output)
    if refusal:
        print(f"dask_map: {args.output}: {refusal}", file=sys.stderr)
        return 2
    try:
        matrix = read_matrix(args.matrix)
    except (OSError, ValueError) as error:
        print(f"dask_map: {args.matrix}: {error}", file=sys.stderr)
        return 2
    settings = dict(kernel=args.kernel, S=args.S, R=args.R, DL=args.DL, method=args.method,
                    epochs=(args.ep1, args.ep2), remove_mean=args.remove_mean,
                    remove_constant=args.remove_constant)
    try:
        # The checks map2d makes before it sends anything, made before the workers are waited
        # for: a setting out of range is told at once, not after the cluster has started.
        positions = varkon._varkon._MapSeries(matrix, *settings.values()).count
    except (ValueError, TypeError) as error:
        print(f"dask_map: {error}", file=sys.stderr)
        return 2
    if args.scheduler_file:
        client = Client(scheduler_file=args.scheduler_file)
    elif os.environ.get("DASK_SCHEDULER_ADDRESS"):
        client = Client()
    else:
        print("dask_map: no cluster: give --scheduler-file, or run it as dask_on_slurm.sh's "
              "COMMAND", file=sys.stderr)
        return 2
    workers = args.workers or int(os.environ.get("SLURM_NTASKS", "1"))
    # map2d sizes its chunks for the workers it counts when it starts: all of them.
    try:
        client.wait_for_workers(workers, timeout=args.wait)
    except (TimeoutError, OSError) as error:  # asyncio's and distributed's timeouts among them
        came = len(client.nthreads())
        print(f"dask_map: {came} of the {workers} workers asked for came within {args.wait:g} s "
              f"({type(error).__name__}): give --workers {max(came, 1)} or a longer --wait, or "
              "see why the cluster's workers did not start", file=sys.stderr)
        client.close()
        return 2
    print(f"dask_map: {positions} positions on {len(client.nthreads())} workers, "
          f"{sum(client.nthreads().values())} threads", file=sys.stderr, flush=True)
    try:
        maps = varkon.map2d(matrix, **settings, executor=client, chunk=args.chunk,
                            progress=Progress())
    except Exception as error:
        # A chunk's error (a worker without the package or the MNIST files among them) names
        # its positions; a ValueError without them is map2d's refusal of --chunk.
        if hasattr(error, "positions"):
            print(f"dask_map: {type(error).__name__}: {error}", file=sys.stderr)
            return 1
        if isinstance(error, ValueError):
            print(f"dask_map: {error}", file=sys.stderr)
            return 2
        raise
    # Whole or not at all: a job killed while saving leaves no half file under the name.
    output = Path(args.output)
    partial = output.with_name(output.name + ".partial.npz")
    try:
        np.savez(partial, **maps)
        os.replace(partial, output)
    except OSError as error:
        partial.unlink(missing_ok=True)
        print(f"dask_map: the maps could not be saved as {output}: {error}", file=sys.stderr)
        return 1
    print(output)
    if args.shutdown:
        client.shutdown()
    else:
        client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
