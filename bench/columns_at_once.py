#!/usr/bin/env python3
"""varkon entropy of several columns in one call against one call per column, side by side in
one run: the seconds of each and their ratio, for files of 3, 8, 16 and 64 columns of 309
values (method 5, 100 epochs, the default threads). The values of both are compared too: they
must be the same.

    /usr/bin/python3 bench/columns_at_once.py [dist/varkon]
"""
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

VARKON = Path(sys.argv[1] if len(sys.argv) > 1 else "dist/varkon")
LENGTH = 309


def run(*args):
    begun = time.monotonic()
    out = subprocess.run([VARKON, "entropy", *map(str, args)], capture_output=True, text=True,
                         check=True).stdout
    return time.monotonic() - begun, out


def main():
    with tempfile.TemporaryDirectory() as folder:
        print("columns   one call   a call per column   ratio")
        for columns in (3, 8, 16, 64):
            path = Path(folder) / f"c{columns}.txt"
            values = np.random.default_rng(columns).uniform(-1, 1, (LENGTH, columns))
            np.savetxt(path, values, delimiter="\t", fmt="%.6f")
            at_once, table = run(path, "--column", "all")
            each = 0.0
            lines = []
            for c in range(1, columns + 1):
                seconds, out = run(path, "--column", c)
                each += seconds
                lines.append(f"{c}\t{out.strip()}")
            same = table.splitlines() == lines
            print(f"{columns:7d} {at_once:9.2f} s {each:15.2f} s {each / at_once:9.2f}"
                  f"{'' if same else '   VALUES DIFFER'}")


if __name__ == "__main__":
    main()
