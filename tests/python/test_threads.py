"""import varkon from several Python threads at once and from inside its own progress callbacks:
every call gives the values a lone call gives, or raises; nothing crashes or hangs."""
import re
import subprocess
import sys
import threading
import warnings
from pathlib import Path

import numpy as np
import pytest

import varkon

EXAMPLE = Path(__file__).resolve().parents[2] / "data" / "examples" / "logistic_map.txt"


def small_matrix(shift):
    i, j = np.mgrid[1:13, 1:13]
    return ((i * 5 + j * 3 + shift) % 13).astype(float)


def small_map(shift, threads, progress=None):
    return varkon.map2d(small_matrix(shift), S=6, R=1, method=2, epochs=(2, 1), threads=threads,
                        progress=progress)


def same_maps(a, b):
    return all(np.array_equal(a[k], b[k]) for k in ("ep1", "ep2", "li", "values", "positions"))


# threads=3 on the 9 positions is lowered, with its warning, where 8 positions share a batch.
@pytest.mark.filterwarnings("ignore:varkon.map2d. threads=3. 2 used")
def test_calls_from_four_threads_with_mixed_thread_counts_give_the_serial_values():
    series = np.loadtxt(EXAMPLE)[:600]
    serial_maps = {shift: small_map(shift, 1) for shift in range(2)}
    serial_value = varkon.entropy(series, epochs=1, threads=1)

    results, errors = {}, []

    def work(index, threads):
        try:
            for round_ in range(2):
                shift = (index + round_) % 2
                results[(index, round_, "map")] = (shift, small_map(shift, threads))
                results[(index, round_, "entropy")] = varkon.entropy(
                    series, epochs=1, threads=threads if threads and threads <= 10 else None)
        except Exception as error:  # reported below, with the thread that met it
            errors.append((index, repr(error)))

    workers = [threading.Thread(target=work, args=(i, t))
               for i, t in enumerate([1, 2, None, 3])]
    for w in workers:
        w.start()
    for w in workers:
        w.join(timeout=600)
    assert not any(w.is_alive() for w in workers), "a call hung"
    assert not errors
    for key, value in results.items():
        if key[2] == "map":
            shift, maps = value
            assert same_maps(maps, serial_maps[shift]), key
        else:
            assert value == serial_value, key


def test_a_progress_callback_may_call_back_into_the_module():
    series = np.loadtxt(EXAMPLE)[:600]
    alone = varkon.entropy(series, epochs=1)
    inner_alone = small_map(1, 1)
    heard = {"entropy": [], "maps": [], "data_dir": []}
    folder = varkon.data_dir()

    def progress(done, total):
        if not heard["entropy"]:
            heard["entropy"].append(varkon.entropy(series, epochs=1))
        if not heard["maps"]:
            heard["maps"].append(small_map(1, 2))
        if not heard["data_dir"]:
            # The call under way keeps the data it started with.
            varkon.set_data_dir(folder)
            heard["data_dir"].append(varkon.data_dir())

    outer = small_map(0, 2, progress=progress)
    assert heard["entropy"] == [alone]
    assert same_maps(heard["maps"][0], inner_alone)
    assert heard["data_dir"] == [folder]
    assert same_maps(outer, small_map(0, 1))


