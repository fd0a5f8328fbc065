"""import varkon against the programs: the same values as the command line, the same maps as
the Launcher's map files, and ValueError for bad input."""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import warnings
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


# Rows of different content, so that a row's value given to another shows.
ROWS = np.stack([np.loadtxt(EXAMPLE)[:200], np.sin(np.arange(200) * 0.37) * 5.0,
                 np.random.default_rng(3).normal(size=200)])


@pytest.mark.parametrize("arguments", [
    dict(epochs=1),
    dict(epochs=(2, 1), method=3),
    dict(epochs=1, n=50, threads=1),
])
def test_entropy_of_a_2d_array_gives_each_row_what_it_gives_the_row_alone(arguments):
    rows = varkon.entropy(ROWS, **arguments)
    alone = [varkon.entropy(row, **arguments) for row in ROWS]
    assert type(rows) is list
    assert rows == alone  # exactly, an epoch list as a list per row
    assert [type(v) for v in rows] == [type(v) for v in alone]


def test_entropy_of_rows_in_several_batches_does_not_depend_on_threads():
    rows = np.random.default_rng(5).normal(size=(9, 40))  # two batches of 8 lanes, three of 4
    one = varkon.entropy(rows, epochs=(2, 1), threads=1)
    assert varkon.entropy(rows, epochs=(2, 1), threads=2) == one
    assert one == varkon.entropy_many(rows, epochs=(2, 1)).tolist()
    assert varkon.entropy(np.empty((0, 50)), epochs=1) == []
    assert varkon.entropy(np.empty((0, 50)), epochs=[2, 1]) == []


# Three channels of 60 samples, time down the columns as numpy and pandas hold them.
CHANNELS = ROWS[:, :60].T.copy()


def test_axis_0_takes_each_column_as_a_series_as_the_command_line_does():
    got = varkon.entropy(CHANNELS, epochs=(2, 1), axis=0)
    alone = [varkon.entropy(column, epochs=(2, 1)) for column in CHANNELS.T]
    assert got == alone
    assert varkon.entropy(CHANNELS, epochs=(2, 1), axis=-2) == got
    assert varkon.entropy(CHANNELS.T, epochs=(2, 1), axis=-1) == got
    assert varkon.entropy_many(CHANNELS, epochs=(2, 1), axis=0).tolist() == got
    # The same numbers as a tab-separated file: one column per channel.
    WORK.mkdir(parents=True, exist_ok=True)
    path = WORK / "channels.tsv"
    path.write_text("".join("\t".join(repr(v) for v in line) + "\n" for line in CHANNELS))
    out = subprocess.run([DIST / "varkon", "entropy", path, "--column", "all", "--epochs", "2,1"],
                         check=True, capture_output=True, text=True).stdout
    printed = [line.split("\t") for line in out.splitlines()]
    assert [int(line[0]) for line in printed] == [1, 2, 3]
    assert [[float(v.replace(",", ".")) for v in line[1:]] for line in printed] == got


@pytest.mark.parametrize("shape, axis, warned", [
    ((64, 6), None, True),     # 64 samples of 6 channels taken as 64 series: said
    ((64, 6), 1, False),       # rows meant, and said so
    ((64, 6), 0, False),
    ((6, 64), None, False),    # longer rows than there are: rows are likely meant
    ((4, 3), None, False),     # columns too short to be series: nothing to choose
])
def test_a_default_axis_with_fewer_values_per_row_than_rows_warns(shape, axis, warned):
    series = np.random.default_rng(7).normal(size=shape)
    series -= series.mean(axis=1, keepdims=True)  # centred rows: no offset to tell
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        for function in (varkon.entropy, varkon.entropy_many):
            try:
                function(series, epochs=1, axis=axis)
            except ValueError:
                assert shape == (4, 3)  # too short either way
    texts = [str(w.message) for w in heard]
    if not warned:
        assert texts == []
        return
    assert len(texts) == 2
    for function, text in zip(("entropy", "entropy_many"), texts):
        assert text.startswith(f"varkon.{function}: the (64, 6) array is taken as 64 series of 6 "
                               "values, one per row (axis=1, the default)")
        assert "axis=0 takes its 6 columns as series of 64 values" in text
        assert "axis=1 takes the rows without this warning" in text
    assert all(w.filename == __file__ for w in heard)  # the caller's line, not the package's


