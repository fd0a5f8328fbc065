"""The Launcher's headless batch with --images: pictures and .npy files listed beside the text
matrices (never the Launcher's own pictures), each mapped as the text matrix of its values,
byte for byte, under names of its own; --file, --all, --resume and Last_files.txt count them;
beyond the Launcher's limits the refusal points to varkon map and Python; without --images the
passed-over note points to it.

    python3 -m pytest launcher_images_test.py   (LAUNCHER and VARKON_DIST in the environment)
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

Image = pytest.importorskip("PIL.Image")

LAUNCHER = Path(os.environ["LAUNCHER"])
DIST = Path(os.environ["VARKON_DIST"])
# A tiny picture, a large step, one epoch a run: a few positions, each a network trained.
SETTINGS = ["--S", "6", "--R", "2", "--ep1", "1", "--ep2", "1", "--method", "1",
            "--executor", "threads", "--no-pause"]


def grey(rows=12, cols=10):
    i, j = np.mgrid[0:rows, 0:cols]
    return ((i * 37 + j * 101 + (i * j) % 23) % 256).astype(np.uint8)


@pytest.fixture
def launcher(tmp_path):
    """A Launcher of its own: its worker area and Last_files.txt touch nobody else's."""
    home = tmp_path / "launcher"
    home.mkdir()
    shutil.copytree(DIST / "Varkon_for_copy", home / "Varkon_for_copy", symlinks=True)
    shutil.copy2(LAUNCHER, home / "Launcher")
    return home


