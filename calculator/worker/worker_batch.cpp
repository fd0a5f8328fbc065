// A calculator folder's batch, with no window. Sections: the DATA folder and its series files;
// the init file's warnings; the columns of one file computed (one at a time or in the lanes);
// the result files; the batch itself (run_worker_batch: files in order, lanes over files) and
// its summary.

#include "calculator/worker/worker_batch.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include "calculator/engine/batch_scheduler.h"
#include "common/init_file.h"
#include "common/result_names.h"
#include "common/result_source.h"
#include "common/text_lines.h"
#include "common/whole_number.h"

namespace varkon {

namespace fs = std::filesystem;

std::vector<std::string> list_data_files(const fs::path& folder) {
  // Sorted by name: a fixed order whatever the file system keeps.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder / "DATA", ec)) {
    const std::string name = entry.path().filename().string();
    if (!has_txt_extension(name)) continue;
    // Every link is listed, whatever it leads to, so that the batch tells why it gets no result
    // (leading nowhere, to a folder) rather than passing it over unseen.
    std::error_code kind;
    if (entry.is_regular_file(kind) || entry.is_symlink(kind)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string not_a_series_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status target = fs::status(path, ec);
  // Leading nowhere is an error of reading, told as such.
  if (!fs::exists(target) || fs::is_regular_file(target)) return {};
  return fs::is_directory(target) ? "Not a series file: a link to a folder"
                                  : "Not a series file: a link to something other than a file";
}

SeriesFile read_series_file(const fs::path& path) {
  // Never opened: a folder has no lines, and a pipe could keep the batch waiting for ever.
  if (const std::string why = not_a_series_file(path); !why.empty()) {
    throw SeriesRefused("\"" + path.string() + "\": " + why);
  }
  // Lines beyond the longest series are only counted: a file of millions of lines costs no more
  // than one of 19625.
  LinesHead head = read_lines_head(path, kMaxSeriesLength);
  SeriesFile file{path, std::move(head.lines), head.total, 0, head.utf8_mark, file_checksum(path)};
  if (!file.lines.empty()) file.columns = count_columns(file.lines[0]);
  return file;
}

ColumnReading read_series_column(const std::vector<std::string>& lines,
                                 const std::string& file_name, int column, int n,
                                 std::span<double> series, char separator, int columns) {
  ColumnReading reading = fill_series(lines, column, n, series, separator, columns);
  if (reading.values > 0 && reading.unreadable == reading.values) {
    throw SeriesRefused("No value of column " + std::to_string(column) + " of \"" + file_name +
                        "\" is a number.");
  }
  return reading;
}

namespace {

// "line 1, "4.5", is read as 4 epochs" for an epoch line that does not say what it is read as.
void tell_epochs(const std::vector<std::string>& lines, std::size_t index, std::string& text) {
  if (index >= lines.size()) return;
  const std::string& line = init_line(lines, static_cast<int>(index));
  const int used = epochs_from_text(line);
  const auto plain = plain_whole_number(line);
  if (plain && *plain == used) return;
  if (!text.empty()) text += "; ";
  text += "line " + std::to_string(index + 1) + ", " + quoted_excerpt(line) + ", is read as " +
          std::to_string(used) + (used == 1 ? " epoch" : " epochs");
}

}  // namespace

std::string epochs_warning(const std::vector<std::string>& init_lines) {
  std::string text;
  tell_epochs(init_lines, 0, text);
  tell_epochs(init_lines, 1, text);
  return text;
}

std::string init_file_warning(const std::vector<std::string>& init_lines, int method) {
  std::string text = epochs_warning(init_lines);
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  if (init_lines.size() > 3 && method_from_line(init_lines[3]) == 0) {
    add("line 4, " + quoted_excerpt(init_lines[3]) + ", names no method from 1 to 6: Method " +
        std::to_string(method) + " is used");
  }
  if (init_lines.size() > 4) {
    const std::string n_text = n_text_from_line(init_lines[4]);
    const int used = std::clamp(leading_whole_number(n_text), kMinSeriesLength, kMaxSeriesLength);
    const auto plain = plain_whole_number(n_text);
    if (!plain || *plain != used) {
      add("line 5, " + quoted_excerpt(init_lines[4]) + ", is read as N=" + std::to_string(used));
    }
  }
  return text;
}

namespace {

// The values of one column of a file (`file` from 0 in the batch): what compute_entropy gives
// for its series.
using ColumnEntropy = std::function<std::vector<std::optional<double>>(
    int file, int column, std::span<const double> series, const std::vector<int>& epochs,
    const EntropyHooks& hooks)>;

// The columns a file computes, in order: 1, 2, ... up to its column count, or column 1 alone
// when its first line counts none.
template <typename Each>
void for_each_column(const SeriesFile& file, Each&& each) {
  for (int c = 1;; ++c) {
    if (!each(bound_column(c, file.columns).column)) return;
    if (c >= file.columns) return;
  }
}

ColumnResults all_columns(const ColumnEntropy& entropy_of, int index, const SeriesFile& file,
                          const ColumnSettings& settings, const BatchHooks& hooks) {
  const std::string name = file.path.filename().string();
  const int n = bound_series_length(settings.requested_n, static_cast<int>(file.lines.size()));
  const std::vector<int> epochs{settings.ep1, settings.ep2};
  EntropyHooks entropy = hooks.entropy;
  entropy.training.stop_requested = hooks.stop_requested;
  std::vector<double> series(std::size_t(kMaxSeriesLength) + 1);
  // Told once for the file, every column at once, before anything is computed.
  if (hooks.message) {
    std::string warning = series_file_warning(file.lines, n, file.columns);
    if (file.utf8_mark) warning = kUtf8MarkTold + (warning.empty() ? "" : "; " + warning);
    if (!warning.empty()) hooks.message("\"" + name + "\": " + warning);
  }
  ColumnResults results;
  results.columns = std::max(1, file.columns);
  for_each_column(file, [&](int column) {
    const ColumnReading reading =
        read_series_column(file.lines, name, column, n, series, settings.separator);
    if (hooks.column_started) hooks.column_started(column, n, reading);

    // Both epoch counts from one training run: the shorter resumes from the epochs the longer
    // passed through, with the values of a training of its own.
    const auto values =
        entropy_of(index, column, std::span<const double>(series).subspan(1, n), epochs, entropy);
    for (std::size_t i = 0; i < 2; ++i) {
      if (!values[i]) continue;
      RunRecord run;
      run.column = column;
      run.value_text = Engine::varkon_text(*values[i], settings.separator);
      run.epochs = epochs[i];
      run.n = n;
      run.line = std::to_string(column) + '\t' + run.value_text + '\t' + std::to_string(epochs[i]) +
                 '\t' + std::to_string(n) + "\tfile name=" + file.path.string();
      results.runs.push_back(run);
      if (hooks.value_done) hooks.value_done(run);
    }
    // A run stopped before its value ends the loop: no half line is written; nor is one for a
    // value that is no number.
    const auto shown = [](const std::optional<double>& value) {
      return value && std::isfinite(*value);
    };
    if (!shown(values[0]) || !shown(values[1])) {
      results.stopped = true;
      return false;
    }
    // The line holds the values as shown (four decimals), the inertia from them.
    const std::string line = result_line(computed_result(*values[0], *values[1]));
    results.result_lines.push_back(line);
    if (hooks.column_done) hooks.column_done(line);
    if (hooks.stop_requested && hooks.stop_requested()) {
      results.stopped = true;
      return false;
    }
    return true;
  });
  return results;
}

}  // namespace

ColumnResults compute_all_columns(Engine& engine, const SeriesFile& file,
                                  const ColumnSettings& settings, const BatchHooks& hooks) {
  const auto one_at_a_time = [&](int, int, std::span<const double> series,
                                 const std::vector<int>& epochs, const EntropyHooks& entropy) {
    return compute_entropy(engine, series, settings.method, epochs, entropy);
  };
  return all_columns(one_at_a_time, 0, file, settings, hooks);
}

fs::path save_last_results(const fs::path& folder, const std::vector<std::string>& runs) {
  if (runs.empty()) return {};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const fs::path path = folder / "Results" / last_result_file_name(local);
  write_lines(path, runs);
  return path;
}

std::string incomplete_reason(const ColumnResults& results) {
  const std::size_t done = results.result_lines.size();
  return "Stopped after " + std::to_string(done) + " of " + std::to_string(results.columns) +
         (results.columns == 1 ? " column" : " columns") +
         ": a result file is written only for all of them";
}

namespace {

// The result file of `name`, vouched for by its record of the series read (file_checksum).
void save_vouched_result(const fs::path& folder, const std::string& name,
                         const std::vector<std::string>& result_lines,
                         const std::string& file_checksum) {
  remove_result_failure(folder, result_file_name(name));
  write_vouched_result(folder, result_file_name(name), result_lines, name, file_checksum);
}

}  // namespace

void save_result_files(const fs::path& folder, const std::string& name,
                       const std::vector<std::string>& result_lines,
                       const std::vector<std::string>& runs) {
  save_last_results(folder, runs);
  remove_result_source(folder, result_file_name(name));
  remove_result_failure(folder, result_file_name(name));
  write_lines(folder / "DATA_RESULT" / result_file_name(name), result_lines);
}

namespace {

// What a file of the batch is, by its lines.
enum class FileKind {
  placeholder,  // fewer than 3 lines, the first "TURBO": the Launcher's position without series
  not_correct,  // fewer than 3 lines otherwise
  long_turbo,   // a "TURBO" file of more lines
  too_short,    // fewer lines than the shortest series
  series,
};

FileKind kind_of(const SeriesFile& file) {
  const std::size_t lines = file.lines.size();
  const bool turbo = lines > 0 && file.lines[0] == "TURBO";
  if (lines < 3) return turbo ? FileKind::placeholder : FileKind::not_correct;
  // Only the Launcher's single-line placeholder stands for a position without a series.
  if (turbo) return FileKind::long_turbo;
  // Too short for a series: no result file rather than a made-up one.
  if (lines < std::size_t(kMinSeriesLength)) return FileKind::too_short;
  return FileKind::series;
}

ColumnSettings settings_of(const WorkerBatch& batch) {
  ColumnSettings settings;
  settings.requested_n = leading_whole_number(n_text_from_line(init_line(batch.init_lines, 4)));
  settings.method = batch.method;
  settings.ep1 = epochs_from_text(init_line(batch.init_lines, 0));
  settings.ep2 = epochs_from_text(init_line(batch.init_lines, 1));
  settings.separator = batch.separator;
  return settings;
}

// How a batch reads and computes its files.
struct FileSource {
  std::function<std::shared_ptr<const SeriesFile>(int index)> read;
  ColumnEntropy entropy_of;
};

// One file of the batch; true when it got its result file.
bool compute_data_file(const WorkerBatch& batch, int index, const FileSource& source,
                       const BatchHooks& hooks, bool& stopped) {
  const std::string& name = batch.files[std::size_t(index)];
  if (hooks.file_started) hooks.file_started(name, index, static_cast<int>(batch.files.size()));
  auto refuse = [&](const std::string& reason) {
    write_result_failure(batch.folder, result_file_name(name), reason);
    if (hooks.file_refused) hooks.file_refused(name, reason);
    return false;
  };
  if (const std::string why = not_a_series_file(batch.folder / "DATA" / name); !why.empty()) {
    return refuse(why);
  }
  const std::shared_ptr<const SeriesFile> file = source.read(index);
  if (hooks.file_read) hooks.file_read(*file);
  switch (kind_of(*file)) {
    case FileKind::placeholder:
      save_vouched_result(batch.folder, name, batch.placeholder, file->checksum);
      return true;
    case FileKind::not_correct:
      return refuse("File is not correct");
    case FileKind::long_turbo:
      return refuse("A TURBO file of more than 2 lines gets no result");
    case FileKind::too_short:
      return refuse("Please load data!");
    case FileKind::series:
      break;
  }
  const ColumnResults results =
      all_columns(source.entropy_of, index, *file, settings_of(batch), hooks);
  std::vector<std::string> runs;
  for (const RunRecord& run : results.runs) runs.push_back(run.line);
  save_last_results(batch.folder, runs);
  stopped = results.stopped;
  // Fewer lines than columns would pass for the result of a file of fewer columns.
  if (!results.complete()) return refuse(incomplete_reason(results));
  save_vouched_result(batch.folder, name, results.result_lines, file->checksum);
  return true;
}

BatchOutcome run_batch(const WorkerBatch& batch, const FileSource& source,
                       const BatchHooks& hooks) {
  BatchOutcome outcome;
  if (hooks.message) {
    const std::string warning = init_file_warning(batch.init_lines, batch.method);
    if (!warning.empty()) {
      hooks.message("\"" + (batch.folder / kInitFileName).string() + "\": " + warning);
    }
  }
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    const std::string& name = batch.files[i];
    if (outcome.stopped) {
      outcome.without_result.push_back(name);
      continue;
    }
    // One file that fails (values too large for the network, a file that cannot be read) costs
    // the others nothing: its error is recorded and told, and the batch goes on.
    const auto failed = [&](std::string_view why) {  // called while the error is handled
      outcome.without_result.push_back(name);
      write_result_failure(batch.folder, result_file_name(name), why);
      if (hooks.file_failed) hooks.file_failed(name, std::current_exception());
    };
    try {
      if (!compute_data_file(batch, static_cast<int>(i), source, hooks, outcome.stopped)) {
        outcome.without_result.push_back(name);
      }
    } catch (const std::exception& error) {
      failed(error.what());
    } catch (...) {
      failed("an unknown error");
    }
    if (hooks.stop_requested && hooks.stop_requested()) outcome.stopped = true;
  }
  return outcome;
}

std::shared_ptr<const SeriesFile> read_data_file(const WorkerBatch& batch, int index) {
  return std::make_shared<const SeriesFile>(
      read_series_file(batch.folder / "DATA" / batch.files[std::size_t(index)]));
}

// The columns of a batch's files computed lanes() at a time. When a column is asked for that has
// no value yet, the next lanes() columns of the batch from it on (reading the files ahead, which
// the batch then takes as read) are computed together; the files and columns the batch will not
// compute are passed over by the same rules it follows.
class LaneValues {
 public:
  LaneValues(const WorkerBatch& batch, const BatchEngineSource& engine, int threads,
             const EngineSource& few)
      : batch_(batch),
        engine_(engine),
        few_(few),
        threads_(std::max(1, threads)),
        settings_(settings_of(batch)) {}

  // The file `index` for the batch, read ahead or now; files before it are done with.
  std::shared_ptr<const SeriesFile> file(int index) {
    files_.erase(files_.begin(), files_.lower_bound(index));
    if (const auto found = files_.find(index); found != files_.end()) return found->second;
    return files_.emplace(index, read_data_file(batch_, index)).first->second;
  }

  std::vector<std::optional<double>> values(int index, int column, std::span<const double> series,
                                            const EntropyHooks& hooks) {
    auto found = computed_.find({index, column});
    if (found == computed_.end()) {
      compute_from(index, column, hooks);
      found = computed_.find({index, column});
    }
    // The column read ahead is the one the batch read: anything else would be a fault here, and
    // a value of another series must never be written under this one's name.
    if (found == computed_.end() ||
        !std::equal(series.begin(), series.end(), found->second.series.begin(),
                    found->second.series.end())) {
      throw std::logic_error("The series of column " + std::to_string(column) + " of \"" +
                             batch_.files[std::size_t(index)] + "\" was not computed ahead");
    }
    const BatchEntropy result = std::move(found->second.result);
    computed_.erase(found);
    if (result.failed()) std::rethrow_exception(result.error);
    return result.values;
  }

 private:
  struct Column {
    std::vector<double> series;
    BatchEntropy result;
  };

  // A file read ahead (or the one the batch is at), kept for the batch; null when it cannot be
  // read (the batch then reads it again and tells why).
  const SeriesFile* ahead(int index) {
    if (const auto found = files_.find(index); found != files_.end()) return found->second.get();
    try {
      return files_.emplace(index, read_data_file(batch_, index)).first->second.get();
    } catch (const std::exception&) {
      return nullptr;
    }
  }

  void compute_from(int index, int first_column, const EntropyHooks& hooks) {
    // With `few_`, no batch engine is made before the series are counted.
    const std::size_t lanes = std::size_t(few_ ? batch_lanes() : engine_(0).lanes());
    const std::size_t most = lanes * std::size_t(threads_);
    std::vector<std::pair<int, int>> keys;
    std::vector<std::vector<double>> gathered;
    std::vector<double> series(std::size_t(kMaxSeriesLength) + 1);
    for (int i = index; i < int(batch_.files.size()) && keys.size() < most; ++i) {
      const SeriesFile* file = ahead(i);
      if (file == nullptr || kind_of(*file) != FileKind::series) continue;
      const int n = bound_series_length(settings_.requested_n, int(file->lines.size()));
      const std::string name = file->path.filename().string();
      bool reached = i != index;
      for_each_column(*file, [&](int column) {
        reached = reached || column == first_column;
        if (!reached) return true;
        try {
          read_series_column(file->lines, name, column, n, series, settings_.separator);
        } catch (const SeriesRefused&) {
          return false;  // the batch ends this file here
        }
        keys.emplace_back(i, column);
        gathered.emplace_back(series.begin() + 1, series.begin() + 1 + n);
        return keys.size() < most;
      });
    }
    const std::vector<std::span<const double>> spans(gathered.begin(), gathered.end());
    const std::vector<int> epochs{settings_.ep1, settings_.ep2};
    if (few_ && spans.size() < kFewSeries) {
      compute_few(keys, gathered, epochs, hooks);
      return;
    }
    // Groups of `lanes` series, one engine for each thread computing; group 0 on this thread with
    // every hook, the others beside it hearing only the stop.
    const std::size_t groups = (spans.size() + lanes - 1) / lanes;
    std::vector<std::vector<BatchEntropy>> results(groups);
    std::vector<std::exception_ptr> errors(groups);
    const int threads = int(std::min(groups, std::size_t(threads_)));
    for (int k = 1; k < threads; ++k) engine_(k);  // made here, not on the threads
    EntropyHooks stop_only;
    stop_only.training.stop_requested = hooks.training.stop_requested;
    BatchWork work;
    work.batches = long(groups);
    // An error is kept with its group, not stopping the others: the first by group is thrown.
    work.compute = [&](int thread, long g) {
      try {
        const std::size_t from = std::size_t(g) * lanes;
        const auto part = std::span(spans).subspan(from, std::min(lanes, spans.size() - from));
        results[std::size_t(g)] = compute_entropy_batch(engine_(thread), part, settings_.method,
                                                        epochs, g == 0 ? hooks : stop_only);
      } catch (...) {
        errors[std::size_t(g)] = std::current_exception();
      }
      return true;
    };
    BatchScheduler().run_here(threads, std::move(work));
    for (const auto& error : errors) {
      if (error) std::rethrow_exception(error);
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
      computed_[keys[k]] = Column{std::move(gathered[k]), std::move(results[k / lanes][k % lanes])};
    }
  }

  // A batch of lanes costs about as much however few of them hold a series, and its engine's
  // memory more: fewer series than this are computed one after another on the engine of one
  // series, which gives the same values.
  static constexpr std::size_t kFewSeries = 4;

  void compute_few(const std::vector<std::pair<int, int>>& keys,
                   std::vector<std::vector<double>>& gathered, const std::vector<int>& epochs,
                   const EntropyHooks& hooks) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      BatchEntropy result;
      try {
        result.values = compute_entropy(few_(), gathered[k], settings_.method, epochs, hooks);
      } catch (const std::exception& error) {
        result.error = std::current_exception();
        result.message = error.what();
      }
      computed_[keys[k]] = Column{std::move(gathered[k]), std::move(result)};
    }
  }