# Whole numbers, scrambled: every sum and quotient of the scaling is exact, so a series and the
# series plus 6400 scale to the same doubles.
GRID = ((np.arange(256) * 37 + 11) % 128 - 64).astype(float)


@pytest.mark.parametrize("scaling, flag", [
    ({"remove_mean": True}, "--remove-mean"),
    ({"normalise": True}, "--normalise"),
    ({"remove_mean": True, "normalise": True}, "--normalise"),  # the z-score removes it too
])
def test_scaling_gives_a_series_and_the_series_plus_an_offset_the_same_value(scaling, flag):
    alone = varkon.entropy(GRID, epochs=1, **scaling)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # scaled, nothing is told
        assert varkon.entropy(GRID + 6400, epochs=1, **scaling) == alone
        both = np.column_stack([GRID, GRID + 6400])
        assert varkon.entropy(both, epochs=1, axis=0, **scaling) == [alone, alone]
        assert varkon.entropy_many(both, epochs=1, axis=0, **scaling).tolist() == [alone, alone]
    assert cli_entropy_with(series_file("grid.txt", GRID + 6400), flag) == alone


def cli_entropy_with(path, *options):
    out = subprocess.run([DIST / "varkon", "entropy", path, "--epochs", "1", *options],
                         check=True, capture_output=True, text=True).stdout
    return float(out.replace(",", "."))


def test_an_offset_that_dominates_is_told_once_per_call_naming_the_first_series():
    channels = np.column_stack([GRID, GRID + 6400, GRID * 2 + 1000])
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        varkon.entropy(GRID + 6400, epochs=1)
        varkon.entropy_many(channels, epochs=1, axis=0)
        varkon.entropy(GRID, epochs=1)  # centred: nothing
    texts = [str(w.message) for w in heard]
    assert len(texts) == 2, texts
    assert texts[0].startswith("varkon.entropy: the series has values from 6336 to 6463, mean ")
    assert texts[1].startswith("varkon.entropy_many: series column 1 has values from 6336 to "
                               "6463")
    assert "(and 1 other series of 3)" in texts[1]
    for text in texts:
        assert "normalise=True or remove_mean=True" in text
    assert all(w.filename == __file__ for w in heard)


@pytest.mark.parametrize("call, message", [
    (lambda: varkon.entropy(np.full(10, 3.0), normalise=True),
     r"the series cannot be normalised: it is constant \(every value 3\)"),
    (lambda: varkon.entropy_many(np.stack([GRID, np.full(256, 3.0)]), normalise=True),
     r"series row 1 cannot be normalised: it is constant"),
    (lambda: varkon.entropy(GRID, remove_mean=1), r"remove_mean must be True or False"),
])
def test_what_cannot_be_scaled_is_refused_naming_the_series(call, message):
    with pytest.raises((ValueError, TypeError), match=message):
        call()


