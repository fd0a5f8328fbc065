#!/usr/bin/env python3
"""Peak memory (and time) of Python's map pieces on large maps, each measured in a process of
its own, with a stand-in for the entropy that costs next to nothing (each position's two values
from its series' mean), so that what is measured is the cutting and the assembling:

  - series2d of a 1000 x 1000 matrix at S 1, R 5 (10**6 positions): all series at once, and
    series2d_chunks going through the same series a chunk at a time;
  - a 3000 x 4000 matrix at S 2, R 5 (3 x 10**6 positions) cut by series2d_chunks and assembled
    by assemble2d.

Run with Debian's Python:

    PYTHONPATH=dist/python VARKON_DATA=dist/Varkon /usr/bin/python3 bench/map_memory.py
"""
import resource
import subprocess
import sys
import time

CASE = r"""
import resource, sys, time
import numpy as np
import varkon

what, rows, cols, S, R = sys.argv[1], *map(int, sys.argv[2:6])
matrix = np.sin(np.arange(rows * cols, dtype=float) * 0.001).reshape(rows, cols) * 100
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
start = time.perf_counter()
if what == "series2d":
    positions, series = varkon.series2d(matrix, S=S, R=R)
    count, held = len(positions), series.nbytes / 2**20
elif what == "chunks":
    count, held = 0, 0.0
    for positions, series in varkon.series2d_chunks(matrix, S=S, R=R):
        count += len(positions)
        held = max(held, series.nbytes / 2**20)
else:
    values = np.empty((0, 2))
    parts = []
    for positions, series in varkon.series2d_chunks(matrix, S=S, R=R):
        mean = series.mean(axis=1)
        parts.append(np.column_stack((0.5 + 0.4 * np.sin(mean), 0.5 + 0.4 * np.cos(mean))))
    values = np.concatenate(parts)
    maps = varkon.assemble2d(matrix, values, S=S, R=R)
    count, held = len(values), sum(maps[k].nbytes for k in maps) / 2**20
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"{count} {seconds:.1f} {before:.0f} {peak:.0f} {held:.0f}")
"""

RUNS = [
    ("series2d", 1000, 1000, 1, 5, "series2d, all series at once"),
    ("chunks", 1000, 1000, 1, 5, "series2d_chunks, 4096 positions a chunk"),
    ("assemble", 3000, 4000, 2, 5, "series2d_chunks + stand-in + assemble2d"),
]


def main():
    print(f"{'':66s} {'positions':>10s} {'time':>7s} {'before':>8s} {'peak':>8s}")
    for what, rows, cols, S, R, text in RUNS:
        out = subprocess.run([sys.executable, "-c", CASE, what, str(rows), str(cols), str(S),
                              str(R)], capture_output=True, text=True, check=True).stdout
        count, seconds, before, peak, held = out.split()
        print(f"{f'{rows} x {cols}, S {S}, R {R}: {text}':66s} {count:>10s} {seconds:>6s}s "
              f"{before:>6s}MB {peak:>6s}MB   (largest result held: {held} MB)", flush=True)


if __name__ == "__main__":
    main()
