"""varkon map: pictures, NumPy arrays and text matrices in, the maps varkon.map2d gives for the
same values out (.npy, a table, pictures with their scale); a colour picture told as converted;
a map killed half way finished by its checkpoint, computing only what was missing."""
import os
import re
import resource
import signal
import subprocess
import time
import warnings
from pathlib import Path

import numpy as np
import pytest

import varkon

Image = pytest.importorskip("PIL.Image")

DIST = Path(os.environ["VARKON_DIST"])
# Small pictures, a large step and one epoch a run: a map of a few batches.
SETTINGS = ["--S", "6", "--R", "1", "--ep1", "2", "--ep2", "1", "--method", "2"]
MAP2D = dict(S=6, R=1, epochs=(2, 1), method=2)
KEYS = ("ep1", "ep2", "li")


def varkon_map(*args, check=True):
    done = subprocess.run([DIST / "varkon", "map", *map(str, args)], capture_output=True,
                          text=True, timeout=300)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def grey(rows=20, cols=24, top=255):
    i, j = np.mgrid[0:rows, 0:cols]
    return (i * 37 + j * 101 + (i * j) % 23) % (top + 1)


def map2d(values):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return varkon.map2d(np.asarray(values, dtype=float), **MAP2D)


def assert_maps(prefix, expected):
    for key in KEYS:
        got = np.load(f"{prefix}_{key}.npy")
        assert got.dtype == np.float64 and got.shape == expected[key].shape
        assert got.tobytes() == expected[key].tobytes(), key
    table = np.loadtxt(f"{prefix}_values.txt")
    assert table.shape == (len(expected["values"]), 6)
    assert table[:, 0].tolist() == list(range(1, len(table) + 1))
    assert table[:, 1:3].tobytes() == expected["positions"].astype(float).tobytes()
    assert table[:, 3:].tobytes() == expected["values"].tobytes()


def test_a_png_a_16_bit_tiff_and_npy_files_of_the_same_values_give_map2ds_maps(tmp_path):
    eight = grey().astype(np.uint8)
    sixteen = (grey() * 256 + 7).astype(np.uint16)  # beyond 8 bits: up to 65287
    Image.fromarray(eight).save(tmp_path / "eight.png")
    Image.fromarray(sixteen).save(tmp_path / "sixteen.tif")
    assert Image.open(tmp_path / "sixteen.tif").mode == "I;16"
    np.save(tmp_path / "eight.npy", eight.astype(np.float32))
    np.save(tmp_path / "sixteen.npy", np.asfortranarray(sixteen.astype(">i8")))
    done = varkon_map(tmp_path / "eight.png", tmp_path / "sixteen.tif", tmp_path / "eight.npy",
                      tmp_path / "sixteen.npy", *SETTINGS)
    saved = done.stdout.split()
    assert len(saved) == 4 * 7 and all(Path(p).exists() for p in saved)
    assert "colour" not in done.stderr
    eight_maps, sixteen_maps = map2d(eight), map2d(sixteen)
    assert_maps(tmp_path / "eight_png", eight_maps)
    assert_maps(tmp_path / "eight_npy", eight_maps)
    assert_maps(tmp_path / "sixteen_tif", sixteen_maps)
    assert_maps(tmp_path / "sixteen_npy", sixteen_maps)
    assert not any(p.name.startswith(".") or "tmp" in p.name for p in tmp_path.iterdir())


@pytest.mark.parametrize("given, remove", [
    (["--remove-constant", "12.5"], dict(remove_constant=12.5)),
    (["--remove-constant", "-40", "--remove-mean"], dict(remove_constant=-40.0, remove_mean=True)),
    (["--remove-mean", "--remove-constant", "3e2"], dict(remove_constant=300.0, remove_mean=True)),
])
def test_the_preprocessing_options_give_map2ds_maps_of_the_same_preprocessing(tmp_path, given,
                                                                               remove):
    values = grey().astype(float)
    np.save(tmp_path / "m.npy", values)
    varkon_map(tmp_path / "m.npy", *SETTINGS, *given)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = varkon.map2d(values, **MAP2D, **remove)
    assert_maps(tmp_path / "m_npy", expected)
    assert expected["ep1"].tobytes() != map2d(values)["ep1"].tobytes()


