"""map2d on an executor's workers (a process pool, a Dask cluster) gives, value for value, the
maps map2d computes in this process; the pieces it is made of (series2d, entropy_many,
assemble2d) give them too when driven by hand. Ctrl-C, a failing chunk, a lost worker and a
worker without MNIST each end as a caller can act on."""
import os
import pickle
import signal
import subprocess
import sys
import time
import warnings
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
import pytest

import varkon

PARAMS = dict(S=6, R=2, method=1, epochs=(2, 1))
KEYS = ("ep1", "ep2", "li", "values", "positions")


def matrix(rows=12, cols=12):
    # Not whole numbers: the series go through the 15-digit rounding of a calculator's files.
    i, j = np.mgrid[1:rows + 1, 1:cols + 1]
    return np.sin(i * 0.7) * np.cos(j * 1.3) * 10 + (i * j) % 5 / 3


def assert_same_maps(got, want):
    for key in KEYS:
        np.testing.assert_array_equal(got[key], want[key], err_msg=key)


@pytest.fixture(scope="module")
def local():
    return varkon.map2d(matrix(), threads=2, **PARAMS)


@pytest.fixture(scope="module")
def local_large():
    return varkon.map2d(matrix(18, 18), threads=2, **PARAMS)


class Recording:
    """An executor passing submissions on, keeping the futures it handed out."""

    def __init__(self, inner, workers=None):
        self.inner, self.futures = inner, []
        # Counted as the pool it wraps (or as told), whatever this machine's processor count.
        self._max_workers = inner._max_workers if workers is None else workers

    def submit(self, fn, *args):
        future = self.inner.submit(fn, *args)
        self.futures.append(future)
        return future


# ---- the pieces, by hand -----------------------------------------------------------------------

def test_series2d_entropy_many_and_assemble2d_give_the_local_maps(local):
    positions, series = varkon.series2d(matrix(), S=6, R=2)
    np.testing.assert_array_equal(positions, local["positions"])
    assert series.shape == (len(positions), len(varkon.kernel("CIR_R", R=2)))
    values = varkon.entropy_many(series, method=1, epochs=(2, 1), threads=2)
    np.testing.assert_array_equal(values, local["values"][:, :2])
    assert_same_maps(varkon.assemble2d(matrix(), values, S=6, R=2), local)


def test_a_map_far_from_zero_says_nothing_of_its_offset():
    # A map computes its matrix's kernel series as they are, as the Launcher does: the offset
    # note of entropy() is not for its chunks.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with ThreadPoolExecutor(2) as pool:
            varkon.map2d(matrix() + 100, executor=pool, chunk=9, **PARAMS)


def test_entropy_many_gives_each_row_what_entropy_gives_it_alone():
    rng = np.random.default_rng(7)
    rows = rng.normal(size=(11, 40))  # more rows than one batch of lanes, the last one partial
    alone = [varkon.entropy(row, method=3, epochs=[2, 1], threads=1) for row in rows]
    for threads in (1, 3):
        np.testing.assert_array_equal(
            varkon.entropy_many(rows, method=3, epochs=[2, 1], threads=threads), alone)
    single = varkon.entropy_many(rows[:3], method=3, epochs=2, n=30)
    assert single.shape == (3,)
    assert list(single) == [varkon.entropy(r, method=3, epochs=2, n=30) for r in rows[:3]]
    assert varkon.entropy_many(np.empty((0, 10)), epochs=[2, 1]).shape == (0, 2)


def test_entropy_many_refuses_what_entropy_refuses_naming_the_cell():
    with pytest.raises(ValueError, match="2-D"):
        varkon.entropy_many(np.ones(20))
    bad = np.ones((3, 20))
    bad[2, 7] = np.nan
    with pytest.raises(ValueError, match=r"series\[2, 7\] is not finite"):
        varkon.entropy_many(bad)
    with pytest.raises(ValueError, match="n=30 is more than the 20 values"):
        varkon.entropy_many(np.ones((2, 20)), n=30)
    with pytest.raises(ValueError, match="method"):
        varkon.entropy_many(np.ones((2, 20)), method=7)


def test_the_package_functions_pickle_by_name():
    for function in (varkon.entropy_many, varkon.entropy, varkon.series2d, varkon.assemble2d,
                     varkon.map2d):
        assert pickle.loads(pickle.dumps(function)) is function


