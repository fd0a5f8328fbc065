// import varkon: the Varkon entropy of series and 2D maps of matrices as numpy arrays, computed
// in this process by the same engine and the same run as the programs.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calculator/datasets.h"
#include "calculator/engine.h"
#include "calculator/entropy.h"
#include "calculator/reference_data.h"
#include "launcher/calculation.h"
#include "launcher/kernel.h"
#include "launcher/matrix_file.h"
#include "launcher/thread_executor.h"
#include "platform/worker_pool.h"

namespace py = pybind11;

namespace {

using namespace varkon;

// The module's own state: where the reference data is, and the reference data once loaded.
// Every call takes its own engines and executor over the shared, read-only reference, so calls
// from several Python threads, and calls from inside a progress callback, never share mutable
// state. It lives as long as the module, held by the functions that use it.
class Session {
 public:
  Session() {
    const char* env = std::getenv("VARKON_DATA");
    data_dir_ = env != nullptr && env[0] != '\0' ? std::filesystem::path(env)
                                                 : std::filesystem::path(VARKON_DEFAULT_DATA);
  }

  std::filesystem::path data_dir() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_dir_;
  }

  // Calls under way keep the reference they took; the next ones load from the new folder.
  void set_data_dir(std::filesystem::path dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    data_dir_ = std::move(dir);
    reference_.reset();
  }

  // The reference data, loaded on first use (with the GIL released: other Python threads go
  // on meanwhile). Throws naming the missing file and where it was looked for.
  Reference reference() {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reference_) {
      try {
        reference_ = load_reference(data_dir_, "Path=");
      } catch (const std::exception& error) {
        throw std::runtime_error("varkon: reference data missing or unreadable in \"" +
                                 data_dir_.string() + "\": " + error.what() +
                                 " (set VARKON_DATA or call varkon.set_data_dir() with a folder "
                                 "holding MNIST_10/ and T_pattern/)");
      }
    }
    return reference_;
  }

 private:
  mutable std::mutex mutex_;
  std::filesystem::path data_dir_;
  Reference reference_;
};

[[noreturn]] void value_error(const std::string& text) {
  throw py::value_error(text);
}

int checked_method(int method) {
  if (method < 1 || method > 6) {
    value_error("method must be a whole number from 1 to 6, not " + std::to_string(method));
  }
  return method;
}

std::vector<int> epoch_list(const py::object& epochs) {
  std::vector<int> list;
  if (py::isinstance<py::int_>(epochs)) {
    list.push_back(epochs.cast<int>());
  } else {
    for (const auto& e : epochs) list.push_back(e.cast<int>());
  }
  if (list.empty()) value_error("epochs must name at least one epoch count");
  for (int e : list) {
    if (e < 1 || e > 1000000) {
      value_error("epochs must be whole numbers from 1 to 1000000, not " + std::to_string(e));
    }
  }
  return list;
}

// Waits for work on another thread with the GIL released, turning Ctrl-C into a stop:
// `stop` is called once a signal is pending, and KeyboardInterrupt is raised at the end.
template <typename Finished, typename Tick>
void wait_interruptibly(Finished&& finished, Tick&& tick, const std::function<void()>& stop) {
  bool interrupted = false;
  while (!finished()) {
    {
      py::gil_scoped_release release;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!interrupted && PyErr_CheckSignals() != 0) {
      interrupted = true;
      stop();
    }
    if (!interrupted) tick();
  }
  if (interrupted) throw py::error_already_set();
}

// ==== entropy ===================================================================================

