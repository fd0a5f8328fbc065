#!/usr/bin/env python3
"""Wall time of the bundled 64 x 64 example's maps (CIR_R, S 6, R 5, Ep1 4, Ep2 1, method 1)
for two or more builds side by side: in every round each build's Launcher with the threads
executor, its Launcher with the local pool and its varkon.map2d run in turn, so that a noisy
machine weighs on all alike. The maps of every build must be the same, byte for byte (map2d's
values exactly). Run with Debian's Python:

    /usr/bin/python3 bench/example_side_by_side.py [--rounds R] DIST [DIST ...]

DIST is a dist/ folder (the Launcher, Varkon_for_copy/ and python/).
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MATRIX = ROOT / "data" / "examples" / "matrices" / "image64.txt"
PROCESSORS = len(os.sched_getaffinity(0))
HEADLESS = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}

MAP2D = """
import sys, time, hashlib
import numpy as np
import varkon
matrix = np.loadtxt(sys.argv[1])
varkon.entropy(np.arange(100.0), epochs=1)  # the reference data, loaded before the clock
start = time.perf_counter()
maps = varkon.map2d(matrix, kernel="CIR_R", S=6, R=5, DL=1, method=1, epochs=(4, 1))
seconds = time.perf_counter() - start
print(seconds, hashlib.sha256(np.ascontiguousarray(maps["values"]).tobytes()).hexdigest())
"""


def launcher(dist, executor):
    """(seconds, digest of every output file) of one headless Launcher run."""
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(MATRIX, folder)
        before = set(os.listdir(folder))
        start = time.perf_counter()
        subprocess.run([dist / "Launcher", "--folder", folder, "--kernel", "CIR_R", "--S", "6",
                        "--R", "5", "--DL", "1", "--ep1", "4", "--ep2", "1", "--method", "1",
                        "--Nth", str(PROCESSORS), "--no-pause", "--executor", executor],
                       check=True, capture_output=True, env=HEADLESS)
        seconds = time.perf_counter() - start
        digest = hashlib.sha256()
        for name in sorted(set(os.listdir(folder)) - before):
            path = Path(folder) / name
            # The picture of the Launcher's window shows its layout, not the values.
            if path.is_file() and "_Form_" not in name:
                digest.update(name.encode() + b"\0" + path.read_bytes())
        return seconds, digest.hexdigest()


def map2d(dist):
    env = dict(HEADLESS, PYTHONPATH=str(dist / "python"))
    out = subprocess.run([sys.executable, "-c", MAP2D, str(MATRIX)], check=True,
                         capture_output=True, text=True, env=env).stdout.split()
    return float(out[0]), out[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("dists", nargs="+", type=Path)
    args = parser.parse_args()
    runs = {"Launcher --executor threads": lambda d: launcher(d, "threads"),
            "Launcher, local pool": lambda d: launcher(d, "local"),
            "varkon.map2d": map2d}
    times = {(what, dist): [] for what in runs for dist in args.dists}
    digests = {}
    print(f"64 x 64 example, 144 positions, {PROCESSORS} processors, Nth and threads "
          f"{PROCESSORS}")
    for round_ in range(1, args.rounds + 1):
        for what, run in runs.items():
            for dist in args.dists:
                seconds, digest = run(dist.resolve())
                times[(what, dist)].append(seconds)
                digests.setdefault(what, set()).add(digest)
                print(f"round {round_}  {what:28s} {str(dist):32s} {seconds:7.2f} s", flush=True)
    print("best of each:")
    first = args.dists[0]
    for what in runs:
        for dist in args.dists:
            best = min(times[(what, dist)])
            ratio = best / min(times[(what, first)])
            print(f"  {what:28s} {str(dist):32s} {best:7.2f} s  {ratio:.2f}x the first")
    same = all(len(d) == 1 for d in digests.values())
    print("outputs identical across builds" if same else "OUTPUTS DIFFER between builds")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
