// The map pipeline. Sections: the arguments of a map and its series (map_arguments,
// map_series); numpy arrays of positions, series and maps; maps from values computed elsewhere
// (assemble_values) and the series of a layout alone (layout_series); map2d (checkpoint,
// threads, progress, finish); the handle of map2d(executor=...) and series2d_chunks; series2d
// and assemble2d.

#include "python/module/map_pipeline.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "calculator/engine/batch_threads.h"
#include "common/number_format.h"
#include "common/processors.h"
#include "common/result_line.h"
#include "map/map_assembly.h"
#include "map/map_memory.h"
#include "map/map_run.h"
#include "python/module/arguments.h"
#include "python/module/waiting.h"

namespace varkon::python {

namespace {

// The matrix as numpy hands it over: doubles, rows one after the other. Refused when it is not
// a 2-D array of numbers.
Doubles map_matrix(const py::object& matrix) {
  const auto array = Doubles::ensure(matrix);
  if (!array) value_error("matrix must be a 2-D array of numbers");
  if (array.ndim() != 2) {
    value_error("matrix must be 2-D, not " + std::to_string(array.ndim()) + "-D");
  }
  return array;
}

// The series of a map: the matrix prepared and checked, the layout planned. `cut`: whether
// series will be cut from it. Refusals raise ValueError. The GIL is let go meanwhile: a large
// matrix takes seconds to prepare.
std::unique_ptr<MapSeries> map_series(const Doubles& matrix, const MapArguments& a, bool cut) {
  const long rows = long(matrix.shape(0));
  const long cols = long(matrix.shape(1));
  const std::span<const double> values(matrix.data(), std::size_t(rows) * std::size_t(cols));
  std::string refusal;
  {
    py::gil_scoped_release release;
    try {
      return std::make_unique<MapSeries>(values, rows, cols, "matrix", a.series, kernel_keeper(),
                                         cut);
    } catch (const MapRefused& refused) {
      refusal = refused.what();
    }
  }
  value_error(refusal);
}

// A vector handed to numpy without a copy: the array owns it.
template <typename T>
py::array_t<T> numpy_of(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  auto* owned = new std::vector<T>(std::move(values));
  const py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(shape, owned->data(), owner);
}

// The (column, row) of positions first .. last - 1, counted from 1.
py::array_t<int> positions_array(const MapSeries& series, long first, long last) {
  py::array_t<int> pos({py::ssize_t(last - first), py::ssize_t(2)});
  auto p = pos.mutable_unchecked<2>();
  for (long t = first; t < last; ++t) {
    const auto [column, row] = series.position(t);
    p(py::ssize_t(t - first), 0) = column;
    p(py::ssize_t(t - first), 1) = row;
  }
  return pos;
}

// The series of positions first .. last - 1, one row each, cut with the GIL let go.
py::array_t<double> series_array(const MapSeries& series, long first, long last) {
  const std::size_t length = std::size_t(series.length());
  py::array_t<double> out({py::ssize_t(last - first), py::ssize_t(length)});
  double* cells = out.mutable_data();
  py::gil_scoped_release release;
  for (long t = first; t < last; ++t) {
    series.cut(t, std::span<double>(cells + std::size_t(t - first) * length, length));
  }
  return out;
}

// The maps of a finished assembly, with each position's values and place; the assembly's
// vectors become the arrays.
py::dict maps_dict(MapAssembly& assembly, const MapSeries& series) {
  const auto rows = py::ssize_t(series.layout().rows);
  const auto cols = py::ssize_t(series.layout().cols);
  auto maps = assembly.take_maps();
  py::dict out;
  out["ep1"] = numpy_of(std::move(maps[0]), {rows, cols});
  out["ep2"] = numpy_of(std::move(maps[1]), {rows, cols});
  out["li"] = numpy_of(std::move(maps[2]), {rows, cols});
  out["values"] = numpy_of(assembly.take_values(), {py::ssize_t(series.positions()), 3});
  out["positions"] = positions_array(series, 0, series.positions());
  return out;
}

// The maps of positions whose (Ep1, Ep2) were computed elsewhere, each taken to four decimals
// as the result list holds it.
py::dict assemble_values(const MapSeries& series, const py::object& values_arg) {
  const auto values =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values_arg);
  if (!values || values.ndim() != 2 || values.shape(1) != 2) {
    value_error("values must be a (positions, 2) array of numbers, (Ep1, Ep2) per position");
  }
  const long total = series.positions();
  if (long(values.shape(0)) != total) {
    value_error("values has " + std::to_string(values.shape(0)) + " rows; the map has " +
                std::to_string(total) + " positions");
  }
  const double* v = values.data();
  for (long t = 0; t < total; ++t) {
    if (!std::isfinite(v[2 * t]) || !std::isfinite(v[2 * t + 1])) {
      value_error("values[" + std::to_string(t) + "] is not finite");
    }
    // Taken to four decimals below, as a result list holds them: what no rounding makes an
    // entropy is refused by the rule every result read back meets.
    if (!possible_entropy(four_decimals(v[2 * t])) ||
        !possible_entropy(four_decimals(v[2 * t + 1]))) {
      value_error("values[" + std::to_string(t) + "] is (" + format_shortest(v[2 * t]) + ", " +
                  format_shortest(v[2 * t + 1]) +
                  "): an entropy is a share of the test digits, from 0 to 1");
    }
  }
  MapAssembly assembly(series.layout(), series.kernel());
  {
    py::gil_scoped_release release;
    for (long t = 0; t < total; ++t) {
      // The values of the line a calculator writes for the values it wrote: the inertia from the
      // four decimals, as in every other run.
      assembly.add(t, result_values(four_decimals(v[2 * t]), four_decimals(v[2 * t + 1])));
    }
    assembly.finish();
  }
  return maps_dict(assembly, series);
}

}  // namespace

