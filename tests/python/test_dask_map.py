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
    (["--S", "0"], '--S needs a whole number from 1 to 1000, not "0"'),
    (["--R", "500"], '--R needs a whole number from 1 to 178, not "500"'),
    (["--R", "158", "--kernel", "SQCo_R"], "R must be a whole number from 1 to 157 for SQCo_R"),
    (["--method", "7"], '--method needs a whole number from 1 to 6, not "7"'),
    (["--ep2", "0"], '--ep2 needs a whole number from 1 to 1000000, not "0"'),
    (["--chunk", "0"], "--chunk must be from 1 to 1000000, not 0"),
    (["--workers", "0"], "--workers must be from 1 to 100000, not 0"),
    (["--wait", "0"], "--wait must be more than 0 seconds, not 0.0"),
    # A scheduler file that never appears would be waited for for ever: refused first.
    (["--S", "0", "--scheduler-file", "/nonexistent/scheduler.json"], "--S needs"),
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


@pytest.mark.parametrize("output, said", [
    ("missing/o.npz", "its folder {tmp}/missing does not exist"),
    ("folder", "is a folder: OUTPUT names the .npz file of the maps"),
])
def test_an_output_it_could_not_save_is_refused_before_anything_is_computed(matrix, tmp_path,
                                                                           output, said):
    (tmp_path / "folder").mkdir()
    env = dict(os.environ, DASK_SCHEDULER_ADDRESS="tcp://127.0.0.1:9")  # never reached
    done = subprocess.run([sys.executable, str(SCRIPT), str(matrix), str(tmp_path / output)],
                          capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 2, done.stderr
    assert f"dask_map: {tmp_path / output}: {said.format(tmp=tmp_path)}\n" == done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["folder"]


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # tornado's, inside distributed
def test_too_few_workers_end_with_status_2_and_a_word_not_a_traceback(matrix, tmp_path):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=0, processes=True, scheduler_port=0,
                                  dashboard_address=":0") as cluster:
        env = dict(os.environ, DASK_SCHEDULER_ADDRESS=cluster.scheduler_address)
        done = subprocess.run([sys.executable, str(SCRIPT), str(matrix), str(tmp_path / "o.npz"),
                               "--workers", "2", "--wait", "1"],
                              capture_output=True, text=True, env=env, timeout=120)
    assert done.returncode == 2, done.stderr
    assert "dask_map: 0 of the 2 workers asked for came within 1 s" in done.stderr
    assert "Traceback" not in done.stderr
    assert not (tmp_path / "o.npz").exists()
