#!/usr/bin/env python3
"""Processor time (user + system) of the short runs whose cost is mostly start-up, and of maps
with repeated series, for two or more builds side by side: in every round each build runs each
case in turn, so that a noisy machine weighs on all alike. Prints every run, then for each case
the median of each build's time over the first build's, with the lowest and highest ratio of the
rounds. The outputs of every build must be the same, byte for byte. Run with Debian's Python:

    /usr/bin/python3 bench/start_up_side_by_side.py [--rounds R] DIST [DIST ...]

DIST is a dist/ folder (varkon, Varkon_for_copy/). The cases:
  entropy   varkon entropy of one series of 100 values at 1 epoch (default threads)
  worker    a calculator worker folder with one series of 81 values, Ep1 4, Ep2 1, method 1,
            headless, started as the Launcher starts one folder (--threads min(processors, 10)
            --no-pause)
  flat      varkon map of a 64 x 64 picture whose upper half is one grey (a sky), S 4, R 3
  natural   the same picture without the flat half (smooth shapes and noise)
The reference data each build prepares or maps is made once before the first round.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
from PIL import Image

PROCESSORS = len(os.sched_getaffinity(0))
HEADLESS = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def processor_seconds(command, cwd=None):
    """Runs `command`, returning its children's user + system seconds and its standard output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, cwd=cwd, env=HEADLESS, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed ({done.returncode}): {done.stderr.decode()}")
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return seconds, done.stdout


def pictures(work):
    rng = np.random.default_rng(5)
    y, x = np.mgrid[0:64, 0:64]
    natural = 128 + 60 * np.sin(x / 7.0) * np.cos(y / 9.0) + rng.normal(0, 12, (64, 64))
    natural = natural.clip(0, 255).astype(np.uint8)
    flat = natural.copy()
    flat[:32, :] = 200
    Image.fromarray(natural).save(work / "natural.png")
    Image.fromarray(flat).save(work / "flat.png")


def series_file(path, count, seed):
    x = seed
    lines = []
    for _ in range(count):
        x = (x * 1103515245 + 12345) % 2147483648
        lines.append(str(x // 8388608))
    path.write_text("\n".join(lines) + "\n")


def worker_folder(dist, folder):
    template = Path(dist) / "Varkon_for_copy"
    (folder / "DATA").mkdir(parents=True)
    for name in ("DATA_RESULT", "Results"):
        (folder / name).mkdir()
    for name in ("MNIST_10", "T_pattern"):
        (folder / name).symlink_to(template / name)
    shutil.copy(template / "Varkon", folder / "Varkon")
    (folder / "Init.txt").write_text("4\n1\nAUTO=YES\nMETHOD=1\nN=19625\nPath=\n")
    series_file(folder / "DATA" / "series_001.txt", 81, 12345)


def run_case(case, dist, work, index):
    varkon = str(Path(dist) / "varkon")
    if case == "entropy":
        return processor_seconds([varkon, "entropy", str(work / "s100.txt"), "--epochs", "1"])
    if case == "worker":
        folder = work / f"worker_{index}"
        for name in ("DATA_RESULT", "Results"):
            shutil.rmtree(folder / name)
            (folder / name).mkdir()
        threads = str(min(PROCESSORS, 10))
        seconds, _ = processor_seconds([str(folder / "Varkon"), "--threads", threads,
                                        "--no-pause"], cwd=folder)
        return seconds, (folder / "DATA_RESULT" / "series_001_Result.txt").read_bytes()
    prefix = work / f"map_{index}_{case}"
    seconds, _ = processor_seconds([varkon, "map", str(work / f"{case}.png"), "-o", str(prefix),
                                    "--S", "4", "--R", "3"])
    maps = b"".join(Path(f"{prefix}_{m}.npy").read_bytes() for m in ("ep1", "ep2", "li"))
    return seconds, maps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("dists", nargs="+")
    args = parser.parse_args()
    cases = ["entropy", "worker", "flat", "natural"]
    with tempfile.TemporaryDirectory() as name:
        work = Path(name)
        series_file(work / "s100.txt", 100, 777)
        pictures(work)
        for i, dist in enumerate(args.dists):
            worker_folder(dist, work / f"worker_{i}")
            run_case("entropy", dist, work, i)  # the reference prepared before the clock
        times = {(c, i): [] for c in cases for i in range(len(args.dists))}
        for r in range(1, args.rounds + 1):
            for case in cases:
                outputs = []
                for i, dist in enumerate(args.dists):
                    seconds, output = run_case(case, dist, work, i)
                    times[(case, i)].append(seconds)
                    outputs.append(output)
                    print(f"round {r}  {case:8} {dist:40} {seconds:7.3f} processor-s", flush=True)
                if any(o != outputs[0] for o in outputs):
                    sys.exit(f"the outputs of {case} differ between the builds")
        print(f"\nratios to {args.dists[0]}: median (lowest .. highest of {args.rounds} rounds)")
        for case in cases:
            base = times[(case, 0)]
            for i, dist in enumerate(args.dists[1:], start=1):
                ratios = [t / b for t, b in zip(times[(case, i)], base)]
                print(f"{case:8} {dist:40} {statistics.median(times[(case, i)]):7.3f} s against "
                      f"{statistics.median(base):7.3f} s: {statistics.median(ratios):.2f} "
                      f"({min(ratios):.2f} .. {max(ratios):.2f}), outputs the same")


if __name__ == "__main__":
    main()
