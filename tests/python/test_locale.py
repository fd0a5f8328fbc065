"""import varkon in a program that takes its user's locale, where numbers are written with a
decimal comma: every value is the one the C locale gives, bit for bit. The numbers the module
writes and reads back (a checkpoint, the series a position computes, a result line) keep the
dot whatever the locale."""
import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

EXAMPLE = Path(__file__).resolve().parents[2] / "data" / "examples" / "logistic_map.txt"
COMMA_LOCALE = "de_DE.UTF-8"

# Everything a caller gets, computed after setlocale(LC_ALL, ""): the locale of the environment.
CALLS = """
import locale, sys
import numpy as np
import varkon

locale.setlocale(locale.LC_ALL, "")
print(locale.localeconv()["decimal_point"])
example, checkpoint, out = sys.argv[1:]
series = np.loadtxt(example)[:600]
i, j = np.mgrid[1:19, 1:19]
# Not whole numbers: a matrix's values go through the 15 digits of a series file.
matrix = np.sin(i * 0.7) * np.cos(j * 1.3) * 10 + (i * j) % 5 / 3
args = dict(S=1, R=1, method=2, epochs=(2, 1), threads=1)
results = {
    "entropy": np.array(varkon.entropy(series, epochs=(1, 2), threads=1)),
    "entropy of rows": np.array(varkon.entropy(np.stack([series, series[::-1] * 0.5]),
                                               epochs=(1, 2), threads=1)),
}
results["series2d"] = varkon.series2d(matrix, S=1, R=1, remove_constant=1.25)[1]
maps = {
    "map2d": varkon.map2d(matrix, remove_constant=1.25, **args),
    "map2d with a checkpoint": varkon.map2d(matrix, checkpoint=checkpoint, **args),
    # Complete, the checkpoint is only read back.
    "map2d from a checkpoint": varkon.map2d(matrix, checkpoint=checkpoint, **args),
}
maps["assemble2d"] = varkon.assemble2d(matrix, maps["map2d"]["values"][:, :2], S=1, R=1,
                                       remove_constant=1.25)
for name, result in maps.items():
    for key, value in result.items():
        results[f"{name} {key}"] = value
np.savez(out, **results)
"""


def comma_locale_exists():
    probe = subprocess.run(
        [sys.executable, "-c", f"import locale; locale.setlocale(locale.LC_ALL, {COMMA_LOCALE!r})"],
        capture_output=True)
    return probe.returncode == 0


def start(locale_name, folder):
    folder.mkdir()
    env = dict(os.environ, LC_ALL=locale_name)
    child = subprocess.Popen(
        [sys.executable, "-c", CALLS, str(EXAMPLE), str(folder / "run.vkc"),
         str(folder / "results.npz")],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    return child, folder / "results.npz"


def test_a_comma_locale_gives_the_values_of_the_c_locale_bit_for_bit(tmp_path):
    if not comma_locale_exists():
        pytest.skip(f"the locale {COMMA_LOCALE} is not generated on this machine")
    runs = {name: start(name, tmp_path / name) for name in ("C", COMMA_LOCALE)}
    heard = {}
    for name, (child, _) in runs.items():
        try:
            out, err = child.communicate(timeout=300)
        finally:
            child.kill()
        assert child.returncode == 0, f"{name}: {err}"
        heard[name] = out.split()[0]
    assert heard == {"C": ".", COMMA_LOCALE: ","}

    want = np.load(runs["C"][1])
    got = np.load(runs[COMMA_LOCALE][1])
    assert sorted(got.files) == sorted(want.files)
    differing = [name for name in want.files
                 if got[name].shape != want[name].shape
                 or got[name].tobytes() != want[name].tobytes()]
    assert differing == []