def test_a_colour_picture_is_told_as_converted_to_its_luminance(tmp_path):
    rgb = np.stack([grey(), grey()[::-1], grey()[:, ::-1]], axis=-1).astype(np.uint8)
    Image.fromarray(rgb).save(tmp_path / "colour.png")
    done = varkon_map(tmp_path / "colour.png", *SETTINGS, "-o", tmp_path / "c")
    assert re.search(r'"[^"]*colour\.png": a colour picture \(8 bits a channel\), converted to '
                     r"its luminance Y = 0\.299 R \+ 0\.587 G \+ 0\.114 B", done.stderr)
    r, g, b = (rgb[..., k].astype(float) for k in range(3))
    assert_maps(tmp_path / "c", map2d(0.299 * r + 0.587 * g + 0.114 * b))
    # Grey levels stored as colour are the levels themselves, and said to be.
    Image.fromarray(np.stack([grey()] * 3, axis=-1).astype(np.uint8)).save(tmp_path / "g.png")
    done = varkon_map(tmp_path / "g.png", *SETTINGS)
    assert "stored in colour (8 bits a channel) with every pixel grey" in done.stderr
    assert_maps(tmp_path / "g_png", map2d(grey()))


def test_a_text_matrix_of_any_size_and_what_its_reading_changed_is_told(tmp_path):
    values = grey(30, 1100) / 4  # wider than the Launcher's matrices
    lines = [" ".join(f"{v:g}" for v in row) for row in values]
    lines[3] = lines[3].replace(" ", "  ", 1)  # an empty value: a 0 after it shifts the row
    (tmp_path / "m.txt").write_text("\n".join(lines) + "\n")
    done = varkon_map(tmp_path / "m.txt", "--S", "50", "--R", "1", "--ep1", "1", "--ep2", "1")
    assert "1 value is empty (two blanks in a row" in done.stderr
    assert "the first is at line 4, column 2" in done.stderr
    assert ("1 line holds more values than the 1100 of line 1: those after column 1100 are not "
            "part of the matrix; the first is line 4, with 1101 values") in done.stderr
    expected = values.copy()
    expected[3, 1], expected[3, 2:] = 0.0, values[3, 1:-1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        want = varkon.map2d(expected, S=50, R=1, epochs=(1, 1))
    for key in KEYS:
        assert np.load(tmp_path / f"m_txt_{key}.npy").tobytes() == want[key].tobytes()


def test_a_text_matrix_is_read_as_the_launcher_reads_it_commas_header_and_all(tmp_path):
    values = grey() / 4
    text = "x" + "".join(f",c{j}" for j in range(1, values.shape[1])) + "\n"
    text += "".join(",".join(f"{v:g}" for v in row) + ",\n" for row in values) + "\n\n"
    (tmp_path / "m.csv").write_text(text)
    done = varkon_map(tmp_path / "m.csv", *SETTINGS)
    assert (f'"{tmp_path / "m.csv"}": values separated by commas; line 1 is a header, skipped: '
            '"x,c1,c2,') in done.stderr
    assert "2 empty lines at the end left out" in done.stderr
    assert_maps(tmp_path / "m_csv", map2d(values))


def test_a_kernel_whose_length_repeats_the_reservoir_is_told(tmp_path):
    # CIR_R of R 1 has 5 cells, and 785 is a multiple of 5: with method 1 every unit is alike.
    np.save(tmp_path / "m.npy", grey(12, 12).astype(float))
    told = "warning: with method 1, N = 5 lays the series out so that the reservoir repeats itself"
    done = varkon_map(tmp_path / "m.npy", *SETTINGS[:-1], "1")
    assert told in done.stderr
    done = varkon_map(tmp_path / "m.npy", *SETTINGS)
    assert "repeats itself" not in done.stderr


def test_the_pictures_show_each_map_with_its_colour_scale(tmp_path):
    Image.fromarray(grey().astype(np.uint8)).save(tmp_path / "p.png")
    varkon_map(tmp_path / "p.png", *SETTINGS)
    for key in KEYS:
        picture = np.asarray(Image.open(tmp_path / f"p_png_{key}.png").convert("RGB"))
        # Enlarged to about 512 pixels, with the bar and its labels beside the map.
        assert picture.shape[0] > 20 * 21 and picture.shape[1] > 24 * 21 + 40
        colours = {tuple(c) for c in picture.reshape(-1, 3)}
        assert (68, 1, 84) in colours and (253, 231, 37) in colours  # the scale's two ends
        assert (0, 0, 0) in colours  # the labels
        assert (160, 160, 160) in colours  # cells no kernel of step 6 and radius 1 covers


@pytest.mark.parametrize("args, status, message", [
    ([], 2, "map needs at least one IMAGE"),
    (["x.png", "--S", "0"], 2, "--S needs a whole number from 1 to 1000"),
    (["x.png", "--R", "158", "--kernel", "SQRo_R"], 2, "--R must be from 1 to 157 for SQRo_R"),
    (["x.png", "--remove-constant", "1,5"], 2, "--remove-constant needs a finite number"),
    (["x.png", "--ep"], 2, "unknown option --ep"),
    (["a.png", "b.png", "--checkpoint", "c.vkc"], 2, "--checkpoint keeps the positions of one map"),
    (["a.png", "b.png", "-o", "prefix"], 2, "with several IMAGEs, -o must be a folder"),
    (["/no/such/picture.png"], 2, '"/no/such/picture.png" does not exist'),
    # An empty prefix would be the current folder, the outputs named by their suffixes alone.
    (["x.png", "-o", ""], 2, "-o needs a PREFIX or a folder, not an empty name"),
    # Two IMAGEs saved under one name: the second's maps would replace the first's.
    (["x.png", "x.png"], 2, '"x.png" and "x.png" would both save their maps as'),
    (["a/x.png", "b/x.png", "-o", "/"], 2, '"a/x.png" and "b/x.png" would both save their maps '
                                           "as /x_png_...: give each IMAGE once"),
])
def test_bad_command_lines_and_inputs_are_refused_naming_them(args, status, message):
    done = varkon_map(*args, check=False)
    assert done.returncode == status, done.stderr
    assert message in done.stderr


@pytest.mark.parametrize("write, message", [
    (lambda p: np.save(p, np.ones((8, 8), dtype=complex)), "its values are complex numbers"),
    (lambda p: np.save(p, np.ones((8, 8, 3))),
     "holds an array of 3 dimensions (8 x 8 x 3); a matrix has two (rows, columns)"),
    (lambda p: np.save(p, np.ones(64)), "holds an array of 1 dimension (64); a matrix has two"),
    (lambda p: np.save(p, np.full((8, 8), np.nan)), "the value at row 1, column 1 is NaN"),
    (lambda p: (np.save(p, np.ones((8, 8))), p.write_bytes(p.read_bytes()[:-100])),
     "is cut short"),
    (lambda p: np.save(p, np.ones((5, 8))), "has 5 rows; a matrix needs at least 6"),
], ids=["complex", "3-D", "1-D", "NaN", "cut short", "five rows"])
def test_an_array_a_map_cannot_be_made_of_is_refused_and_the_others_are_mapped(
        tmp_path, write, message):
    bad = tmp_path / "bad.npy"
    write(bad)
    np.save(tmp_path / "good.npy", grey())
    done = varkon_map(bad, tmp_path / "good.npy", *SETTINGS, check=False)
    assert done.returncode == 2
    assert message in done.stderr
    assert done.stderr.count(f'"{bad}"') == 1, done.stderr  # named once, not twice
    assert (tmp_path / "good_npy_ep1.npy").exists() and not (tmp_path / "bad_npy_ep1.npy").exists()


def _png_header_only(path, width, height):
    """A PNG whose header claims width x height grey pixels over a few bytes of data."""
    import struct
    import zlib

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(bytes(4096))) + chunk(b"IEND", b""))