def test_assemble2d_refuses_values_of_another_map():
    with pytest.raises(ValueError, match="values has 4 rows; the map has 9 positions"):
        varkon.assemble2d(matrix(), np.zeros((4, 2)), S=6, R=2)
    with pytest.raises(ValueError, match=r"\(positions, 2\)"):
        varkon.assemble2d(matrix(), np.zeros((9, 3)), S=6, R=2)
    # Values no network computes: refused by the rule results read back meet; more decimals
    # are taken to four as the result list holds them.
    impossible = np.full((9, 2), 0.5)
    impossible[4] = (7.0, -3.0)
    with pytest.raises(ValueError, match=r"values\[4\] is \(7, -3\): an entropy is a share"):
        varkon.assemble2d(matrix(), impossible, S=6, R=2)
    assert varkon.assemble2d(matrix(), np.full((9, 2), 0.12345), S=6, R=2)["values"][0, 0] == 0.1235


# ---- a process pool ------------------------------------------------------------------------------

def test_a_process_pool_gives_the_local_maps_and_tells_progress(local):
    told = []
    with ProcessPoolExecutor(2) as pool:
        maps = varkon.map2d(matrix(), executor=pool, chunk=4, **PARAMS,
                            progress=lambda done, total: told.append((done, total)))
    assert_same_maps(maps, local)
    # One word per chunk of 4, 4 and 1 positions, in whatever order they finish.
    assert len(told) == 3 and told[-1] == (9, 9)
    assert all(total == 9 for _, total in told)
    assert all(a[0] < b[0] for a, b in zip(told, told[1:]))


def test_ctrl_c_cancels_the_chunks_not_yet_finished(local):
    def interrupt(done, total):
        raise KeyboardInterrupt

    with ProcessPoolExecutor(1) as pool:
        # Said to have two workers, so that a wave holds more chunks than the one process has
        # begun or queued.
        recording = Recording(pool, workers=2)
        with pytest.raises(KeyboardInterrupt):
            varkon.map2d(matrix(), executor=recording, chunk=1, progress=interrupt, **PARAMS)
        # Sent in waves: the chunks after the first few were never sent; of those sent, the
        # ones the pool had not begun are cancelled.
        assert 1 < len(recording.futures) < 9
        assert any(f.cancelled() for f in recording.futures)
        # The pool is still there for the next call.
        assert_same_maps(varkon.map2d(matrix(), executor=pool, chunk=5, **PARAMS), local)


def test_a_worker_without_mnist_fails_its_chunk_naming_what_is_missing(tmp_path):
    with ProcessPoolExecutor(1, initializer=varkon.set_data_dir,
                             initargs=(str(tmp_path),)) as pool:
        with pytest.raises(FileNotFoundError) as raised:
            varkon.map2d(matrix(), executor=pool, chunk=5, **PARAMS)
    text = str(raised.value)
    assert "positions 1 to 5 of 9" in text or "positions 6 to 9 of 9" in text
    assert "no MNIST files" in text and str(tmp_path / "MNIST_10") in text
    assert "VARKON_DATA" in text
    assert len(raised.value.positions) in (5, 4)


def test_arguments_are_refused_before_anything_is_sent():
    with ProcessPoolExecutor(1) as pool:
        recording = Recording(pool)
        for bad, error in [(dict(chunk=0), ValueError), (dict(chunk=2.0), ValueError),
                           (dict(S=0), ValueError), (dict(epochs=(2,)), ValueError),
                           (dict(threads=0), ValueError), (dict(checkpoint="x.vkc"), ValueError),
                           (dict(progress="yes"), TypeError)]:
            args = {**PARAMS, **bad}
            with pytest.raises(error):
                varkon.map2d(matrix(), executor=recording, **args)
        assert recording.futures == []
    with pytest.raises(TypeError, match="submit"):
        varkon.map2d(matrix(), executor=object(), **PARAMS)
    with pytest.raises(ValueError, match="chunk"):
        varkon.map2d(matrix(), chunk=4, **PARAMS)


# ---- executors that break their promises ---------------------------------------------------------

class Changed:
    """An executor whose futures give back `change(result)` for what the function returned."""

    def __init__(self, change):
        self.pool, self.change = ThreadPoolExecutor(2), change

    def submit(self, fn, *args):
        return ChangedFuture(self.pool.submit(fn, *args), self.change)