py::object entropy(Session& session, const py::object& series, int method, const py::object& epochs,
                   std::optional<int> n, std::optional<int> threads) {
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(series);
  if (!array) value_error("series must be a 1-D array of numbers");
  if (array.ndim() != 1) {
    value_error("series must be 1-D, not " + std::to_string(array.ndim()) + "-D");
  }
  checked_method(method);
  const std::vector<int> counts = epoch_list(epochs);
  const long length = long(array.shape(0));
  const long used = n ? long(*n) : std::min<long>(length, kMaxSeriesLength);
  if (used > length) {
    value_error("n is " + std::to_string(used) + " but the series has only " +
                std::to_string(length) + " values");
  }
  if (used < kMinSeriesLength || used > kMaxSeriesLength) {
    value_error("the series is too short: " + std::to_string(used) +
                " values; a series needs 5 to 19625");
  }
  std::vector<double> values(array.data(), array.data() + used);
  for (long i = 0; i < used; ++i) {
    if (!std::isfinite(values[std::size_t(i)])) {
      value_error("value " + std::to_string(i) + " of the series is not finite");
    }
  }
  const int training_threads = threads.value_or(platform::processors());
  if (training_threads < 1 || training_threads > 10) value_error("threads must be from 1 to 10");
  const Reference reference = session.reference();

  std::vector<std::optional<double>> accuracies;
  std::exception_ptr error;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  Engine engine(reference, training_threads);
  std::thread work([&] {
    try {
      EntropyHooks hooks;
      hooks.training.stop_requested = [&] { return stop.load(std::memory_order_relaxed); };
      accuracies = compute_entropy(engine, values, method, counts, hooks);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  try {
    wait_interruptibly([&] { return done.load(); }, [] {}, [&] { stop = true; });
  } catch (...) {
    work.join();
    throw;
  }
  work.join();
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
      value_error(e.what());  // values too large for the network
    }
  }
  // The value as the programs write it: four decimals.
  std::vector<double> out;
  for (const auto& a : accuracies) out.push_back(std::stod(Engine::varkon_text(*a, '.')));
  if (py::isinstance<py::int_>(epochs)) return py::float_(out[0]);
  return py::cast(out);
}

// ==== kernel ====================================================================================

py::array_t<int> kernel(Session& session, const std::string& kind, int R) {
  const auto type = kernel_type_from_name(kind);
  if (!type) value_error("kernel must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not \"" + kind + "\"");
  if (R < 1 || R > max_kernel_radius(*type)) {
    value_error("R must be from 1 to " + std::to_string(max_kernel_radius(*type)) + " for " + kind);
  }
  const Kernel k = kernel_from_cache(session.data_dir() / "Kernels", *type, R);
  py::array_t<int> out({py::ssize_t(k.Int_count()), py::ssize_t(2)});
  auto cells = out.mutable_unchecked<2>();
  for (int m = 0; m < k.Int_count(); ++m) {
    cells(m, 0) = k.Int_X[std::size_t(m)];
    cells(m, 1) = k.Int_Y[std::size_t(m)];
  }
  return out;
}

// ==== map2d =====================================================================================

py::dict map2d(Session& session, const py::object& matrix, const std::string& kernel_kind, int S,
               int R, int DL, int method, const py::object& epochs, bool remove_mean,
               std::optional<double> remove_constant, std::optional<int> threads,
               const py::object& progress) {
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(matrix);
  if (!array) value_error("matrix must be a 2-D array of numbers");
  if (array.ndim() != 2) {
    value_error("matrix must be 2-D, not " + std::to_string(array.ndim()) + "-D");
  }
  const auto type = kernel_type_from_name(kernel_kind);
  if (!type) {
    value_error("kernel must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not \"" + kernel_kind + "\"");
  }
  checked_method(method);
  const std::vector<int> counts = epoch_list(epochs);
  if (counts.size() != 2) value_error("epochs must be two counts, (Ep1, Ep2)");
  const int rows = int(array.shape(0));
  const int cols = int(array.shape(1));
  if (rows > Arr_max_2D || cols > Arr_max_2D) {
    value_error("the matrix is " + std::to_string(rows) + " x " + std::to_string(cols) +
                "; at most 1000 x 1000 fit");
  }
  if (threads && *threads < 1) value_error("threads must be at least 1");

  auto store = std::make_unique<MatrixStore>();
  Preprocessing preprocessing;
  preprocessing.remove_mean = remove_mean;
  if (remove_constant) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", *remove_constant);  // read back exactly
    preprocessing.remove_constant = true;
    preprocessing.constant_text = text;
  }
  const std::vector<double> values(array.data(), array.data() + std::size_t(rows) * cols);
  const OpenResult opened = matrix_from_values(*store, values, rows, cols, preprocessing, "matrix");
  if (opened.outcome != OpenOutcome::Opened) value_error(opened.message);
  const Reference reference = session.reference();

  CalculationSettings settings;
  settings.kernel = *type;
  settings.S_text = std::to_string(S);
  settings.R_text = std::to_string(R);
  settings.DL_text = std::to_string(DL);
  settings.Nth_text = "1";
  settings.method = method;
  settings.ep1 = std::to_string(counts[0]);
  settings.ep2 = std::to_string(counts[1]);
  settings.remove_mean = remove_mean;
  settings.remove_constant = preprocessing.remove_constant;
  Calculation run(*store, settings,
                  {settings.ep1, settings.ep2, "AUTO=YES", "", "N=19625", "Path="},
                  session.data_dir(),
                  std::make_unique<ThreadExecutor>(
                      threads.value_or(0), [reference](const SeriesTask&) { return reference; }));
  try {
    run.plan();
  } catch (const CalculationFailed& refused) {
    value_error(refused.what());
  }
  {
    py::gil_scoped_release release;
    run.clone();
    run.generate();
    run.start();
  }
  const long total = run.estimate().N_Files;
  const bool print = progress.is(py::bool_(true));
  const bool call = !progress.is_none() && !print && py::isinstance<py::function>(progress);
  long last_told = -1;
  auto tick = [&] {
    const long done = run.results_so_far();
    if (done == last_told) return;
    last_told = done;
    if (print) std::fprintf(stderr, "\rvarkon.map2d: %ld of %ld positions", done, total);
    if (call) progress(done, total);
  };
  wait_interruptibly([&] { return run.count_running() == 0; }, tick, [&] { run.cancel(); });
  if (print) std::fprintf(stderr, "\n");
  try {
    py::gil_scoped_release release;
    run.read_results();
    run.assemble();
  } catch (const CalculationFailed& failed) {
    value_error(failed.what());
  }
  if (call && last_told != total) progress(total, total);

  auto as_array = [&](const Map& map) {
    py::array_t<double> out({py::ssize_t(rows), py::ssize_t(cols)});
    auto cells = out.mutable_unchecked<2>();
    for (int i = 1; i <= rows; ++i) {
      for (int j = 1; j <= cols; ++j) cells(i - 1, j - 1) = map.at(i, j);
    }
    return out;
  };
  const auto positions = run.positions();
  const auto position_values = run.position_values();
  py::array_t<int> pos({py::ssize_t(positions.size()), py::ssize_t(2)});
  py::array_t<double> vals({py::ssize_t(position_values.size()), py::ssize_t(3)});
  auto p = pos.mutable_unchecked<2>();
  auto v = vals.mutable_unchecked<2>();
  for (std::size_t t = 0; t < positions.size(); ++t) {
    p(py::ssize_t(t), 0) = positions[t][0];
    p(py::ssize_t(t), 1) = positions[t][1];
    for (int k = 0; k < 3; ++k) v(py::ssize_t(t), k) = position_values[t][std::size_t(k)];
  }
  py::dict out;
  out["ep1"] = as_array(run.maps().Map_Ep1);
  out["ep2"] = as_array(run.maps().Map_Ep2);
  out["li"] = as_array(run.maps().Map_LI);
  out["values"] = vals;
  out["positions"] = pos;
  return out;
}

}  // namespace