OVERFLOWING = ROWS.copy()
OVERFLOWING[1] = np.full(200, 1e308) * np.resize([1, -1], 200)
NOT_FINITE = np.ones((2, 20))
NOT_FINITE[1, 7] = np.inf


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
    (lambda: varkon.entropy(np.ones((2, 10, 10))), "1-D, or 2-D with one series per row, not 3-D"),
    (lambda: varkon.entropy([1.0, 2.0, float("nan"), 4.0, 5.0, 6.0]), "not finite"),
    (lambda: varkon.entropy(np.full(200, 1e308) * np.resize([1, -1], 200), epochs=1),
     "too large"),
    (lambda: varkon.entropy(np.ones(100), method=7), "method"),
    (lambda: varkon.entropy(OVERFLOWING, epochs=1), r"^series row 1: .*too large"),
    (lambda: varkon.entropy(NOT_FINITE), r"series\[1, 7\] is not finite"),
    (lambda: varkon.entropy(NOT_FINITE.T, axis=0), r"series\[7, 1\] is not finite"),
    (lambda: varkon.entropy_many(NOT_FINITE.T, axis=0), r"series\[7, 1\] is not finite"),
    (lambda: varkon.entropy(OVERFLOWING.T, epochs=1, axis=0), r"^series column 1: .*too large"),
    (lambda: varkon.entropy(np.ones((20, 2)), n=30, axis=0), "n=30 is more than the 20 values"),
    (lambda: varkon.entropy(np.ones((4, 20)), axis=0), "the series are too short"),
    (lambda: varkon.entropy(np.ones((2, 20)), n=30), "n=30 is more than the 20 values of each"),
    (lambda: varkon.entropy(np.ones((2, 4))), "the series are too short"),
    (lambda: varkon.entropy(np.ones((2, 20)), threads=11), "threads must be a whole number from 1 to 10"),
    (lambda: varkon.kernel("ROUND", 3), "kind must be CIR_R"),
    (lambda: varkon.map2d(np.ones(10)), "2-D"),
    (lambda: varkon.map2d(np.ones((8, 8)), kernel="ROUND"), "kernel"),
    (lambda: varkon.map2d(np.ones((5, 10))), "matrix has 5 rows; a matrix needs at least 6"),
    (lambda: varkon.map2d(np.full((8, 8), np.inf)), "not finite"),
    (lambda: varkon.map2d(np.ones((8, 8)), R=0), "R must be a whole number from 1 to 178"),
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
        varkon.set_data_dir(None)


