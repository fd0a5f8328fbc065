// varkon.entropy, entropy_many and kernel. Sections: the series of a call (their length, the
// axis, finite values, the scaling asked and the offset told); rows on threads (entropy_of_rows,
// through the scheduler); entropy (a 1-D series on its own thread, or the rows); entropy_many;
// kernel.

#include "python/module/entropy_calls.h"

#include <atomic>
#include <cmath>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calculator/engine/batch_threads.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "calculator/engine/layout_repeats.h"
#include "calculator/engine/series_scaling.h"
#include "common/column_reading.h"
#include "common/default_method.h"
#include "common/number_format.h"
#include "common/processors.h"
#include "common/result_line.h"
#include "map/kernel.h"
#include "python/module/arguments.h"
#include "python/module/waiting.h"

namespace varkon::python {

namespace {

// How many values of each series are used: n, or as many as there are up to 19625; refused
// beyond the series or below 5. `several`: the series are the rows of an array.
long used_length(std::optional<int> n, long length, bool several) {
  const long used = n ? long(*n) : std::min<long>(length, kMaxSeriesLength);
  if (used > length) {
    value_error("n=" + std::to_string(used) + " is more than the " + std::to_string(length) +
                (several ? " values of each series" : " values of the series"));
  }
  if (used < kMinSeriesLength) {
    value_error(std::string(several ? "the series are" : "the series is") +
                " too short: " + std::to_string(used) + " values; a series needs 5 to 19625");
  }
  return used;
}

// The series of a 2-D array, one per row of `rows`: the array itself when its rows are the
// series, a copy of its transpose when its columns are.
struct SeriesLayout {
  Doubles rows;
  bool columns = false;
  const char* unit() const { return columns ? "column" : "row"; }
};

// axis=: the axis each series of a 2-D array runs along (its time axis). None keeps axis 1, one
// series per row, as every call made before the choice existed: changing it would change the
// values of those calls without a word. An array with fewer values per row than rows is more
// likely channels held as numpy and pandas hold them, time down the columns, cut short (a
// (19625, 6) recording's first 64 samples are 64 "series" of 6 values): that default is said,
// naming the shape and how to choose. An axis given is taken as meant.
// REQUIRES: array is 2-D.
SeriesLayout series_layout(const char* function, const Doubles& array, const py::object& axis_arg) {
  SeriesLayout layout{array, false};
  const long count = long(array.shape(0));
  const long length = long(array.shape(1));
  if (axis_arg.is_none()) {
    // Columns shorter than a series could not be series: nothing to choose then.
    if (length < count && count >= kMinSeriesLength) {
      const std::string shape = "(" + std::to_string(count) + ", " + std::to_string(length) + ")";
      const std::string text =
          std::string(function) + ": the " + shape + " array is taken as " + std::to_string(count) +
          " series of " + std::to_string(length) +
          " values, one per row (axis=1, the default), fewer values than series; axis=0 takes "
          "its " +
          std::to_string(length) + " columns as series of " + std::to_string(count) +
          " values (time down the columns, as numpy and pandas hold channels), axis=1 takes the "
          "rows without this warning";
      if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
    }
    return layout;
  }
  const int axis = whole("axis", axis_arg, -2, 1, " for a 2-D array");
  layout.columns = axis == 0 || axis == -2;
  if (layout.columns) {
    layout.rows = Doubles::ensure(array.attr("T"));
    if (!layout.rows) throw py::error_already_set();
  }
  return layout;
}

// A length that the cyclic methods lay out so that the reservoir repeats itself lowers every
// series' value alike: it is said, with a length that repeats nothing.
void warn_of_repeats(const char* function, int method, std::size_t n) {
  const std::string text = layout_repeats_text(method, int(n));
  if (text.empty()) return;
  const std::string warning = std::string(function) + ": " + text;
  if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
}

// The series of a 2-D array as computed: the values of each that n says, every one finite, or
// ValueError naming the first cell that is not, by its place in the array the caller gave.
std::vector<std::span<const double>> series_rows(const SeriesLayout& layout, std::optional<int> n) {
  const Doubles& array = layout.rows;
  const long rows = long(array.shape(0));
  const long length = long(array.shape(1));
  const long used = used_length(n, length, true);
  const double* data = array.data();
  std::vector<std::span<const double>> spans;
  for (long i = 0; i < rows; ++i) {
    const double* row = data + std::size_t(i) * std::size_t(length);
    for (long j = 0; j < used; ++j) {
      if (!std::isfinite(row[j])) {
        const long first = layout.columns ? j : i;
        const long second = layout.columns ? i : j;
        value_error("series[" + std::to_string(first) + ", " + std::to_string(second) +
                    "] is not finite");
      }
    }
    spans.emplace_back(row, std::size_t(used));
  }
  return spans;
}

// remove_mean= and normalise=: the scaling a call asks for (normalise includes removing the mean).
Scaling scaling_of(const py::object& remove_mean_arg, const py::object& normalise_arg) {
  const bool remove_mean = flag("remove_mean", remove_mean_arg);
  const bool normalise = flag("normalise", normalise_arg);
  if (normalise) return Scaling::Normalise;
  return remove_mean ? Scaling::RemoveMean : Scaling::None;
}

// The series of a call as computed: the caller's own values when unscaled, else scaled copies
// kept here. Unscaled series whose offset dominates their spread are told in one UserWarning
// naming the first and how many: the value then says more about the offset than the series.
struct ScaledRows {
  std::vector<std::vector<double>> kept;
  std::vector<std::span<const double>> rows;
};

ScaledRows scaled_rows(const char* function, std::vector<std::span<const double>> rows,
                       Scaling scaling, const char* unit, bool tell_offset = true) {
  ScaledRows out;
  if (scaling == Scaling::None && tell_offset) {
    long offset_rows = 0;
    std::string first;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const SeriesSpread spread = series_spread(rows[i]);
      if (offset_dominates(spread) && offset_rows++ == 0) {
        first = rows.size() == 1 && std::string(unit).empty()
                    ? "the series"
                    : std::string("series ") + unit + " " + std::to_string(i);
        first += " has " + spread_text(spread);
      }
    }
    if (offset_rows > 0) {
      std::string text = std::string(function) + ": " + first;
      if (offset_rows > 1) {
        text += " (and " + std::to_string(offset_rows - 1) + " other series of " +
                std::to_string(rows.size()) + ")";
      }
      text += std::string(": ") + kOffsetConsequence +
              "; normalise=True or remove_mean=True reads the series' shape";
      if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
    }
  }
  if (scaling == Scaling::None) {
    out.rows = std::move(rows);
    return out;
  }
  out.kept.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    try {
      out.kept.push_back(scaled_series(rows[i], scaling));
    } catch (const std::invalid_argument& error) {
      const std::string which = std::string(unit).empty()
                                    ? std::string("the series")
                                    : std::string("series ") + unit + " " + std::to_string(i);
      value_error(which + " cannot be " +
                  (scaling == Scaling::Normalise ? "normalised" : "scaled") + ": " + error.what());
    }
  }
  for (const auto& row : out.kept) out.rows.emplace_back(row);
  return out;
}