PYBIND11_MODULE(varkon, m) {
  m.doc() =
      "The Varkon entropy of series and 2D entropy maps of matrices.\n\n"
      "entropy(series, *, method=5, epochs=100, n=None, threads=None)\n"
      "kernel(kind='CIR_R', R=5)\n"
      "map2d(matrix, *, kernel='CIR_R', S=6, R=5, DL=1, method=1, epochs=(4, 1), ...)\n"
      "set_data_dir(path): the folder holding MNIST_10/ and T_pattern/";
  auto session = std::make_shared<Session>();

  m.def(
      "entropy",
      [session](const py::object& series, int method, const py::object& epochs,
                std::optional<int> n, std::optional<int> threads) {
        return entropy(*session, series, method, epochs, n, threads);
      },
      py::arg("series"), py::kw_only(), py::arg("method") = 5, py::arg("epochs") = 100,
      py::arg("n") = py::none(), py::arg("threads") = py::none(),
      "The Varkon entropy of a 1-D series: a float, or with a sequence of epoch counts a list, "
      "one value per count from one training run. n defaults to the series' length, at most "
      "19625.");

  m.def(
      "kernel", [session](const std::string& kind, int R) { return kernel(*session, kind, R); },
      py::arg("kind") = "CIR_R", py::arg("R") = 5,
      "The cells of a kernel in series order: an (Int_count, 2) array of (column offset, row "
      "offset).");

  m.def(
      "map2d",
      [session](const py::object& matrix, const std::string& kernel, int S, int R, int DL,
                int method, const py::object& epochs, bool remove_mean,
                std::optional<double> remove_constant, std::optional<int> threads,
                const py::object& progress) {
        return map2d(*session, matrix, kernel, S, R, DL, method, epochs, remove_mean,
                     remove_constant, threads, progress);
      },
      py::arg("matrix"), py::kw_only(), py::arg("kernel") = "CIR_R", py::arg("S") = 6,
      py::arg("R") = 5, py::arg("DL") = 1, py::arg("method") = 1,
      py::arg("epochs") = py::make_tuple(4, 1), py::arg("remove_mean") = false,
      py::arg("remove_constant") = py::none(), py::arg("threads") = py::none(),
      py::arg("progress") = py::none(),
      "The Varkon2D maps of a 2-D matrix, computed on threads of this process: a dict with the "
      "maps 'ep1', 'ep2' and 'li' (the matrix's shape), the per-position 'values' (Ep1, Ep2, "
      "inertia) and the 'positions' (column, row). progress=True prints progress to standard "
      "error; a callable gets (done, total).");

  m.def(
      "set_data_dir", [session](const std::string& path) { session->set_data_dir(path); },
      py::arg("path"), "Where the MNIST_10/ and T_pattern/ folders are.");
  m.def(
      "data_dir", [session] { return session->data_dir().string(); },
      "Where the reference data is looked for.");
}
