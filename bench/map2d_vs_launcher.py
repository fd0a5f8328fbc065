#!/usr/bin/env python3
"""Wall time of the bundled 64 x 64 example's maps (CIR_R, S 6, R 5, Ep1 4, Ep2 1, method 1):
varkon.map2d in this process next to the Launcher with the local pool (and with its threads
executor), one after another in one run. Run with Debian's Python:

    PYTHONPATH=dist/python /usr/bin/python3 bench/map2d_vs_launcher.py
"""
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import numpy as np

import varkon

ROOT = Path(__file__).resolve().parent.parent
DIST = ROOT / "dist"
MATRIX = ROOT / "data" / "examples" / "matrices" / "image64.txt"
PROCESSORS = len(os.sched_getaffinity(0))


def launcher(executor):
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(MATRIX, folder)
        start = time.perf_counter()
        subprocess.run([DIST / "Launcher", "--folder", folder, "--kernel", "CIR_R", "--S", "6",
                        "--R", "5", "--DL", "1", "--ep1", "4", "--ep2", "1", "--method", "1",
                        "--Nth", str(PROCESSORS), "--no-pause", "--executor", executor],
                       check=True, capture_output=True,
                       env={k: v for k, v in os.environ.items()
                            if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
        return time.perf_counter() - start


def map2d():
    matrix = np.loadtxt(MATRIX)
    start = time.perf_counter()
    varkon.map2d(matrix, kernel="CIR_R", S=6, R=5, DL=1, method=1, epochs=(4, 1))
    return time.perf_counter() - start


varkon.entropy(np.ones(100) * np.arange(100), epochs=1)  # the reference data, loaded once
local = launcher("local")
threads = launcher("threads")
inprocess = map2d()
print(f"64 x 64 example, 144 positions, {PROCESSORS} processors")
print(f"  Launcher, local pool         {local:7.2f} s")
print(f"  Launcher, --executor threads {threads:7.2f} s")
print(f"  varkon.map2d                 {inprocess:7.2f} s   ({local / inprocess:.2f}x the pool)")