// Each row's accuracies, one per epoch count: exactly what compute_entropy gives the row alone.
// Whole batches of rows go to each of at most `most_threads` threads (none without a batch), so
// every lane of an engine has work but the last batch's; each thread computes on a batch engine
// of the session, whose lanes compute their series side by side, each bit for bit its own. The
// GIL is released meanwhile; Ctrl-C stops the work and raises KeyboardInterrupt. A row whose
// values overflow the network raises ValueError naming the row: in a chunk of thousands the one
// at fault must be found.
// REQUIRES: rows not empty.
std::vector<std::vector<double>> entropy_of_rows(Session& session,
                                                 const std::vector<std::span<const double>>& rows,
                                                 int method, const std::vector<int>& counts,
                                                 int most_threads, const char* function,
                                                 std::optional<int> given, const char* unit) {
  const Reference reference = session.reference();
  const long total = long(rows.size());
  BatchThreads how;
  how.threads = threads_in_memory(function, given, threads_for(most_threads, total),
                                  session.idle_engines(reference, batch_lanes()));
  how.take_engine = [&] { return session.take_engine(reference, batch_lanes()); };
  // Two kept engines serve a worker's chunks (one thread each) and a call on two threads; more
  // would hold over 100 MB each for nothing between calls.
  how.give_back = [&](std::unique_ptr<BatchEngine> engine) {
    session.give_back(std::move(engine), 2);
  };
  how.wait = [](const std::function<bool()>& ended, const std::function<void()>& stop) {
    wait_interruptibly(
        ended, [] {}, stop);
  };
  const std::vector<BatchEntropy> results =
      compute_entropy_on_threads(reference, rows, method, counts, how);
  std::vector<std::vector<double>> accuracies;
  for (long i = 0; i < total; ++i) {
    const BatchEntropy& r = results[std::size_t(i)];
    if (r.failed())
      value_error(std::string("series ") + unit + " " + std::to_string(i) + ": " + r.message);
    std::vector<double>& row = accuracies.emplace_back();
    for (const auto& value : r.values) {
      if (!value) throw std::runtime_error("varkon: stopped before every row was computed");
      row.push_back(*value);
    }
  }
  return accuracies;
}

}  // namespace