def test_an_error_raised_in_a_callback_ends_the_call_with_it():
    def progress(done, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        small_map(0, 2, progress=progress)
    # Nothing is left running or locked: the next call works.
    assert same_maps(small_map(0, 2), small_map(0, 1))


def test_a_checkpoint_keeps_what_an_interrupted_call_computed(tmp_path):
    matrix = np.add.outer(np.arange(24) * 5 % 13, np.arange(24) * 3 % 11).astype(float)
    args = dict(S=3, R=1, method=2, epochs=(2, 1), threads=1)
    whole = varkon.map2d(matrix, **args)
    total = len(whole["positions"])
    checkpoint = tmp_path / "run.vkc"

    def interrupt_at_half(done, total):
        if done >= total // 2:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        varkon.map2d(matrix, checkpoint=checkpoint, progress=interrupt_at_half, **args)
    kept = sum(1 for line in checkpoint.read_text().splitlines() if "\t" in line)
    assert total // 2 <= kept < total
    assert not (tmp_path / "run.vkc.lock").exists()  # stopped, the call leaves no lock

    # Another setting: refused, naming it, and the checkpoint is left as it was.
    with pytest.raises(ValueError, match='Ep1 was "2" and is now "3"'):
        varkon.map2d(matrix, checkpoint=checkpoint, **dict(args, epochs=(3, 1)))

    heard = []
    with pytest.warns(UserWarning, match=f"resumed, {kept} of {total} positions kept"):
        again = varkon.map2d(matrix, checkpoint=str(checkpoint),
                             progress=lambda done, total: heard.append(done), **args)
    assert same_maps(again, whole)
    # Only the positions it lacked were computed: the count starts from those kept.
    assert heard[0] >= kept
    # Complete, the checkpoint gives the maps without computing anything.
    with pytest.warns(UserWarning, match="nothing left to compute"):
        assert same_maps(varkon.map2d(matrix, checkpoint=checkpoint, **args), whole)
    # A line that cannot be a result is not kept: its position is computed again, and said.
    lines = checkpoint.read_text().splitlines(keepends=True)
    first = next(i for i, line in enumerate(lines) if "\t" in line)
    lines[first] = lines[first].split("\t")[0] + "\t7,0000 9,0000  0,2222\n"
    checkpoint.write_text("".join(lines))
    with pytest.warns(UserWarning, match="1 recorded result is not kept"):
        assert same_maps(varkon.map2d(matrix, checkpoint=checkpoint, **args), whole)


def test_checkpoint_lines_of_another_matrix_are_computed_again_and_told(tmp_path):
    args = dict(S=3, R=1, method=2, epochs=(1, 1), threads=1)
    mine, theirs = tmp_path / "mine.vkc", tmp_path / "theirs.vkc"
    whole = varkon.map2d(small_matrix(0), checkpoint=mine, **args)
    varkon.map2d(small_matrix(5), checkpoint=theirs, **args)
    total = len(whole["positions"])
    # This matrix's plan with the other's results: the same settings, so only the series differ.
    plan = [line for line in mine.read_text().splitlines(keepends=True) if "\t" not in line]
    foreign = [line for line in theirs.read_text().splitlines(keepends=True) if "\t" in line]
    mine.write_text("".join(plan + foreign))
    with pytest.warns(UserWarning) as heard:
        again = varkon.map2d(small_matrix(0), checkpoint=mine, **args)
    assert same_maps(again, whole)
    told = [str(w.message) for w in heard]
    assert f"varkon.map2d: checkpoint \"{mine}\": resumed, 0 of {total} positions kept from it, " \
           f"the other {total} computed now" in told, told
    assert any(text.startswith(f"varkon.map2d: checkpoint: {total} recorded results are not "
                               "kept") and "computed from another series than this position's"
               in text for text in told), told
    # Its lock goes with the call.
    assert not (tmp_path / "mine.vkc.lock").exists()


def test_a_checkpoint_refused_says_how_to_start_afresh_and_one_resumed_what_it_kept(tmp_path):
    args = dict(S=3, R=1, method=2, epochs=(1, 1), threads=1)
    checkpoint = tmp_path / "run.vkc"
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a fresh checkpoint resumes nothing: no word
        whole = varkon.map2d(small_matrix(0), checkpoint=checkpoint, **args)
    total = len(whole["positions"])
    named = re.escape(f'"{checkpoint}"')

    refusal = (f"Cannot resume from the checkpoint {named}: .*; removing {named} starts afresh")
    for other in (dict(args, epochs=(2, 1)), dict(args, S=4)):
        with pytest.raises(ValueError, match=refusal):
            varkon.map2d(small_matrix(0), checkpoint=checkpoint, **other)
    with pytest.raises(ValueError, match=refusal):  # another matrix
        varkon.map2d(small_matrix(1), checkpoint=checkpoint, **args)

    with pytest.warns(UserWarning, match=f"checkpoint {named}: resumed, {total} of {total} "
                                         "positions kept from it, nothing left to compute$"):
        assert same_maps(varkon.map2d(small_matrix(0), checkpoint=checkpoint, **args), whole)

    # A partial one: the last results lost, as when a call is stopped.
    lines = checkpoint.read_text().splitlines(keepends=True)
    results = [i for i, line in enumerate(lines) if "\t" in line]
    kept = len(results) // 2
    checkpoint.write_text("".join(lines[:results[kept]]))
    with pytest.warns(UserWarning, match=f"resumed, {kept} of {total} positions kept from it, "
                                         f"the other {total - kept} computed now$") as heard:
        assert same_maps(varkon.map2d(small_matrix(0), checkpoint=checkpoint, **args), whole)
    assert heard[0].filename == __file__  # the caller's line

    # Removed as the refusal says: a fresh start, no word of a resume.
    checkpoint.unlink()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert same_maps(varkon.map2d(small_matrix(0), checkpoint=checkpoint,
                                      **dict(args, epochs=(2, 1))),
                         varkon.map2d(small_matrix(0), **dict(args, epochs=(2, 1))))


# Threads failing to find the reference data while others ask and set the data folder: each
# side waits on the other's lock if the module ever holds one while taking the other.
MISSING_DATA_AGAINST_DATA_DIR = """
import sys, threading, numpy as np, varkon
varkon.set_data_dir(sys.argv[1])
series = np.linspace(0.1, 0.9, 50)

def load():
    for _ in range(300):
        try:
            varkon.entropy(series, epochs=1)
        except FileNotFoundError:
            pass

def ask():
    for _ in range(3000):
        varkon.set_data_dir(varkon.data_dir())

workers = [threading.Thread(target=f) for f in (load, load, ask, ask)]
for w in workers:
    w.start()
for w in workers:
    w.join()
print("ended")
"""


def test_missing_data_raised_while_other_threads_use_the_data_folder_never_hangs(tmp_path):
    done = subprocess.run([sys.executable, "-c", MISSING_DATA_AGAINST_DATA_DIR,
                           str(tmp_path / "nothing here")],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "ended"
