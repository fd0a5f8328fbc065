"""scripts/dask_map.py refuses what it cannot map at once, naming it, before it connects to a
cluster or waits for workers (which may take minutes); mapping on a cluster is
tests/dask_slurm_test.py's."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "dask_map.py"


@pytest.fixture(scope="module")
def matrix(tmp_path_factory):
    path = tmp_path_factory.mktemp("dask_map") / "m.npy"
    np.save(path, np.arange(400.0).reshape(20, 20))
    return path


@pytest.mark.parametrize("options, said", [
    (["--S", "0"], "S must be a whole number from 1 to 1000, not 0"),
    (["--R", "500"], "R must be a whole number from 1 to 178 for CIR_R, not 500"),
    (["--method", "7"], "method must be a whole number from 1 to 6, not 7"),
    (["--ep2", "0"], "epochs must be a whole number from 1 to 1000000, not 0"),
    (["--chunk", "0"], "--chunk must be from 1 to 1000000, not 0"),
    (["--workers", "0"], "--workers must be from 1 to 100000, not 0"),
    (["--wait", "0"], "--wait must be more than 0 seconds, not 0.0"),
    # A scheduler file that never appears would be waited for for ever: refused first.
    (["--S", "0", "--scheduler-file", "/nonexistent/scheduler.json"], "S must be"),
    ([], "no cluster: give --scheduler-file"),
])
def test_a_setting_it_cannot_map_is_refused_before_any_cluster(matrix, tmp_path, options, said):
    env = {k: v for k, v in os.environ.items() if k != "DASK_SCHEDULER_ADDRESS"}
    done = subprocess.run([sys.executable, str(SCRIPT), str(matrix), str(tmp_path / "o.npz"),
                           *options], capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 2, done.stderr
    assert said in done.stderr
    assert not (tmp_path / "o.npz").exists()


@pytest.mark.parametrize("name, content, said", [
    ("m.npy", None, "No such file"),
    ("m.txt", b"1 2 3\n4 5 6\n", "not a .npy file: save the matrix with numpy.save first"),
    ("m.npy", b"\x93NUMPY\x01\x00", ""),  # cut short
])
def test_a_matrix_it_cannot_read_is_refused_naming_it(tmp_path, name, content, said):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    done = subprocess.run([sys.executable, str(SCRIPT), str(path), str(tmp_path / "o.npz")],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 2, done.stderr
    assert f"dask_map: {path}: " in done.stderr and said in done.stderr