@pytest.mark.parametrize("rows", [None, 3], ids=["one series", "rows in lanes"])
def test_ctrl_c_stops_a_long_call_promptly(rows):
    series = np.loadtxt(EXAMPLE)[:2000]
    if rows:
        series = np.stack([series + k for k in range(rows)])

    def interrupt(*_):
        raise KeyboardInterrupt
    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.5)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            varkon.entropy(series, epochs=100000, threads=1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 10


# ---- Arguments: checked as the programs check their options, never changed -----------------
SERIES = np.loadtxt(EXAMPLE)[:600]
I, J = np.mgrid[1:13, 1:13]
SMALL = ((I * 5 + J * 3) % 13).astype(float)  # 9 positions at S 6, R 1


@pytest.mark.parametrize("given, plain", [
    (dict(epochs=np.int64(2)), dict(epochs=2)),
    (dict(epochs=np.array([2, 1])), dict(epochs=[2, 1])),
    (dict(epochs=(np.int32(2), 1)), dict(epochs=(2, 1))),
    (dict(method=np.uint8(3), epochs=1), dict(method=3, epochs=1)),
    (dict(n=np.int16(500), epochs=1), dict(n=500, epochs=1)),
    (dict(threads=np.int64(1), epochs=1), dict(threads=1, epochs=1)),
])
def test_entropy_takes_numpy_integers_as_ints(given, plain):
    expected = varkon.entropy(SERIES, **plain)
    value = varkon.entropy(SERIES, **given)
    assert value == expected
    assert type(value) is type(expected)  # one count gives a float, a sequence a list


def test_map2d_and_kernel_take_numpy_integers_as_ints():
    plain = varkon.map2d(SMALL, S=6, R=1, DL=1, method=2, epochs=(2, 1), threads=2)
    given = varkon.map2d(SMALL, S=np.int64(6), R=np.int32(1), DL=np.int16(1), method=np.uint8(2),
                         epochs=np.array([2, 1]), threads=np.int64(2))
    for key in ("ep1", "ep2", "li", "values", "positions"):
        np.testing.assert_array_equal(given[key], plain[key])
    assert varkon.kernel("SQCi_R", R=np.int64(2)).tolist() == varkon.kernel("SQCi_R", R=2).tolist()


# call -> the exception and its message: the argument, the allowed range, the value given.
WHOLE = "must be a whole number from"


@pytest.mark.parametrize("call, error, message", [
    (lambda: varkon.entropy(SERIES, epochs=4.0), ValueError,
     "epochs must be a whole number from 1 to 1000000, or a sequence of them, not 4.0"),
    (lambda: varkon.entropy(SERIES, epochs="4"), ValueError, "or a sequence of them, not '4'"),
    (lambda: varkon.entropy(SERIES, epochs=True), ValueError, "not True"),
    (lambda: varkon.entropy(SERIES, epochs=0), ValueError, f"epochs {WHOLE} 1 to 1000000, not 0"),
    (lambda: varkon.entropy(SERIES, epochs=[4, 1.5]), ValueError, f"epochs {WHOLE} 1 to 1000000, not 1.5"),
    (lambda: varkon.entropy(SERIES, epochs=[]), ValueError, "at least one epoch count"),
    (lambda: varkon.entropy(SERIES, method=0), ValueError, f"method {WHOLE} 1 to 6, not 0"),
    (lambda: varkon.entropy(SERIES, method=5.0), ValueError, f"method {WHOLE} 1 to 6, not 5.0"),
    (lambda: varkon.entropy(SERIES, n=1), ValueError, f"n {WHOLE} 5 to 19625, not 1"),
    (lambda: varkon.entropy(SERIES, n=30000), ValueError, f"n {WHOLE} 5 to 19625, not 30000"),
    (lambda: varkon.entropy(SERIES, n=601), ValueError, "n=601 is more than the 600 values"),
    (lambda: varkon.entropy(SERIES, n="600"), ValueError, f"n {WHOLE} 5 to 19625, not '600'"),
    (lambda: varkon.entropy(SERIES, threads=0), ValueError, f"threads {WHOLE} 1 to 10, not 0"),
    (lambda: varkon.entropy(SERIES, threads=100000), ValueError,
     f"threads {WHOLE} 1 to 10, not 100000"),
    (lambda: varkon.entropy(SERIES, threads=2 ** 70), ValueError, f"threads {WHOLE} 1 to 10"),
    (lambda: varkon.entropy(ROWS, axis=2), ValueError, f"axis {WHOLE} -2 to 1 for a 2-D array, not 2"),
    (lambda: varkon.entropy_many(ROWS, axis=True), ValueError,
     f"axis {WHOLE} -2 to 1 for a 2-D array, not True"),
    (lambda: varkon.entropy(ROWS, axis=0.0), ValueError, f"axis {WHOLE} -2 to 1 for a 2-D array, not 0.0"),
    (lambda: varkon.entropy(SERIES, axis=1), ValueError, f"axis {WHOLE} -1 to 0 for a 1-D series, not 1"),
    (lambda: varkon.kernel("CIR_R", R=179), ValueError, f"R {WHOLE} 1 to 178 for CIR_R, not 179"),
    (lambda: varkon.kernel("SQCo_R", R=2.0), ValueError, f"R {WHOLE} 1 to 157 for SQCo_R, not 2.0"),
    (lambda: varkon.kernel(None), ValueError, "kind must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not None"),
    (lambda: varkon.map2d(SMALL, S=0), ValueError, f"S {WHOLE} 1 to 1000, not 0"),
    (lambda: varkon.map2d(SMALL, S=1001), ValueError, f"S {WHOLE} 1 to 1000, not 1001"),
    (lambda: varkon.map2d(SMALL, S=6.0), ValueError, f"S {WHOLE} 1 to 1000, not 6.0"),
    (lambda: varkon.map2d(SMALL, R=0), ValueError, f"R {WHOLE} 1 to 178 for CIR_R, not 0"),
    (lambda: varkon.map2d(SMALL, kernel="SQRo_R", R=158), ValueError,
     f"R {WHOLE} 1 to 157 for SQRo_R, not 158"),
    (lambda: varkon.map2d(SMALL, DL=-1001), ValueError, f"DL {WHOLE} -1000 to 1000, not -1001"),
    (lambda: varkon.map2d(SMALL, DL="1"), ValueError, f"DL {WHOLE} -1000 to 1000, not '1'"),
    (lambda: varkon.map2d(SMALL, method=7), ValueError, f"method {WHOLE} 1 to 6, not 7"),
    (lambda: varkon.map2d(SMALL, epochs=4), ValueError, "epochs must be two whole numbers"),
    (lambda: varkon.map2d(SMALL, epochs=(4,)), ValueError, "epochs must be two whole numbers"),
    (lambda: varkon.map2d(SMALL, epochs=(4, 0)), ValueError, f"epochs {WHOLE} 1 to 1000000, not 0"),
    (lambda: varkon.map2d(SMALL, threads=0), ValueError, f"threads {WHOLE} 1 to 256, not 0"),
    (lambda: varkon.map2d(SMALL, threads=257), ValueError, f"threads {WHOLE} 1 to 256, not 257"),
    (lambda: varkon.map2d(SMALL, kernel=3), ValueError, "kernel must be CIR_R, SQCi_R"),
    (lambda: varkon.map2d(SMALL, remove_constant="x"), ValueError,
     "remove_constant must be a number or None, not 'x'"),
    (lambda: varkon.map2d(SMALL, remove_constant=float("inf")), ValueError,
     "remove_constant must be finite"),
    (lambda: varkon.map2d(SMALL, remove_mean=1), TypeError, "remove_mean must be True or False"),
    (lambda: varkon.map2d(SMALL, progress=1), TypeError,
     "progress must be True, False or a callable taking (done, total), not 1"),
    (lambda: varkon.map2d(SMALL, progress="yes"), TypeError, "or a callable taking (done, total), not 'yes'"),
])
def test_bad_arguments_are_refused_naming_the_argument_and_its_range(call, error, message):
    with pytest.raises(error, match=re.escape(message)):
        call()


def test_progress_true_prints_and_false_says_nothing(capfd):
    varkon.map2d(SMALL, S=6, R=1, epochs=(1, 1), progress=True)
    assert "9 of 9 positions" in capfd.readouterr().err
    varkon.map2d(SMALL, S=6, R=1, epochs=(1, 1), progress=False)
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("tqdm_there", [True, False])
def test_progress_true_tells_the_time_left(capfd, monkeypatch, tqdm_there):
    if tqdm_there:
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # import tqdm fails
    maps = varkon.map2d(SMALL, S=6, R=1, epochs=(1, 1), progress=True)
    err = capfd.readouterr().err
    assert "9 of 9 positions" in err and err.endswith("\n")
    if tqdm_there:
        assert re.search(r"varkon\.map2d: 9 of 9 positions \|.*\| 00:\d\d elapsed, about 00:00 "
                         r"left\n$", err)
    else:
        assert re.search(r"varkon\.map2d: 9 of 9 positions, finished in \d+ s *\n$", err)
    assert varkon.map2d(SMALL, S=6, R=1, epochs=(1, 1))["values"].tolist() == \
        maps["values"].tolist()


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


@pytest.mark.parametrize("tells, expected", [
    # (seconds since the call began, done) -> the end of the line
    ([(1, 0)], "0 of 100 positions, time left not known yet"),
    ([(1, 0), (10, 20)], "20 of 100 positions, about 40 s left"),
    ([(1, 0), (60, 10)], "10 of 100 positions, about 9 min 0 s left"),
    ([(1, 0), (10, 1)], "1 of 100 positions, about 16 min 30 s left"),
    ([(1, 0), (4000, 50)], "50 of 100 positions, about 1 h 6 min left"),
    # 60 kept from a checkpoint come at once: only what this call computed counts.
    ([(1, 60), (10, 70)], "70 of 100 positions, about 30 s left"),
    ([(1, 0), (10, 20), (12, 100)], "100 of 100 positions, finished in 12 s"),
])
def test_the_plain_progress_line_estimates_from_what_this_call_computed(
        capsys, monkeypatch, tells, expected):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    clock = Clock()
    shown = varkon._Progress("varkon.map2d", clock=clock)
    start = clock.now
    for seconds, done in tells:
        clock.now = start + seconds
        shown(done, 100)
    shown.close()
    lines = capsys.readouterr().err.split("\r")
    assert lines[-1].rstrip() == f"varkon.map2d: {expected}"
    assert lines[-1].endswith("\n")


def test_threads_beyond_the_batches_of_positions_are_said_with_the_number_used():
    with pytest.warns(UserWarning,
                      match=r"threads=20: [1-3] used, the 9 positions make [1-3] batch(es)? of [48]$"):
        varkon.map2d(SMALL, S=6, R=1, epochs=(1, 1), threads=20)


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", varkon.__version__)


def test_the_programs_and_the_package_give_the_one_version_of_the_project():
    cmake = (Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    project = re.search(r"^project\(Varkon VERSION ([0-9.]+)", cmake, re.M).group(1)
    assert varkon.__version__ == project
    for program in ("varkon", "Launcher"):
        done = subprocess.run([DIST / program, "--version"], capture_output=True, text=True,
                              timeout=60)
        assert (done.returncode, done.stdout) == (0, f"{program} {project}\n"), done.stderr


def test_progress_true_into_a_file_is_written_only_every_few_seconds(tmp_path):
    """A log keeps every update of the bar: one every tenth of a second would be tens of
    kilobytes for a map of minutes."""
    script = ("import numpy as np, varkon\n"
              "m = np.add.outer(np.arange(24.0), np.arange(30.0) * 7) % 17\n"
              "varkon.map2d(m, S=1, R=1, epochs=(1, 1), threads=1, progress=True)\n")
    for tqdm_there in (True, False):
        with open(tmp_path / "err.txt", "w") as err:
            start = time.monotonic()
            code = script if tqdm_there else "import sys; sys.modules['tqdm'] = None\n" + script
            subprocess.run([sys.executable, "-c", code], stderr=err, timeout=300, check=True,
                           env=dict(os.environ, PYTHONWARNINGS="ignore"))
            elapsed = time.monotonic() - start
        text = (tmp_path / "err.txt").read_text()
        shown = [part for part in re.split(r"[\r\n]", text) if part.strip()]
        assert "720 of 720 positions" in shown[-1], text
        assert len(shown) <= elapsed / 5 + 3, (tqdm_there, elapsed, shown)


@pytest.mark.parametrize("method, n, warned", [
    (1, 1570, "only 2 of the 25 units have weights of their own"),  # 2 x 785: units alternate
    (4, 2000, "each unit has only 80 different weights"),            # 80 x 25: method 5's layout
    (1, 1569, None),
    (4, 1999, None),
    (5, 2000, None),
])
def test_a_length_that_repeats_the_reservoir_warns(method, n, warned):
    series = np.random.default_rng(3).uniform(-1, 1, n)
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        alone = varkon.entropy(series, method=method, epochs=1)
        rows = varkon.entropy(series[None, :], method=method, epochs=1)
    assert rows == [alone]
    texts = [str(w.message) for w in heard]
    if warned is None:
        assert texts == []
    else:
        assert len(texts) == 2 and all(warned in t for t in texts), texts
        assert texts[0].startswith(f"varkon.entropy: with method {method}, N = {n} ")
