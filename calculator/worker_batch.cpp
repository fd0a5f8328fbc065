#include "calculator/worker_batch.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "common/init_file.h"
#include "common/result_names.h"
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
    std::error_code kind;
    const bool file = entry.is_regular_file(kind);
    const bool leads_nowhere = entry.is_symlink(kind) && !entry.exists(kind);
    if (file || leads_nowhere) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

SeriesFile read_series_file(const fs::path& path) {
  // Lines beyond the longest series are only counted: a file of millions of lines costs no more
  // than one of 19625.
  LinesHead head = read_lines_head(path, kMaxSeriesLength);
  SeriesFile file{path, std::move(head.lines), head.total, 0};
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
  const std::string& line = lines[index];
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

ColumnResults compute_all_columns(Engine& engine, const SeriesFile& file,
                                  const ColumnSettings& settings, const BatchHooks& hooks) {
  const std::string name = file.path.filename().string();
  const int n = bound_series_length(settings.requested_n, static_cast<int>(file.lines.size()));
  const std::vector<int> epochs{settings.ep1, settings.ep2};
  EntropyHooks entropy = hooks.entropy;
  entropy.training.stop_requested = hooks.stop_requested;
  std::vector<double> series(std::size_t(kMaxSeriesLength) + 1);
  // Told once for the file, every column at once, before anything is computed.
  if (hooks.message) {
    const std::string warning = series_file_warning(file.lines, n, file.columns);
    if (!warning.empty()) hooks.message("\"" + name + "\": " + warning);
  }
  ColumnResults results;
  for (int c = 1;; ++c) {
    // Column 1 of a first line that counts no columns is the only column.
    const int column = bound_column(c, file.columns).column;
    const ColumnReading reading =
        read_series_column(file.lines, name, column, n, series, settings.separator);
    if (hooks.column_started) hooks.column_started(column, n, reading);

    // Both epoch counts from one training run: the shorter resumes from the epochs the longer
    // passed through, with the values of a training of its own.
    const auto values = compute_entropy(engine, std::span<const double>(series).subspan(1, n),
                                        settings.method, epochs, entropy);
    std::optional<double> read_back[2];
    std::string texts[2];
    for (std::size_t i = 0; i < 2; ++i) {
      if (!values[i]) continue;
      RunRecord run;
      run.column = column;
      run.value_text = Engine::varkon_text(*values[i], settings.separator);
      run.epochs = epochs[i];
      run.n = n;
      run.line = std::to_string(column) + '\t' + run.value_text + '\t' + std::to_string(epochs[i]) +
                 '\t' + std::to_string(n) + "\tfile name=" + file.path.string();
      // The result line is made from the values as shown (four decimals), not the exact ones.
      read_back[i] = strict_decimal(run.value_text, settings.separator);
      texts[i] = run.value_text;
      results.runs.push_back(run);
      if (hooks.value_done) hooks.value_done(run);
    }
    // A run stopped before its value ends the loop: no half line is written.
    if (!read_back[0] || !read_back[1]) {
      results.stopped = true;
      break;
    }
    const std::string line = result_line_of_texts(texts[0], texts[1], settings.separator);
    results.result_lines.push_back(line);
    if (hooks.column_done) hooks.column_done(line);
    if (hooks.stop_requested && hooks.stop_requested()) {
      results.stopped = true;
      break;
    }
    if (c >= file.columns) break;
  }
  return results;
}

void save_result_files(const fs::path& folder, const std::string& name,
                       const std::vector<std::string>& result_lines,
                       const std::vector<std::string>& runs) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  write_lines(folder / "Results" / last_result_file_name(local), runs);
  write_lines(folder / "DATA_RESULT" / result_file_name(name), result_lines);
}

namespace {

// One file of the batch; true when it got its result file.
bool compute_data_file(const WorkerBatch& batch, int index, const EngineSource& engine,
                       const BatchHooks& hooks, bool& stopped) {
  const std::string& name = batch.files[std::size_t(index)];
  if (hooks.file_started) hooks.file_started(name, index, static_cast<int>(batch.files.size()));
  const SeriesFile file = read_series_file(batch.folder / "DATA" / name);
  const std::size_t lines = file.lines.size();
  const bool turbo = lines > 0 && file.lines[0] == "TURBO";
  int requested_n = 0;
  if (lines >= 3) {
    requested_n = leading_whole_number(n_text_from_line(init_line(batch.init_lines, 4)));
  }
  if (hooks.file_read) hooks.file_read(file);
  auto refuse = [&](const std::string& reason) {
    if (hooks.file_refused) hooks.file_refused(name, reason);
    return false;
  };
  if (lines < 3) {
    if (!turbo) return refuse("File is not correct");
    write_lines(batch.folder / "DATA_RESULT" / result_file_name(name), batch.placeholder);
    return true;
  }
  // Only the Launcher's single-line placeholder stands for a position without a series.
  if (turbo) return refuse("A TURBO file of more than 2 lines gets no result");
  // Too short for a series: no result file rather than a made-up one.
  if (lines < std::size_t(kMinSeriesLength)) return refuse("Please load data!");

  ColumnSettings settings;
  settings.requested_n = requested_n;
  settings.method = batch.method;
  settings.ep1 = epochs_from_text(init_line(batch.init_lines, 0));
  settings.ep2 = epochs_from_text(init_line(batch.init_lines, 1));
  settings.separator = batch.separator;
  const ColumnResults results = compute_all_columns(engine(), file, settings, hooks);
  std::vector<std::string> runs;
  for (const RunRecord& run : results.runs) runs.push_back(run.line);
  save_result_files(batch.folder, name, results.result_lines, runs);
  stopped = results.stopped;
  return true;
}

}  // namespace

BatchOutcome run_worker_batch(const WorkerBatch& batch, const EngineSource& engine,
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
    // the others nothing: its error is told and the batch goes on.
    try {
      if (!compute_data_file(batch, static_cast<int>(i), engine, hooks, outcome.stopped)) {
        outcome.without_result.push_back(name);
      }
    } catch (...) {
      outcome.without_result.push_back(name);
      if (hooks.file_failed) hooks.file_failed(name, std::current_exception());
    }
    if (hooks.stop_requested && hooks.stop_requested()) outcome.stopped = true;
  }
  return outcome;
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
