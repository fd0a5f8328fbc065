"""Maps beyond the Launcher's tables (1000 x 1000 cells, 100 000 positions): map2d, series2d and
assemble2d at full size, their values those the engine gives each position's series cut by hand,
and map2d's executor route sending its chunks in waves, their size chosen from the positions and
the workers. Computing a map of 10**5 positions takes hours, so at full size only a few
positions are computed: a checkpoint holds stand-in results for all the others."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import varkon


def image(rows, cols):
    """Whole numbers up to 255 and halves: every value as a series file reads it back."""
    i, j = np.mgrid[0:rows, 0:cols]
    return ((i * 37 + j * 11 + (i * j) % 17) % 256 + (i + j) % 2 * 0.5).astype(float)


def stand_in_result(t):
    """A result a calculator could write for position t: Ep1 equal to Ep2, no inertia."""
    value = f"0,{1000 + (t * 7919) % 8000:04d}"
    return f"{value} {value}  0,0000"


def stand_in_lines(positions, series):
    """The checkpoint lines of stand-in results for `positions`, each bound to its row of
    `series` as a run binds it: FNV-1a (64 bits) over the series' doubles as they lie in memory,
    a tab and the result line; every position's bytes hashed side by side."""
    results = [stand_in_result(t) for t in positions]
    data = np.ascontiguousarray(series[positions], dtype="<f8").view(np.uint8)
    tails = np.frombuffer("".join("\t" + r for r in results).encode(), dtype=np.uint8)
    data = np.hstack((data, tails.reshape(len(positions), -1)))
    hashes = np.full(len(positions), 14695981039346656037, dtype=np.uint64)
    for k in range(data.shape[1]):
        hashes = (hashes ^ data[:, k]) * np.uint64(1099511628211)
    return [f"{t}\t{r}\t{int(h):016x}\n" for t, r, h in zip(positions, results, hashes)]


def mirror(v, n):
    """A cell (from 1) brought back into 1..n by one reflection at each border."""
    if v > n:
        v = 2 * n + 1 - v
    return 1 - v if v < 1 else v


def hand_cut(matrix, kernel, column, row):
    """A position's series, cut by hand with the kernel's offsets."""
    rows, cols = matrix.shape
    return np.array([matrix[mirror(row + dy, rows) - 1, mirror(column + dx, cols) - 1]
                     for dx, dy in kernel])