py::object entropy(Session& session, const py::object& series, const py::object& method_arg,
                   const py::object& epochs, const py::object& n_arg, const py::object& threads_arg,
                   const py::object& axis_arg, const py::object& remove_mean_arg,
                   const py::object& normalise_arg) {
  const auto array = Doubles::ensure(series);
  if (!array) value_error("series must be a 1-D or 2-D array of numbers");
  if (array.ndim() != 1 && array.ndim() != 2) {
    value_error("series must be 1-D, or 2-D with one series per row, not " +
                std::to_string(array.ndim()) + "-D");
  }
  if (array.ndim() == 1 && !axis_arg.is_none()) whole("axis", axis_arg, -1, 0, " for a 1-D series");
  const int method = whole("method", method_arg, kFirstMethod, kLastMethod);
  bool single = false;
  const std::vector<int> counts = epoch_list(epochs, single);
  const std::optional<int> n = whole_or_none("n", n_arg, kMinSeriesLength, kMaxSeriesLength);
  // As `varkon entropy --threads`; the default, one per processor, stays within it.
  const std::optional<int> given = whole_or_none("threads", threads_arg, 1, kMaxCalculatorThreads);
  const int threads = given.value_or(calculator_threads());
  const Scaling scaling = scaling_of(remove_mean_arg, normalise_arg);

  if (array.ndim() == 2) {
    const SeriesLayout layout = series_layout("varkon.entropy", array, axis_arg);
    const ScaledRows rows =
        scaled_rows("varkon.entropy", series_rows(layout, n), scaling, layout.unit());
    py::list out;
    if (rows.rows.empty()) return out;
    warn_of_repeats("varkon.entropy", method, rows.rows[0].size());
    for (const auto& row : entropy_of_rows(session, rows.rows, method, counts, threads,
                                           "varkon.entropy", given, layout.unit())) {
      if (single) {
        out.append(entropy_value(row[0]));
      } else {
        py::list values;
        for (const double a : row) values.append(entropy_value(a));
        out.append(values);
      }
    }
    return out;
  }

  const long length = long(array.shape(0));
  const long used = used_length(n, length, false);
  for (long i = 0; i < used; ++i) {
    if (!std::isfinite(array.data()[i]))
      value_error("series[" + std::to_string(i) + "] is not finite");
  }
  const ScaledRows scaled = scaled_rows(
      "varkon.entropy", {std::span<const double>(array.data(), std::size_t(used))}, scaling, "");
  const std::vector<double> values(scaled.rows[0].begin(), scaled.rows[0].end());
  warn_of_repeats("varkon.entropy", method, values.size());
  const Reference reference = session.reference();

  std::vector<std::optional<double>> accuracies;
  std::exception_ptr error;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  Engine engine(reference, threads);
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
  std::vector<double> out;
  for (const auto& a : accuracies) out.push_back(entropy_value(*a));
  if (single) return py::float_(out[0]);
  return py::cast(out);
}

py::array_t<double> entropy_many(Session& session, const py::object& series,
                                 const py::object& method_arg, const py::object& epochs,
                                 const py::object& n_arg, const py::object& threads_arg,
                                 const py::object& axis_arg, const py::object& remove_mean_arg,
                                 const py::object& normalise_arg, bool tell_offset) {
  const auto array = Doubles::ensure(series);
  if (!array) value_error("series must be a 2-D array of numbers, one series per row");
  if (array.ndim() != 2) {
    value_error("series must be 2-D, one series per row, not " + std::to_string(array.ndim()) +
                "-D");
  }
  const int method = whole("method", method_arg, kFirstMethod, kLastMethod);
  bool single = false;
  const std::vector<int> counts = epoch_list(epochs, single);
  const std::optional<int> n = whole_or_none("n", n_arg, kMinSeriesLength, kMaxSeriesLength);
  const std::optional<int> threads = whole_or_none("threads", threads_arg, 1, kMaxThreads);
  const Scaling scaling = scaling_of(remove_mean_arg, normalise_arg);
  const SeriesLayout layout = series_layout("varkon.entropy_many", array, axis_arg);
  const ScaledRows scaled = scaled_rows("varkon.entropy_many", series_rows(layout, n), scaling,
                                        layout.unit(), tell_offset);
  const auto& rows = scaled.rows;
  std::vector<py::ssize_t> shape{py::ssize_t(rows.size())};
  if (!single) shape.push_back(py::ssize_t(counts.size()));
  py::array_t<double> out(shape);
  if (rows.empty()) return out;
  const auto accuracies = entropy_of_rows(session, rows, method, counts,
                                          threads.value_or(std::min(kMaxThreads, processors())),
                                          "varkon.entropy_many", threads, layout.unit());
  double* cells = out.mutable_data();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t e = 0; e < counts.size(); ++e) {
      cells[i * counts.size() + e] = entropy_value(accuracies[i][e]);
    }
  }
  return out;
}

py::array_t<int> kernel(const py::object& kind, const py::object& R_arg) {
  const KernelType type = kernel_type("kind", kind);
  const int R = radius(R_arg, type);
  const Kernel k = kernel_from_cache(kernel_keeper() / "Kernels", type, R);
  py::array_t<int> out({py::ssize_t(k.Int_count()), py::ssize_t(2)});
  auto cells = out.mutable_unchecked<2>();
  for (int m = 0; m < k.Int_count(); ++m) {
    cells(m, 0) = k.Int_X[std::size_t(m)];
    cells(m, 1) = k.Int_Y[std::size_t(m)];
  }
  return out;
}

}  // namespace varkon::python
