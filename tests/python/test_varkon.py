"""import varkon against the programs: the same values as the command line, the same maps as
the Launcher's map files, and ValueError for bad input."""
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

import varkon

DIST = Path(os.environ["VARKON_DIST"])
WORK = Path(os.environ.get("VARKON_WORK", "/tmp")) / "python_module"
EXAMPLE = Path(__file__).resolve().parents[2] / "data" / "examples" / "logistic_map.txt"


def cli_entropy(path, n, method, epochs):
    out = subprocess.run(
        [DIST / "varkon", "entropy", path, "--n", str(n), "--method", str(method),
         "--epochs", ",".join(map(str, epochs))],
        check=True, capture_output=True, text=True).stdout
    return [float(v.replace(",", ".")) for v in out.split()]


def series_file(name, values):
    WORK.mkdir(parents=True, exist_ok=True)
    path = WORK / name
    path.write_text("".join(f"{v!r}\n" for v in values))
    return path


def test_entropy_equals_the_command_line():
    logistic = np.loadtxt(EXAMPLE)[:3000]
    sine = np.sin(np.arange(2000) * 0.37) * 5.0
    for name, values, method in [("logistic", logistic, 5), ("logistic1", logistic, 1),
                                 ("sine", sine, 3)]:
        path = series_file(name + ".txt", values)
        expected = cli_entropy(path, len(values), method, [2])
        assert varkon.entropy(values, method=method, epochs=2) == expected[0], name


def test_an_epoch_list_equals_separate_runs():
    values = np.loadtxt(EXAMPLE)[:1500]
    together = varkon.entropy(values, epochs=[3, 1, 2], threads=1)
    separate = [varkon.entropy(values, epochs=e) for e in (3, 1, 2)]
    assert together == separate
    assert isinstance(varkon.entropy(values, epochs=1), float)


def test_n_cuts_the_series_and_a_list_is_accepted():
    values = list(np.loadtxt(EXAMPLE)[:800])
    assert varkon.entropy(values, epochs=1, n=500) == varkon.entropy(values[:500], epochs=1)


def test_kernel_equals_the_command_line():
    out = subprocess.run([DIST / "varkon", "kernel", "--type", "SQCi_R", "--R", "2"],
                         check=True, capture_output=True, text=True).stdout.split("\n")
    cells = varkon.kernel("SQCi_R", R=2)
    assert out[0] == f"Int_count={len(cells)}"
    assert [f"{x} {y}" for x, y in cells] == out[1:len(cells) + 1]


def read_map(path):
    return np.array([[float(v) for v in line.split("\t")]
                     for line in path.read_text().splitlines()])


def test_map2d_equals_the_launchers_map_files():
    i, j = np.mgrid[1:13, 1:13]
    matrix = ((i * 5 + j * 3) % 13).astype(float)
    folder = WORK / "map2d"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    np.savetxt(folder / "m.txt", matrix, fmt="%d", delimiter=" ")
    subprocess.run([DIST / "Launcher", "--folder", folder, "--R", "1", "--S", "6", "--Nth", "2",
                    "--ep1", "2", "--ep2", "1", "--method", "2", "--no-pause",
                    "--executor", "threads"],
                   check=True, capture_output=True,
                   env={k: v for k, v in os.environ.items()
                        if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
    seen = []
    maps = varkon.map2d(matrix, S=6, R=1, method=2, epochs=(2, 1),
                        progress=lambda done, total: seen.append((done, total)))
    tag = "_Init_CIR_R_12n12_S(6)_R(1)_IC(5)_DL(1)_Nth(2)_Ep1(2)_Ep2(1)_METHOD=2.txt"
    for key, word in [("ep1", "Varkon2D(2)"), ("ep2", "Varkon2D(1)"), ("li", "LI_2D")]:
        expected = read_map(folder / f"m_{word}{tag}")
        assert maps[key].shape == (12, 12)
        # the map files hold five significant digits
        np.testing.assert_allclose(maps[key], expected, rtol=6e-5, atol=1e-300)
    listed = (folder / "m_NS_NoRot_RC12n12_S6_2DR1_IC5_CC1_DL1_NP2_Varkon(2)_Varkon(1)_METHOD=2.txt"
              ).read_text().splitlines()
    assert maps["values"].shape == (len(listed), 3)
    for line, values in zip(listed, maps["values"]):
        assert [float(v) for v in line.split()[1:]] == list(values)
    assert maps["positions"].tolist()[:3] == [[1, 1], [7, 1], [13, 1]]
    assert seen[-1] == (9, 9)


@pytest.mark.parametrize("call, message", [
    (lambda: varkon.entropy([1.0, 2.0, 3.0]), "too short"),
    (lambda: varkon.entropy(np.ones((10, 10))), "1-D"),
    (lambda: varkon.entropy([1.0, 2.0, float("nan"), 4.0, 5.0, 6.0]), "not finite"),
    (lambda: varkon.entropy(np.full(200, 1e308) * np.resize([1, -1], 200), epochs=1),
     "too large"),
    (lambda: varkon.entropy(np.ones(100), method=7), "method"),
    (lambda: varkon.kernel("ROUND", 3), "kernel"),
    (lambda: varkon.map2d(np.ones(10)), "2-D"),
    (lambda: varkon.map2d(np.ones((8, 8)), kernel="ROUND"), "kernel"),
    (lambda: varkon.map2d(np.ones((1001, 10))), "1000 x 1000"),
    (lambda: varkon.map2d(np.full((8, 8), np.inf)), "not finite"),
    (lambda: varkon.map2d(np.ones((8, 8)), R=0), "R="),
])
def test_bad_input_raises_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_missing_reference_data_names_where_it_looked(tmp_path):
    varkon.set_data_dir(str(tmp_path))
    try:
        with pytest.raises(Exception, match=str(tmp_path)):
            varkon.entropy(np.ones(100))
    finally:
        varkon.set_data_dir(str(DIST / "Varkon"))


def test_ctrl_c_stops_a_long_call_promptly():
    def interrupt(*_):
        raise KeyboardInterrupt
    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.5)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            varkon.entropy(np.loadtxt(EXAMPLE)[:2000], epochs=100000, threads=1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 10