# An image's kernel series lie far from 0: entropy() says so; the map computes them as they are.
@pytest.mark.filterwarnings("ignore:varkon.entropy. the series has values")
@pytest.mark.parametrize("shape, params, positions", [
    ((1500, 1200), dict(S=6, R=5), 251 * 201),
    ((1000, 1000), dict(S=3, R=5), 111556),
], ids=["1500 x 1200", "1000 x 1000 at S 3"])
def test_map2d_at_full_size_gives_each_position_the_entropy_of_its_series(
        tmp_path, shape, params, positions):
    matrix = image(*shape)
    args = dict(params, method=1, epochs=(2, 1), threads=2)
    checkpoint = tmp_path / "large.vkc"

    def stop_at_once(done, total):
        raise KeyboardInterrupt

    # The plan goes into the checkpoint before anything is computed.
    with pytest.raises(KeyboardInterrupt):
        varkon.map2d(matrix, checkpoint=checkpoint, progress=stop_at_once, **args)
    text = checkpoint.read_text()
    assert f"positions={positions}\n" in text and f"rows={shape[0]}\n" in text
    done = {int(line.split("\t")[0]) for line in text.splitlines() if "\t" in line}
    # Interior positions, whose kernels reach no border, are left to compute.
    cols_of_positions = -(-(shape[1] - 1) // params["S"]) + 1
    chosen = [t for t in (cols_of_positions * 40 + 40, positions // 2 + 3,
                          positions - cols_of_positions * 30 - 30) if t not in done]
    _, series = varkon.series2d(matrix, **params)
    with open(checkpoint, "a") as out:
        out.writelines(stand_in_lines([t for t in range(positions)
                                       if t not in done and t not in chosen], series))
    with pytest.warns(UserWarning, match=f"resumed, {positions - len(chosen)} of {positions} "
                                         f"positions kept from it, the other {len(chosen)} "
                                         "computed now"):
        maps = varkon.map2d(matrix, checkpoint=checkpoint, **args)

    assert maps["ep1"].shape == shape and maps["values"].shape == (positions, 3)
    kernel = varkon.kernel("CIR_R", R=params["R"])
    for t in chosen:
        column, row = maps["positions"][t]
        assert params["R"] < column < shape[1] - params["R"] and params["R"] < row < shape[0] - 5
        expected = varkon.entropy(hand_cut(matrix, kernel, column, row), method=1, epochs=[2, 1])
        assert list(maps["values"][t, :2]) == expected, t
    # The maps are those the same values give by hand, bit for bit.
    by_hand = varkon.assemble2d(matrix, maps["values"][:, :2], **params)
    for key in ("ep1", "ep2", "li", "values", "positions"):
        assert maps[key].tobytes() == by_hand[key].tobytes(), key


def test_series2d_chunks_give_a_million_positions_as_series2d_cuts_them():
    matrix = image(1000, 1000)
    kernel = varkon.kernel("CIR_R", R=2)
    count = 0
    for positions, series in varkon.series2d_chunks(matrix, S=1, R=2, chunk=65536):
        assert len(positions) == len(series) <= 65536
        assert series.shape[1] == len(kernel)
        # The first of each chunk, at the borders too (mirrored), and one inside it.
        for k in (0, len(positions) // 2):
            column, row = positions[k]
            assert list(series[k]) == list(hand_cut(matrix, kernel, column, row)), (column, row)
        count += len(positions)
    assert count == 1000000
    assert list(positions[-1]) == [1000, 1000]
    # The same series, whole and in chunks of any size.
    small = image(13, 11)
    whole_positions, whole = varkon.series2d(small, S=2, R=2, DL=0)
    chunks = list(varkon.series2d_chunks(small, S=2, R=2, DL=0, chunk=5))
    assert [len(p) for p, _ in chunks] == [5] * (len(whole) // 5) + ([len(whole) % 5] if
                                                                      len(whole) % 5 else [])
    np.testing.assert_array_equal(np.concatenate([p for p, _ in chunks]), whole_positions)
    assert np.concatenate([s for _, s in chunks]).tobytes() == whole.tobytes()


@pytest.mark.parametrize("call, message", [
    (lambda: varkon.series2d_chunks(image(8, 8), chunk=0), "chunk must be a whole number"),
    (lambda: varkon.series2d_chunks(image(8, 8), S=0), "S must be a whole number"),
    (lambda: varkon.series2d_chunks(np.ones(8)), "matrix must be 2-D"),
])
def test_series2d_chunks_refuses_its_arguments_before_the_first_chunk(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("positions, workers, length, chunk", [
    (144, 2, 81, 24),          # the example: four chunks a worker
    (99225, 2, 81, 1456),      # a chunk's series under a megabyte: 1464 would pass it
    (99225, 1000, 81, 32),     # four a worker, rounded up to a batch of lanes
    (1000000, 1000, 81, 256),
    (100, 1000, 81, 16),       # never less than two batches of lanes
    (5000, 2, 19625, 8),       # the longest series: one batch at most
])
def test_the_chunk_follows_from_the_positions_and_the_workers(positions, workers, length, chunk):
    assert varkon._chunk_for(positions, workers, length) == chunk
    assert chunk % 8 == 0


class Counting:
    """A pool of `workers` threads that computes each chunk with a stand-in for the network,
    recording the chunks sent and how many were out at once."""

    def __init__(self, workers):
        self._max_workers = workers
        self.pool = ThreadPoolExecutor(workers)
        self.futures, self.most_out, self.sizes = [], 0, []

    def stand_in(self, positions, series, method, epochs, threads):
        mean = series.mean(axis=1)
        return np.column_stack((np.asarray(positions, dtype=float),
                                np.round(0.5 + 0.4 * np.sin(mean), 4),
                                np.round(0.5 + 0.4 * np.cos(mean), 4)))

    def submit(self, fn, positions, series, *args):
        self.sizes.append(len(positions))
        self.futures.append(self.pool.submit(self.stand_in, positions, series, *args))
        self.most_out = max(self.most_out, sum(not f.done() for f in self.futures))
        return self.futures[-1]


def test_an_executor_gets_its_chunks_in_waves_of_the_size_chosen_for_its_workers():
    matrix = image(220, 200)
    executor = Counting(workers=3)
    maps = varkon.map2d(matrix, S=1, R=1, executor=executor)
    positions = len(maps["positions"])
    assert positions == 44000
    chunk = varkon._chunk_for(positions, 3, 5)
    assert executor.sizes[:-1] == [chunk] * (len(executor.sizes) - 1)
    assert sum(executor.sizes) == positions
    # Two chunks a worker and two more out at a time, never all of them.
    assert executor.most_out <= 2 * 3 + 2 < len(executor.sizes)
    # The maps of the values the workers gave, as assemble2d puts them together.
    by_hand = varkon.assemble2d(matrix, maps["values"][:, :2], S=1, R=1)
    for key in ("ep1", "ep2", "li", "values", "positions"):
        assert maps[key].tobytes() == by_hand[key].tobytes(), key
    executor.pool.shutdown()