def _sparse_npy(path, rows, cols):
    """A float64 .npy file of rows x cols values that holds no data on the disk."""
    with open(path, "wb") as f:
        np.lib.format.write_array_header_1_0(
            f, {"descr": "<f8", "fortran_order": False, "shape": (rows, cols)})
        f.truncate(f.tell() + rows * cols * 8)


def test_an_array_read_whole_whose_map_would_not_fit_is_refused_before_its_maps_are_made(
        tmp_path):
    # 320 MB of values read under a limit of about 1.4 GB: their map takes 2 GB more.
    _sparse_npy(tmp_path / "wide.npy", 8000, 5000)
    done = subprocess.run(
        [DIST / "varkon", "map", tmp_path / "wide.npy"], capture_output=True, text=True,
        timeout=300,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (1500 * 2**20,) * 2))
    assert done.returncode == 2, done.stderr
    assert done.stderr.startswith(
        f'varkon map: "{tmp_path / "wide.npy"}" is 8000 x 5000: mapping it at its 1114725 '
        "positions needs "), done.stderr
    assert "RLIMIT_AS" in done.stderr and done.stderr.count("\n") == 1, done.stderr


@pytest.mark.parametrize("values, repeats", [
    (np.zeros((20, 24)), 24),  # every series the same: one computed for the 25 positions
    (grey().astype(float), 0),
], ids=["flat", "varied"])
def test_the_closing_line_tells_the_positions_given_the_values_of_a_same_series(
        tmp_path, values, repeats):
    np.save(tmp_path / "m.npy", values)
    done = varkon_map(tmp_path / "m.npy", *SETTINGS)
    closing = [line for line in done.stderr.splitlines() if " computed in " in line][-1]
    assert re.search(r"25 of 25 positions, 25 computed in \d+ s", closing), done.stderr
    assert closing.endswith(f", of which {repeats} repeats of series already computed"
                            if repeats else " s"), closing