def run(launcher, folder, *args, cwd=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([launcher / "Launcher", "--folder", folder, *map(str, args)],
                          capture_output=True, text=True, timeout=300, env=env, cwd=cwd)


def outputs(folder, stem):
    """The outputs of the matrix `stem` (its name with "." made "_" for another kind), by name
    without that stem; the window's snapshot is left out: it shows the file's name."""
    kinds = ("Varkon2D", "LI_2D", "NS_NoRot_", "DelSr_NoRot_")
    return {p.name[len(stem):]: p.read_bytes() for p in folder.iterdir()
            if p.name.startswith(stem + "_") and p.name[len(stem) + 1:].startswith(kinds)}


def test_a_picture_and_an_array_give_the_maps_of_the_text_of_their_values(launcher, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    values = grey()
    Image.fromarray(values).save(data / "m.png")
    np.save(data / "m.npy", values.astype(np.float32))
    np.savetxt(data / "m.txt", values, fmt="%d")
    done = run(launcher, data, "--images", "--all", *SETTINGS)
    assert done.returncode == 0, done.stderr
    listed = [data / "m.npy", data / "m.png", data / "m.txt"]
    assert (launcher / "Last_files.txt").read_text().splitlines() == list(map(str, listed))
    text_maps = outputs(data, "m")
    assert len(text_maps) == 6  # the list, three maps (Ep1 = Ep2: one file), the .bmp and .png
    for stem in ("m_png", "m_npy"):
        assert outputs(data, stem) == text_maps, stem
    assert set(done.stdout.split()) == {str(p) for p in data.iterdir() if "METHOD=" in p.name}

    # A second batch lists the same three: the outputs, .bmp and .png pictures among them, are
    # the Launcher's own. --file counts in that list.
    again = run(launcher, data, "--images", "--file", "4", *SETTINGS)
    assert again.returncode == 2
    assert "--file 4 is beyond the list" in again.stderr
    assert "holds 3 matrix files (.txt, pictures and .npy)" in again.stderr
    assert (launcher / "Last_files.txt").read_text().splitlines() == list(map(str, listed))

    # Without --images the window's list: the text matrix alone, the others named as passed
    # over with the way to map them.
    text = run(launcher, data, "--file", "2", *SETTINGS)
    assert text.returncode == 2
    assert re.search(r'2 files of the folder, "[^"]*m\.(png|npy)" the first, passed over: matrix '
                     r"files are \.txt files .*; --images maps the pictures \(PNG, TIFF, JPEG, "
                     r"BMP\) and NumPy \.npy files too", text.stderr), text.stderr
    assert "holds 1 matrix file (.txt)" in text.stderr


def test_a_pictures_run_that_could_not_save_is_resumed_without_computing(launcher, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    Image.fromarray(grey()).save(data / "a.png")
    np.savetxt(data / "b.txt", grey(), fmt="%d")
    expected = tmp_path / "expected"
    expected.mkdir()
    np.savetxt(expected / "a.txt", grey(), fmt="%d")
    assert run(launcher, expected, *SETTINGS).returncode == 0
    blocked = next(p.name for p in expected.iterdir() if "LI_2D(-1)" in p.name)
    (data / blocked.replace("a_", "a_png_", 1)).mkdir()

    done = run(launcher, data, "--images", "--file", "1", *SETTINGS)
    assert done.returncode == 1
    assert "--resume" in done.stderr
    (data / blocked.replace("a_", "a_png_", 1)).rmdir()
    resumed = run(launcher, data, "--images", "--all", "--resume", *SETTINGS)
    assert resumed.returncode == 0, resumed.stderr
    assert re.search(r"resumed: (\d+) of \1 positions kept", resumed.stderr), resumed.stderr
    assert outputs(data, "a_png") == outputs(expected, "a")
    assert outputs(data, "b")  # --all went on to the next file of the list


def test_beyond_the_launchers_limits_the_refusal_points_to_varkon_map_and_python(launcher,
                                                                                 tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    Image.fromarray(np.zeros((6, 1001), dtype=np.uint8)).save(data / "wide.png")
    np.save(data / "long.npy", np.zeros((1001, 6)))
    done = run(launcher, data, "--images", "--all", *SETTINGS)
    assert done.returncode == 1
    for name, shape in (("wide.png", "6 x 1001"), ("long.npy", "1001 x 6")):
        assert (f'"{data / name}" is {shape}; at most 1000 x 1000 fit (varkon map and Python\'s '
                "varkon.map2d take any size)") in done.stderr, done.stderr
    assert "no matrix file could be opened" in done.stderr

    positions = tmp_path / "positions"
    positions.mkdir()
    Image.fromarray(np.zeros((1000, 1000), dtype=np.uint8)).save(positions / "big.png")
    done = run(launcher, positions, "--images", "--S", "1", "--R", "2", "--executor", "threads",
               "--no-pause")
    assert done.returncode == 1
    assert ("S=1 gives 1000000 kernel positions; at most 100000 fit: choose a larger step "
            "(varkon map and Python's varkon.map2d take any number)") in done.stderr, done.stderr


def test_a_batch_of_all_files_where_some_fail_ends_with_1_counting_and_naming_them(launcher,
                                                                                  tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    Image.fromarray(grey()).save(data / "a_good.png")
    bad = [data / f"b{k}.npy" for k in range(7)]
    for k, path in enumerate(bad):
        np.save(path, np.full((8, 8), np.nan) if k % 2 else np.zeros((6, 1001)))
    done = run(launcher, data, "--images", "--all", *SETTINGS)
    assert done.returncode == 1, done.stderr
    named = ", ".join(f'"{path}"' for path in bad[:5])
    assert (f"Launcher: 7 of the 8 matrix files of the batch failed (each is told above with the "
            f"reason): {named} and 2 more\n") in done.stderr, done.stderr
    assert outputs(data, "a_good_png")  # the good one was mapped all the same


def test_a_relative_work_dir_is_taken_from_where_the_launcher_starts(launcher, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    Image.fromarray(grey()).save(data / "a.png")
    local = [a for a in SETTINGS if a not in ("--executor", "threads")]
    done = run(launcher, "data", "--images", *local, "--executor", "local", "--Nth", "2",
               "--work-dir", "w", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "w" / "ALL_DATA").is_dir()
    assert outputs(data, "a_png")
    # A work folder not made yet is made, its list of files with it, and nothing is refused.
    assert "Cannot" not in done.stderr, done.stderr
    assert (tmp_path / "w" / "Last_files.txt").is_file()