class ChangedFuture:
    def __init__(self, inner, change):
        self.inner, self.change = inner, change

    def result(self, timeout=None):
        return self.change(self.inner.result(timeout))

    def done(self):
        return self.inner.done()

    def add_done_callback(self, fn):
        self.inner.add_done_callback(lambda _: fn(self))

    def cancel(self):
        return self.inner.cancel()


@pytest.mark.parametrize("change, problem", [
    (lambda rows: rows[:-1], r"came back with 3 rows, not 4"),
    (lambda rows: rows[::-1], r"position 1 of the chunk is \(column, row\) \(\d+, \d+\), not"),
    (lambda rows: np.asarray(rows)[:, 2:], r"not rows of \(column, row, Ep1, Ep2\)"),
    (lambda rows: "done", r"not rows of \(column, row, Ep1, Ep2\)"),
    (lambda rows: np.where(np.arange(4) < 2, np.asarray(rows), np.nan),
     r"values that are not finite"),
    (lambda rows: np.column_stack((np.asarray(rows)[:, :2], np.full(4, 7.0), np.full(4, -3.0))),
     r"values no result can hold: position 1 of the chunk, \(column, row\) \(\d+, \d+\), has "
     r"\(Ep1, Ep2\) \(7\.0, -3\.0\); an entropy is a share of the test digits, from 0 to 1"),
    (lambda rows: np.column_stack((np.asarray(rows)[:, :3], np.full(4, 0.12345))),
     r"has \(Ep1, Ep2\) \(0\.\d+, 0\.12345\)"),
], ids=["a row lost", "rows reversed", "positions dropped", "no rows at all", "not finite",
        "out of 0 to 1", "more than four decimals"])
def test_a_chunk_that_comes_back_other_than_computed_is_refused_naming_it(change, problem):
    executor = Changed(change)
    with pytest.raises(RuntimeError, match=problem) as raised:
        varkon.map2d(matrix(), executor=executor, chunk=4, **PARAMS)
    executor.pool.shutdown()
    assert "varkon.map2d: the chunk of positions " in str(raised.value)
    assert len(raised.value.positions) == 4


def test_a_chunk_of_the_right_rows_in_another_container_is_taken(local):
    executor = Changed(lambda rows: [tuple(row) for row in rows])
    assert_same_maps(varkon.map2d(matrix(), executor=executor, chunk=4, **PARAMS), local)
    executor.pool.shutdown()


SILENT_FUTURES = """
import sys, time
from concurrent.futures import ThreadPoolExecutor
import numpy as np, varkon
sys.path.insert(0, sys.argv[1])
from test_executors import matrix, PARAMS

class Silent:
    def __init__(self, finishing):
        self.pool, self.finishing = ThreadPoolExecutor(2), finishing
    def submit(self, fn, *args):
        return Future(self.pool.submit(fn, *args) if self.finishing else None)

class Future:
    # Never calls a done-callback; one that never finishes never says it is done either.
    def __init__(self, inner):
        self.inner = inner
    def add_done_callback(self, fn):
        pass
    def done(self):
        return self.inner is not None and self.inner.done()
    def result(self, timeout=None):
        return self.inner.result(timeout)
    def cancel(self):
        return self.inner is not None and self.inner.cancel()

if sys.argv[2] == "finishing":
    got = varkon.map2d(matrix(), executor=Silent(True), chunk=4, **PARAMS)
    want = varkon.map2d(matrix(), threads=2, **PARAMS)
    print(all(np.array_equal(got[k], want[k]) for k in want))
elif sys.argv[2] == "quiet":
    import warnings
    varkon._QUIET_WARNING = 1.0
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        try:
            varkon.map2d(matrix(), executor=Silent(False), chunk=4, timeout=2.5, **PARAMS)
        except TimeoutError as error:
            print(error)
    for warning in heard:
        print(warning.filename, warning.message)
else:
    print("waiting", flush=True)
    try:
        varkon.map2d(matrix(), executor=Silent(False), chunk=4, **PARAMS)
    except KeyboardInterrupt:
        print("interrupted")
"""


