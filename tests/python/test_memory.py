"""Threads asked for beyond the memory the process may use: each thread's batch engine holds over
100 MB, so a call under an address-space or data limit (ulimit -v, ulimit -d) computes on the
threads that fit and says so, or refuses when not even one fits; it never ends in
std::bad_alloc or a thread that could not start."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import varkon

EXAMPLE = Path(__file__).resolve().parents[2] / "data" / "examples" / "logistic_map.txt"
MAP = dict(S=1, R=1, method=2, epochs=(1, 1))

# Loads the reference data first, then leaves `room` megabytes under the limit `resource` over
# what the process holds of what it counts (`held`), then calls with more threads than fit.
UNDER_A_LIMIT = """
import resource, sys, warnings
import numpy as np
sys.path.insert(0, sys.argv[1])
import varkon
from test_memory import MAP, matrix, rows

limit, held, room, out = sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
varkon.entropy(rows()[0], epochs=1, threads=1)
status = open("/proc/self/status").read()
held = int(status.split(held + ":")[1].split()[0]) * 1024
resource.setrlimit(getattr(resource, limit), (held + room * 2**20, resource.RLIM_INFINITY))
results = {}
with warnings.catch_warnings(record=True) as heard:
    warnings.simplefilter("always")
    try:
        results["entropy"] = np.array(varkon.entropy(rows(), epochs=1, threads=10))
        results["entropy_many"] = varkon.entropy_many(rows(), epochs=1, threads=32)
        results["map"] = varkon.map2d(matrix(), threads=32, **MAP)["values"]
    except MemoryError as error:
        print("MemoryError:", error)
for warning in heard:
    print("warning:", warning.message)
np.savez(out, **results)
"""


def matrix():
    i, j = np.mgrid[1:19, 1:19]
    return np.sin(i * 0.7) * np.cos(j * 1.3) * 10 + (i * j) % 5 / 3


def rows():
    # 10 batches of 8 lanes, 20 of 4: more than the threads asked for. Centred, so that the only
    # warnings are the memory's.
    series = np.loadtxt(EXAMPLE)[:300] - 0.5
    return np.stack([series * (1 + k / 100) for k in range(80)])


LIMITS = pytest.mark.parametrize("limit, held", [("RLIMIT_AS", "VmSize"),
                                                 ("RLIMIT_DATA", "VmData")],
                                 ids=["ulimit -v", "ulimit -d"])


def under_a_limit(limit, held, room, tmp_path):
    done = subprocess.run(
        [sys.executable, "-c", UNDER_A_LIMIT, os.path.dirname(__file__), limit, held, str(room),
         str(tmp_path / "results.npz")],
        capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines(), np.load(tmp_path / "results.npz")


@LIMITS
def test_threads_beyond_a_memory_limit_are_lowered_and_said(limit, held, tmp_path):
    said, got = under_a_limit(limit, held, 700, tmp_path)
    warnings = [line for line in said if line.startswith("warning:")]
    assert not [line for line in said if line.startswith("MemoryError")], said
    assert len(warnings) == 3, said
    for line, call, asked in zip(warnings, ("entropy", "entropy_many", "map2d"), (10, 32, 32)):
        assert f"varkon.{call}: threads={asked}: " in line
        used = int(line.split(f"threads={asked}: ")[1].split()[0])
        assert 1 <= used < asked, line
        assert "batch engine" in line and limit in line, line
    np.testing.assert_array_equal(got["entropy"], varkon.entropy(rows(), epochs=1, threads=1))
    np.testing.assert_array_equal(got["entropy_many"], got["entropy"])
    np.testing.assert_array_equal(got["map"], varkon.map2d(matrix(), threads=2, **MAP)["values"])


@LIMITS
def test_a_limit_where_not_even_one_thread_fits_is_refused_naming_it(limit, held, tmp_path):
    said, _ = under_a_limit(limit, held, 80, tmp_path)
    refused = [line for line in said if line.startswith("MemoryError")]
    assert len(refused) == 1, said
    assert "varkon.entropy: not even one thread fits" in refused[0]
    assert "batch engine" in refused[0] and limit in refused[0]


# A matrix of 8000 x 5000 zeros (320 MB promised, not touched), then a limit leaving `room`
# megabytes: its map (a prepared copy, three maps, a million positions) takes about 2 GB more.
MAP_UNDER_A_LIMIT = """
import resource, sys
import numpy as np
sys.path.insert(0, sys.argv[1])
import varkon

limit, held, room = sys.argv[2], sys.argv[3], int(sys.argv[4])
matrix = np.zeros((8000, 5000))
status = open("/proc/self/status").read()
held = int(status.split(held + ":")[1].split()[0]) * 1024
resource.setrlimit(getattr(resource, limit), (held + room * 2**20, resource.RLIM_INFINITY))
try:
    varkon.map2d(matrix, S=6, R=1, method=2, epochs=(1, 1))
except MemoryError as error:
    print("MemoryError:", error)
"""


@LIMITS
def test_a_map_beyond_the_memory_left_is_refused_before_its_maps_are_made(limit, held):
    done = subprocess.run(
        [sys.executable, "-c", MAP_UNDER_A_LIMIT, os.path.dirname(__file__), limit, held, "400"],
        capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(
        "MemoryError: matrix is 8000 x 5000: mapping it at its 1114725 positions needs "), \
        done.stdout
    assert limit in done.stdout, done.stdout