def _cut_jpeg(path):
    noise = np.random.default_rng(7).integers(0, 256, (120, 160)).astype(np.uint8)
    Image.fromarray(noise).save(path, quality=90)
    path.write_bytes(path.read_bytes()[: path.stat().st_size // 2])


@pytest.mark.parametrize("name, write, message", [
    ("bomb.png", lambda p: _png_header_only(p, 1000000, 1000000),
     "is 1000000 x 1000000 pixels (rows x columns, as its header says): reading it needs "),
    ("sparse.npy", lambda p: _sparse_npy(p, 200000, 200000),
     "holds 200000 x 200000 values of float64: reading it needs 298.0 GB of memory and "),
    ("cut.jpg", _cut_jpeg, "its data is damaged or cut short, and the decoder would make up the "
     "pixels it lacks (it says: Corrupt JPEG data"),
    ("reals.tif", lambda p: Image.fromarray(grey().astype(np.float32)).save(p),
     "its samples are 32-bit floating-point numbers"),
], ids=["picture beyond memory", "array beyond memory", "cut JPEG", "float TIFF"])
def test_a_picture_or_array_that_cannot_be_mapped_as_it_is_is_refused_in_words_of_ours(
        tmp_path, name, write, message):
    bad = tmp_path / name
    write(bad)
    done = varkon_map(bad, check=False)
    assert done.returncode == 2, done.stderr
    assert message in done.stderr
    # Said once, by the refusal: no decoder's own line beside it.
    assert done.stderr.count("\n") == 1, done.stderr
    assert not list(tmp_path.glob("*_ep1.npy"))


def test_a_photo_is_mapped_upright_as_its_orientation_tag_turns_it(tmp_path):
    values = grey(20, 24).astype(np.uint8)
    from PIL import TiffImagePlugin
    tags = TiffImagePlugin.ImageFileDirectory_v2()
    tags[0x0112] = 6  # Orientation: turned 90 degrees clockwise for viewing
    Image.fromarray(values).save(tmp_path / "turned.tif", tiffinfo=tags)
    done = varkon_map(tmp_path / "turned.tif", *SETTINGS)
    assert ("its orientation tag 6 (turned 90° clockwise) is applied: mapped as a viewer shows it, "
            "24 rows x 20 columns (stored as 20 x 24)") in done.stderr
    assert_maps(tmp_path / "turned_tif", map2d(np.rot90(values, -1)))


def test_a_map_killed_half_way_is_finished_by_its_checkpoint_computing_only_what_was_missing(
        tmp_path):
    values = grey()
    Image.fromarray(values.astype(np.uint8)).save(tmp_path / "k.png")
    settings = ["--S", "3", "--R", "1", "--ep1", "2", "--ep2", "1", "--threads", "1"]
    checkpoint = tmp_path / "k.vkc"
    total = 9 * 8  # columns 1, 4, ..., 25 and rows 1, 4, ..., 22

    def results():
        if not checkpoint.exists():
            return 0
        return sum(1 for line in checkpoint.read_text().splitlines() if "\t" in line)

    run = subprocess.Popen([DIST / "varkon", "map", tmp_path / "k.png", *settings,
                            "--checkpoint", checkpoint], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    try:
        deadline = time.monotonic() + 120
        while results() < total // 2 and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        run.send_signal(signal.SIGKILL)
    finally:
        run.communicate()
    kept = results()
    assert total // 2 <= kept < total, kept
    assert not (tmp_path / "k_png_ep1.npy").exists()

    done = varkon_map(tmp_path / "k.png", *settings, "--checkpoint", checkpoint)
    assert (f"resumed from the checkpoint \"{checkpoint}\": {kept} of {total} positions kept, "
            f"the other {total - kept} computed now") in done.stderr
    assert f"{total} of {total} positions, {total - kept} computed in" in done.stderr
    # The lock the killed run left is taken over, and goes with the run that finished.
    assert not (tmp_path / "k.vkc.lock").exists()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        whole = varkon.map2d(values.astype(float), S=3, R=1, epochs=(2, 1), method=1)
    assert_maps(tmp_path / "k_png", whole)

    # Another setting is refused, naming it and the way out.
    done = varkon_map(tmp_path / "k.png", *settings, "--ep1", "3", "--checkpoint", checkpoint,
                      check=False)
    assert done.returncode == 2
    assert 'Ep1 was "2" and is now "3"' in done.stderr and "starts afresh" in done.stderr


# One matrix in the types numpy holds pictures and measurements in, each read as its values.
DTYPES = [
    ("u1", lambda v: v.astype(np.uint8)),
    ("big-endian i2", lambda v: v.astype(">i2") - 300),
    ("Fortran-ordered u2", lambda v: np.asfortranarray(v.astype("<u2") * 250)),
    ("bool", lambda v: v % 3 == 0),
    ("f2", lambda v: (v / 8).astype(np.float16)),
    ("big-endian f4", lambda v: (v / 3).astype(">f4")),
    ("f8", lambda v: v / 7),
]


def test_npy_files_of_every_real_type_are_read_as_their_values(tmp_path):
    values = grey()
    arrays = [make(values) for _, make in DTYPES]
    files = []
    for k, array in enumerate(arrays):
        files.append(tmp_path / f"a{k}.npy")
        np.save(files[-1], array)
    # Whole numbers beyond 2**53 are rounded to the nearest double, and told.
    huge = values.astype(np.int64)
    huge[2, 3] = 2 ** 53 + 1
    np.save(tmp_path / "huge.npy", huge)
    done = varkon_map(*files, tmp_path / "huge.npy", "--S", "50", "--R", "1", "--ep1", "1",
                      "--ep2", "1")
    assert ("1 of the 480 values read is an integer beyond 2^53, kept as the nearest double, the "
            "first at row 3, column 4: 9007199254740993") in done.stderr
    for k, array in enumerate(arrays + [huge]):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            want = varkon.map2d(array.astype(float), S=50, R=1, epochs=(1, 1))
        name = f"a{k}_npy" if k < len(arrays) else "huge_npy"
        for key in KEYS:
            got = np.load(tmp_path / f"{name}_{key}.npy")
            assert got.tobytes() == want[key].tobytes(), (DTYPES[k][0] if k < len(DTYPES)
                                                          else "huge", key)


def test_the_outputs_are_saved_all_together_or_not_at_all_under_a_file_size_limit(tmp_path):
    """Beyond the limit a write fails with "File too large", as on a full disk, instead of the
    signal ending varkon without a word: the maps saved before stay whole and alike (never a new
    .npy beside an older table), and no temporary is left."""
    values = grey()
    np.save(tmp_path / "m.npy", values)
    varkon_map(tmp_path / "m.npy", *SETTINGS)
    before = {p.name: p.read_bytes() for p in tmp_path.glob("m_npy_*")}
    assert len(before) == 7
    npy = len(before["m_npy_ep1.npy"])
    assert min(len(before[f"m_npy_{key}.png"]) for key in KEYS) > npy + 100
    # Below every file; then the .npy files and the table fit, the pictures do not.
    for limit in (npy // 2, npy + 100):
        def limited(limit=limit):
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

        done = subprocess.run([DIST / "varkon", "map", tmp_path / "m.npy", *SETTINGS,
                               "--remove-mean"], capture_output=True, text=True, timeout=300,
                              preexec_fn=limited)
        assert done.returncode == 1, (limit, done.returncode, done.stderr)
        assert "its maps could not be saved: Cannot write file" in done.stderr
        assert "File too large; none of the files was saved" in done.stderr
        assert done.stdout == ""
        assert {p.name: p.read_bytes() for p in tmp_path.glob("m_npy_*")} == before, limit
        assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["m.npy", *before]), limit


def slow_map(image, *args, computing=None):
    """A varkon map of many positions on one thread, started; returned once its outputs are
    locked and `computing()` (when given) is true."""
    run = subprocess.Popen([DIST / "varkon", "map", image, "--S", "1", "--R", "1", "--ep1", "2",
                            "--ep2", "1", "--threads", "1", *map(str, args)],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lock = image.parent / f".{image.name.replace('.', '_')}.lock"
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and run.poll() is None:
        if lock.exists() and (computing is None or computing()):
            break
        time.sleep(0.02)
    time.sleep(0.5)
    return run


def test_a_second_run_on_the_same_outputs_is_refused_naming_the_first(tmp_path):
    np.save(tmp_path / "m.npy", grey())
    first = slow_map(tmp_path / "m.npy")
    try:
        done = varkon_map(tmp_path / "m.npy", *SETTINGS, check=False)
        assert done.returncode == 2, done.stderr
        assert (f"varkon map: \"{tmp_path / 'm.npy'}\": its outputs {tmp_path / 'm_npy'}_... "
                f"are being computed by varkon map (process "
                f"{first.pid}) of \"{tmp_path / 'm.npy'}\": wait until it ends, or give this run "
                "another -o") in done.stderr
        # Another prefix is free.
        varkon_map(tmp_path / "m.npy", *SETTINGS, "-o", tmp_path / "other")
    finally:
        first.kill()
        first.communicate()
    # The lock of a run killed goes with it: the next run takes it.
    varkon_map(tmp_path / "m.npy", *SETTINGS)
    assert not any(p.name.endswith(".lock") for p in tmp_path.iterdir())


@pytest.mark.parametrize("checkpoint, said", [
    (False, r"stopped by SIGINT \(Ctrl-C\) after (\d+) of 480 positions: the \1 computed are "
            r"lost, and no map was saved\. --checkpoint FILE keeps every position as it "
            r"finishes"),
    (True, r"stopped by SIGINT \(Ctrl-C\) after (\d+) of 480 positions: they are kept in the "
           r"checkpoint \"[^\"]+\"; the same command again computes only the other \d+"),
])
def test_ctrl_c_says_what_was_lost_or_kept_and_ends_with_130(tmp_path, checkpoint, said):
    np.save(tmp_path / "m.npy", grey())
    kept = tmp_path / "m.vkc"

    def results():  # positions the checkpoint holds
        return kept.exists() and any("\t" in line for line in kept.read_text().splitlines())

    run = slow_map(tmp_path / "m.npy", *(["--checkpoint", kept] if checkpoint else []),
                   computing=results if checkpoint else None)
    run.send_signal(signal.SIGINT)
    out, err = run.communicate(timeout=120)
    assert run.returncode == 130, err
    found = re.search(said, err)
    assert found and (int(found.group(1)) > 0 or not checkpoint), err
    assert out == "" and not list(tmp_path.glob("m_npy_*"))
    # (The checkpoint's own lock file is the checkpoint's business.)
    left = sorted(p.name for p in tmp_path.iterdir() if p.name != "m.vkc.lock")
    assert left == ["m.npy"] + (["m.vkc"] if checkpoint else [])


def test_a_refusal_quotes_a_name_once_and_writes_a_matrix_size_with_x(tmp_path):
    np.save(tmp_path / "a.npy", grey())
    np.save(tmp_path / "b.npy", grey() + 1)
    settings = ["--S", "50", "--R", "1", "--ep1", "1", "--ep2", "1"]
    varkon_map(tmp_path / "a.npy", *settings, "--checkpoint", tmp_path / "c.vkc")
    done = varkon_map(tmp_path / "b.npy", *settings, "--checkpoint", tmp_path / "c.vkc",
                      check=False)
    assert done.returncode == 2
    assert f'matrix was "{tmp_path / "a.npy"}" and is now "{tmp_path / "b.npy"}"' in done.stderr
    done = varkon_map(tmp_path / "a.npy", "--S", "200", "--R", "100", check=False)
    assert done.returncode == 2
    assert "reach further beyond the border of the 20 x 24 matrix" in done.stderr


@pytest.mark.parametrize("command, synopsis", [
    ("entropy", "Usage: varkon entropy FILE"),
    ("kernel", "Usage: varkon kernel --type"),
    ("map", "Usage: varkon map IMAGE..."),
])
def test_a_commands_help_is_its_own(command, synopsis):
    done = subprocess.run([DIST / "varkon", command, "--help"], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0 and done.stdout.startswith(synopsis + " ")
    others = {"entropy": "varkon entropy FILE", "kernel": "varkon kernel --type",
              "map": "varkon map IMAGE"}
    for other, its in others.items():
        assert (its in done.stdout) == (other == command), other
    assert "  --help          this text\n" in done.stdout and "Exit status: 0" in done.stdout


def test_every_line_of_a_failed_map_names_the_program(tmp_path):
    """The positions without a result are listed on a line of their own: it says where it comes
    from, as the first line does."""
    huge = np.where(np.indices((16, 16)).sum(axis=0) % 2 == 0, 1e308, -1e308)
    np.save(tmp_path / "huge.npy", huge)
    done = varkon_map(tmp_path / "huge.npy", "--S", "4", "--R", "1", "--ep1", "1", "--ep2", "1",
                      check=False)
    assert done.returncode == 1, done.stderr
    assert "varkon map: 25 positions have no result: 1 2 3" in done.stderr, done.stderr