def run_silent(mode, **kwargs):
    return subprocess.Popen([sys.executable, "-c", SILENT_FUTURES, os.path.dirname(__file__), mode],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def silent_output(mode, seconds):
    """The lines a run of SILENT_FUTURES in `mode` printed, once it ended well."""
    child = run_silent(mode)
    try:
        out, err = child.communicate(timeout=seconds)
    finally:
        child.kill()
    assert child.returncode == 0, err
    return out.splitlines()


def test_futures_that_never_call_back_are_seen_finishing_all_the_same():
    assert silent_output("finishing", 90) == ["True"]


def test_a_wait_without_any_chunk_finishing_warns_once_and_timeout_ends_it():
    lines = silent_output("quiet", 60)
    out_there = "3 chunks are out (the first of them positions 1 to 4) on the executor"
    assert lines[0] == ("varkon.map2d: no chunk finished for 3 s (timeout=2.5): " + out_there +
                        "; 0 of 9 positions were computed, and are lost with the call")
    # Once, at the caller's line.
    assert lines[1:] == ["<string> varkon.map2d: no chunk has finished for 1 s: " + out_there +
                         ", and map2d waits on (timeout= gives up after that many seconds "
                         "without a chunk finishing; Ctrl-C stops now)"]


@pytest.mark.parametrize("timeout", [0, -1, float("nan"), float("inf"), True, "10"])
def test_a_timeout_that_is_no_time_is_refused(timeout):
    with pytest.raises(ValueError, match="timeout must be None or a number of seconds above 0"):
        varkon.map2d(matrix(), executor=ThreadPoolExecutor(1), timeout=timeout, **PARAMS)
    with pytest.raises(ValueError, match="timeout= gives up on an executor's chunks; none"):
        varkon.map2d(matrix(), timeout=10, **PARAMS)


def test_ctrl_c_ends_a_wait_for_futures_that_never_finish():
    child = run_silent("waiting")
    try:
        assert child.stdout.readline().strip() == "waiting"
        time.sleep(1)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=30)
    finally:
        child.kill()
    assert out.strip() == "interrupted", err


# ---- Dask ----------------------------------------------------------------------------------------

# Debian's Tornado warns about its own event loop when a Dask client starts.
DASK_WARNINGS = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    # The workers are processes started here: they find the package and the MNIST files
    # through this process's environment.
    before = os.environ.get("PYTHONPATH")
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [os.path.dirname(os.path.dirname(varkon.__file__))] + ([before] if before else []))
    try:
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster:
            with distributed.Client(cluster) as client:
                yield client
    finally:
        if before is None:
            del os.environ["PYTHONPATH"]
        else:
            os.environ["PYTHONPATH"] = before


@DASK_WARNINGS
def test_a_dask_cluster_of_two_processes_gives_the_local_maps(client, local):
    assert_same_maps(varkon.map2d(matrix(), executor=client, chunk=2, **PARAMS), local)


@DASK_WARNINGS
def test_a_dask_worker_killed_mid_run_is_recomputed_and_the_maps_stay_the_same(client,
                                                                             local_large):
    pids = client.run(os.getpid)
    killed = []

    def kill_one(done, total):
        if not killed:
            victim = sorted(pids.values())[0]
            os.kill(victim, signal.SIGKILL)
            killed.append(victim)

    maps = varkon.map2d(matrix(18, 18), executor=client, chunk=2, progress=kill_one, **PARAMS)
    assert killed
    assert_same_maps(maps, local_large)
    client.wait_for_workers(2, timeout=60)
    assert killed[0] not in client.run(os.getpid).values()


# A script as a user writes it, its pool's workers started by spawn, which imports it again.
SPAWNING_SCRIPT = """
import multiprocessing
from concurrent.futures import ProcessPoolExecutor
import numpy as np
import varkon

def main():
    with ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
        maps = varkon.map2d(np.add.outer(np.arange(8.0), np.arange(8.0) % 3), S=6, R=1,
                            epochs=(1, 1), executor=pool)
    print("maps", len(maps["values"]))

{call}
"""


@pytest.mark.parametrize("call, ends_well", [
    ('if __name__ == "__main__":\n    main()', True),
    ("main()", False),  # each worker's import starts a pool of its own
])
def test_a_script_without_the_main_guard_is_told_why_its_pool_broke(tmp_path, call, ends_well):
    script = tmp_path / "script.py"
    script.write_text(SPAWNING_SCRIPT.format(call=call))
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=180, cwd=tmp_path)
    if ends_well:
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == "maps 9"
        return
    assert done.returncode != 0
    # The worker says what it met; the caller's map2d says it with the pool's own error.
    assert ("RuntimeError: varkon.map2d(executor=...) was called while this process, a worker "
            "started by spawn or forkserver, imports the main script") in done.stderr
    assert "BrokenProcessPool" in done.stderr
    assert 'not under `if __name__ == "__main__":`, ends them so' in done.stderr