py::dict map2d(Session& session, const py::object& matrix, const MapArguments& args,
               const py::object& threads_arg, const py::object& progress,
               const py::object& checkpoint_arg) {
  // Every argument is checked before the matrix, as the command lines read every option before
  // their inputs.
  const std::optional<int> threads = whole_or_none("threads", threads_arg, 1, kMaxThreads);
  if (!progress.is_none() && !PyBool_Check(progress.ptr()) && !PyCallable_Check(progress.ptr())) {
    throw py::type_error("progress must be True, False or a callable taking (done, total), not " +
                         shown(progress));
  }
  Checkpoint checkpoint;
  if (!checkpoint_arg.is_none()) {
    try {
      checkpoint.file =
          py::str(py::module_::import("os").attr("fspath")(checkpoint_arg)).cast<std::string>();
    } catch (const py::error_already_set&) {
      throw py::type_error("checkpoint must be a file name (str or path), not " +
                           shown(checkpoint_arg));
    }
    if (checkpoint.file.empty()) value_error("checkpoint must name a file");
  }
  const Doubles array = map_matrix(matrix);
  // Counted before the copy of the matrix and the maps are made: beyond the memory left they
  // would end the call in std::bad_alloc, or the process at the kernel's hand.
  try {
    refuse_map_beyond_memory("matrix", long(array.shape(0)), long(array.shape(1)), args.series,
                             false);
  } catch (const MapBeyondMemory& refused) {
    PyErr_SetString(PyExc_MemoryError, refused.what());
    throw py::error_already_set();
  } catch (const MapRefused& refused) {
    value_error(refused.what());
  }
  const Reference reference = session.reference();
  const std::unique_ptr<MapSeries> series = map_series(array, args, true);
  const long positions = series->positions();
  // Threads beyond the batches of positions would have nothing to do; the number used is said,
  // to the caller of varkon.map2d (the package's own function is one level up).
  if (threads && threads_used(*threads, positions) < *threads) {
    const std::string text = "varkon.map2d: threads=" + std::to_string(*threads) + ": " +
                             std::to_string(threads_used(*threads, positions)) + " used, " +
                             threads_lowered_reason(positions);
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  }
  // The run makes its engines afresh: none of the session's are taken, and those kept idle go
  // when they would keep threads from running.
  const int wanted = threads_used(threads.value_or(processors()), positions);
  if (threads_within_memory(wanted, nullptr) < wanted) session.drop_idle_engines();
  const int used = threads_in_memory("varkon.map2d", threads, wanted, 0);

  MapRun run(*series, args.method, args.ep1, args.ep2);
  // A checkpoint that exists holds an earlier call's positions: kept when its plan is this
  // call's, refused naming the difference otherwise.
  std::error_code exists_error;
  const bool resume =
      !checkpoint.file.empty() && std::filesystem::exists(checkpoint.file, exists_error);
  long kept = 0;
  if (!checkpoint.file.empty()) {
    std::string refusal;
    {
      py::gil_scoped_release release;
      try {
        kept = run.open_checkpoint(
            checkpoint, resume,
            "the run of process " + std::to_string(getpid()) + " on \"matrix\"");
      } catch (const CheckpointNotResumed& refused) {
        // A checkpoint of other settings is most often one left by an earlier experiment under
        // a name used again: the way out is said with the refusal. Only for that refusal:
        // removing the file of a call under way (the other refusal a resume meets) would lose
        // its work.
        refusal = refused.what() + refused.way_out;
      } catch (const std::runtime_error& refused) {
        refusal = refused.what();
      }
    }
    if (!refusal.empty()) value_error(refusal);
  }
  // What was taken from the checkpoint is said as a warning, not only on a progress line: the
  // caller who asked for no progress learns too that the maps are partly an earlier call's,
  // which a stale file under a reused name would otherwise make silently. Said before anything
  // starts, so that a warning turned into an error leaves nothing running.
  if (resume) {
    const long left = positions - kept;
    const std::string text = "varkon.map2d: checkpoint \"" + checkpoint.file.string() +
                             "\": resumed, " + std::to_string(kept) + " of " +
                             std::to_string(positions) + " positions kept from it, " +
                             (left > 0 ? "the other " + std::to_string(left) + " computed now"
                                       : "nothing left to compute");
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  }
  {
    std::string refusal;
    {
      py::gil_scoped_release release;
      try {
        run.start(reference, used);
      } catch (const std::runtime_error& refused) {
        refusal = refused.what();
      }
    }
    if (!refusal.empty()) value_error(refusal);
  }
  // Results in the checkpoint that could not be a result are computed again: said once.
  if (const std::string& note = run.resume_note(); !note.empty()) {
    const std::string text = "varkon.map2d: checkpoint: " + note;
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  }
  const bool print = progress.is(py::bool_(true));
  const bool call = !progress.is_none() && !print && py::isinstance<py::function>(progress);
  long last_told = -1;
  auto tick = [&] {
    const long done = run.done();
    if (done == last_told) return;
    last_told = done;
    if (print) std::fprintf(stderr, "\rvarkon.map2d: %ld of %ld positions", done, positions);
    if (call) progress(done, positions);
  };
  wait_interruptibly([&] { return run.running() == 0; }, tick, [&] { run.stop(); });
  if (print) std::fprintf(stderr, "\n");
  {
    std::string failure;
    {
      py::gil_scoped_release release;
      try {
        run.finish();
      } catch (const MapFailed& failed) {
        failure = failed.what();
      }
    }
    if (!failure.empty()) value_error(failure);
  }
  if (call && last_told != positions) progress(positions, positions);
  return maps_dict(run.assembly(), *series);
}

