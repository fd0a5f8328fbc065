#!/usr/bin/env python3
"""The marginal processor time of a map position (81 cells: SQRo_R, R 4, S 1; method 1, epochs
4 and 1) for two builds side by side: `varkon map` on one thread and `varkon.map2d` on 8
threads, each a 25 x 25 matrix (625 positions) against a 7 x 7 one (49), user plus system
time of the process, the builds alternating pair after pair; the maps of the two builds are
compared byte for byte. Run with Debian's Python:

    /usr/bin/python3 bench/position_cost.py OLD_DIST NEW_DIST [PAIRS]

where a dist is a laid out build (its varkon program and python/ folder).
"""
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

BIG, SMALL = 25, 7
MAP2D = """
import sys, numpy as np, varkon
matrix = np.load(sys.argv[1])
maps = varkon.map2d(matrix, kernel="SQRo_R", S=1, R=4, method=1, epochs=(4, 1), threads=8)
np.save(sys.argv[2], np.stack([maps["ep1"], maps["ep2"], maps["li"]]))
"""


def processor_seconds(command, env=None):
    before = os.times()
    subprocess.run(command, check=True, capture_output=True, env=env)
    after = os.times()
    return (after.children_user - before.children_user) + (
        after.children_system - before.children_system)


def varkon_map(dist, matrix, out):
    return processor_seconds(
        [str(Path(dist) / "varkon"), "map", str(matrix), "-o", str(out), "--kernel", "SQRo_R",
         "--R", "4", "--S", "1", "--method", "1", "--ep1", "4", "--ep2", "1", "--threads", "1"])


def map2d(dist, matrix, out):
    env = dict(os.environ, PYTHONPATH=str(Path(dist) / "python"))
    return processor_seconds(["/usr/bin/python3", "-c", MAP2D, str(matrix), str(out)], env)


def main():
    old, new = sys.argv[1], sys.argv[2]
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rng = np.random.default_rng(5)
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        matrices = {}
        for n in (BIG, SMALL):
            matrices[n] = work / f"m{n}.npy"
            np.save(matrices[n], rng.integers(0, 256, (n, n)).astype(np.uint8))
        for name, run, files in (("varkon map, 1 thread", varkon_map, ("_ep1.npy", "_ep2.npy",
                                                                        "_li.npy")),
                                 ("map2d, 8 threads", map2d, (".npy",))):
            ratios, costs = [], {"old": [], "new": []}
            same = True
            for pair in range(pairs):
                for which, dist in (("old", old), ("new", new)):
                    times = {n: run(dist, matrices[n], work / f"{which}{n}") for n in (BIG, SMALL)}
                    costs[which].append((times[BIG] - times[SMALL]) / (BIG * BIG - SMALL * SMALL))
                ratios.append(costs["new"][-1] / costs["old"][-1])
                for n in (BIG, SMALL):
                    for suffix in files:
                        a = (work / f"old{n}{suffix}").read_bytes()
                        b = (work / f"new{n}{suffix}").read_bytes()
                        same = same and a == b
                print(f"{name}: pair {pair + 1}: old {costs['old'][-1] * 1e3:.2f} ms, new "
                      f"{costs['new'][-1] * 1e3:.2f} ms a position, ratio {ratios[-1]:.3f}",
                      flush=True)
            print(f"{name}: ratio median {statistics.median(ratios):.3f}, from "
                  f"{min(ratios):.3f} to {max(ratios):.3f}; maps "
                  f"{'byte for byte equal' if same else 'DIFFER'}", flush=True)


if __name__ == "__main__":
    main()