  const WorkerBatch& batch_;
  const BatchEngineSource& engine_;
  const EngineSource& few_;
  const int threads_;
  const ColumnSettings settings_;
  std::map<int, std::shared_ptr<const SeriesFile>> files_;
  std::map<std::pair<int, int>, Column> computed_;
};

}  // namespace

BatchOutcome run_worker_batch(const WorkerBatch& batch, const EngineSource& engine,
                              const BatchHooks& hooks) {
  FileSource source;
  source.read = [&](int index) { return read_data_file(batch, index); };
  // The engine is asked for at the first computation: a batch of placeholders loads nothing.
  source.entropy_of = [&](int, int, std::span<const double> series, const std::vector<int>& epochs,
                          const EntropyHooks& entropy) {
    return compute_entropy(engine(), series, batch.method, epochs, entropy);
  };
  return run_batch(batch, source, hooks);
}

BatchOutcome run_worker_batch_in_lanes(const WorkerBatch& batch, const BatchEngineSource& engine,
                                       int threads, const BatchHooks& hooks,
                                       const EngineSource& few) {
  LaneValues lanes(batch, engine, threads, few);
  FileSource source;
  source.read = [&](int index) { return lanes.file(index); };
  source.entropy_of = [&](int index, int column, std::span<const double> series,
                          const std::vector<int>&, const EntropyHooks& entropy) {
    return lanes.values(index, column, series, entropy);
  };
  return run_batch(batch, source, hooks);
}

std::string without_result_summary(const BatchOutcome& outcome, std::size_t files) {
  if (outcome.without_result.empty()) return {};
  std::string text = std::to_string(outcome.without_result.size()) + " of " +
                     std::to_string(files) + " series files got no result file";
  if (outcome.stopped) text += " (the batch was stopped)";
  text += ":";
  for (const std::string& name : outcome.without_result) text += " \"" + name + "\"";
  return text;
}

}  // namespace varkon