MapSeriesHandle::MapSeriesHandle(const py::object& matrix, const MapArguments& args)
    : series_(map_series(map_matrix(matrix), args, true)) {}

py::dict MapSeriesHandle::assemble(const py::object& values) const {
  return assemble_values(*series_, values);
}

std::pair<long, long> MapSeriesHandle::range(long first, long last) const {
  if (first < 0 || last < first || last > count()) {
    value_error("positions " + std::to_string(first) + " to " + std::to_string(last) +
                " are not within the map's " + std::to_string(count()));
  }
  return {first, last};
}

py::array_t<int> MapSeriesHandle::positions(long first, long last) const {
  const auto [a, b] = range(first, last);
  return positions_array(*series_, a, b);
}

py::array_t<double> MapSeriesHandle::series(long first, long last) const {
  const auto [a, b] = range(first, last);
  return series_array(*series_, a, b);
}

py::tuple series2d(const py::object& matrix, const MapArguments& args) {
  const std::unique_ptr<MapSeries> series = map_series(map_matrix(matrix), args, true);
  return py::make_tuple(positions_array(*series, 0, series->positions()),
                        series_array(*series, 0, series->positions()));
}

py::dict assemble2d(const py::object& matrix, const py::object& values_arg,
                    const MapArguments& args) {
  const std::unique_ptr<MapSeries> series = map_series(map_matrix(matrix), args, false);
  return assemble_values(*series, values_arg);
}

}  // namespace varkon::python
