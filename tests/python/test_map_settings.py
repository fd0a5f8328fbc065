"""Every map setting is taken or refused alike by the front ends that take one: varkon map, the
Launcher's batch (--folder), varkon.map2d and scripts/dask_map.py. A value out of range, of the
wrong type, with a decimal comma or empty is refused by all, one within range taken by all."""
import math
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import varkon

DIST = Path(os.environ["VARKON_DIST"])
DASK_MAP = Path(__file__).resolve().parents[2] / "scripts" / "dask_map.py"

# (setting, command-line text, the value a Python caller would pass, taken?). The settings
# given with it (a kernel for R) come in OTHER.
CASES = [
    ("S", "1", 1, True), ("S", "1000", 1000, True), ("S", "0", 0, False),
    ("S", "1001", 1001, False), ("S", "6.0", 6.0, False), ("S", "6,0", "6,0", False),
    ("S", "", "", False), ("S", "six", "six", False), ("S", "+6", "+6", False),
    ("S", " 6", " 6", False), ("S", "6_0", "6_0", False),
    ("R", "178", 178, True), ("R", "179", 179, False), ("R", "0", 0, False),
    ("R", "5.5", 5.5, False),
    ("R/square", "157", 157, True), ("R/square", "158", 158, False),
    ("DL", "-1000", -1000, True), ("DL", "1000", 1000, True), ("DL", "-1001", -1001, False),
    ("DL", "1001", 1001, False), ("DL", "", "", False),
    ("method", "6", 6, True), ("method", "0", 0, False), ("method", "7", 7, False),
    ("method", "1,0", "1,0", False),
    ("ep1", "1000000", 1000000, True), ("ep1", "0", 0, False), ("ep1", "1000001", 1000001, False),
    ("ep2", "1", 1, True), ("ep2", "-1", -1, False), ("ep2", "2.5", 2.5, False),
    ("kernel", "SQCo_R", "SQCo_R", True), ("kernel", "sqco_r", "sqco_r", False),
    ("kernel", "", "", False),
    ("remove-constant", "1.5", 1.5, True), ("remove-constant", "-2", -2, True),
    ("remove-constant", "1e3", 1000.0, True), ("remove-constant", "1,5", "1,5", False),
    ("remove-constant", "", "", False), ("remove-constant", "x", "x", False),
    ("remove-constant", " 1.5", " 1.5", False), ("remove-constant", "1_5", "1_5", False),
    ("remove-constant", "nan", math.nan, False), ("remove-constant", "inf", math.inf, False),
    ("threads", "256", 256, True), ("threads", "0", 0, False), ("threads", "257", 257, False),
]

OTHER = {"R/square": (["--kernel", "SQRo_R"], {"kernel": "SQRo_R"})}


def command_line(setting, text):
    name = setting.split("/")[0]
    return [*OTHER.get(setting, ([], {}))[0], f"--{name}", text]


def map2d_arguments(setting, value):
    name = setting.split("/")[0]
    arguments = dict(OTHER.get(setting, ([], {}))[1])
    if name in ("ep1", "ep2"):
        epochs = [4, 1]
        epochs[name == "ep2"] = value
        arguments["epochs"] = tuple(epochs)
    else:
        arguments[name.replace("-", "_")] = value
    return arguments


def varkon_map_takes(setting, text, tmp_path):
    # A missing picture is refused once the options are read: an option refused comes first.
    done = subprocess.run([DIST / "varkon", "map", tmp_path / "none.png",
                           *command_line(setting, text)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 2, done.stderr
    return "does not exist" in done.stderr


def launcher_takes(setting, text, tmp_path):
    extra = ["--executor", "threads"] if setting == "threads" else []
    done = subprocess.run([DIST / "Launcher", "--folder", tmp_path / "nowhere", *extra,
                           *command_line(setting, text)], capture_output=True, text=True,
                          timeout=60)
    taken = "does not exist" in done.stderr
    assert done.returncode == (1 if taken else 2), done.stderr
    return taken


def dask_map_takes(setting, text, tmp_path):
    # Without a cluster it ends saying so once every setting is read and checked; a setting
    # taken may still reach beyond this small matrix, which is then refused, naming it.
    np.save(tmp_path / "m.npy", np.zeros((8, 8)))
    env = {k: v for k, v in os.environ.items() if k != "DASK_SCHEDULER_ADDRESS"}
    done = subprocess.run([sys.executable, DASK_MAP, tmp_path / "m.npy", tmp_path / "o.npz",
                           *command_line(setting, text)], capture_output=True, text=True,
                          env=env, timeout=60)
    assert done.returncode == 2, done.stderr
    if "no cluster" in done.stderr or "beyond the border of the 8 x 8 matrix" in done.stderr:
        return True
    assert "error: argument --" in done.stderr or " must be " in done.stderr, done.stderr
    return False


def map2d_takes(setting, value):
    # A matrix of one dimension is refused once the arguments are checked.
    try:
        varkon.map2d(np.zeros(3), **map2d_arguments(setting, value))
    except (ValueError, TypeError) as error:
        return "matrix must be 2-D" in str(error)
    raise AssertionError("map2d took a 1-D matrix")


@pytest.mark.parametrize("setting, text, value, taken", CASES)
def test_each_front_end_takes_or_refuses_a_setting_alike(setting, text, value, taken, tmp_path):
    got = {"varkon map": varkon_map_takes(setting, text, tmp_path),
           "Launcher": launcher_takes(setting, text, tmp_path),
           "map2d": map2d_takes(setting, value)}
    if setting != "threads":  # the cluster's workers are what runs side by side there
        got["dask_map.py"] = dask_map_takes(setting, text, tmp_path)
    assert got == dict.fromkeys(got, taken)


def test_the_python_signatures_show_the_command_lines_defaults():
    import inspect
    shown = inspect.signature(varkon.map2d).parameters
    help_text = subprocess.run([DIST / "varkon", "map", "--help"], capture_output=True,
                               text=True, timeout=60).stdout
    for name in ("S", "R", "DL", "method"):
        assert f"--{name} " in help_text
        line = next(l for l in help_text.splitlines() if l.lstrip().startswith(f"--{name} "))
        assert line.endswith(f"(default {shown[name].default})"), line
    assert shown["epochs"].default == (varkon._MAP_OPTIONS["ep1"]["default"],
                                       varkon._MAP_OPTIONS["ep2"]["default"])
    assert f"(default {shown['kernel'].default})" in help_text
