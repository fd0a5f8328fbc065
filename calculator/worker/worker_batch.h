#pragma once
// The batch of a calculator folder: every series file of its DATA/ computed column by column
// with the two epoch counts of the init file, each file giving its result file in DATA_RESULT/
// and the record of its runs in Results/. Plain C++ with no window: the headless worker and the
// window's "Open All Files" and "START of all columns" run these same functions and differ only
// in their hooks (what they show, how they pause, when they stop).

#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "common/column_reading.h"
#include "common/default_method.h"
#include "common/result_line.h"

namespace varkon {

// A series file that cannot be computed as it is (a column of which no cell is a number). The
// window tells it as a message, not as an error.
struct SeriesRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The series files of a calculator folder's DATA/, sorted by name: every entry whose name ends
// in ".txt" in any letter case and that is a file or a link, whatever it leads to (so that a
// file the batch cannot read, or a link to a folder, is told about rather than passed over
// unseen). Folders and other kinds of entries are left out. No DATA/ gives no names.
std::vector<std::string> list_data_files(const std::filesystem::path& folder);

// Why `path` is no series file to read although listed: a link to a folder, or to something
// else that is not a file; empty otherwise (a file, or a link leading nowhere).
std::string not_a_series_file(const std::filesystem::path& path);

struct SeriesFile {
  std::filesystem::path path;
  std::vector<std::string> lines;  // the first 19625 lines
  long total_lines = 0;            // all of them
  int columns = 0;                 // counted on the first line; 0 without lines
  bool utf8_mark = false;          // a UTF-8 byte-order mark was left out of line 1
  // bytes_checksum of the whole file as read, for the record of which series gave a result.
  std::string checksum;
};

// Reads a series file as "Open file" does. Throws std::runtime_error naming the file when it
// cannot be read, SeriesRefused when it is no series file (not_a_series_file).
SeriesFile read_series_file(const std::filesystem::path& path);

// Reads column `column` of the first `n` lines into series[1..n] (fill_series, given the file's
// column count). Throws SeriesRefused when none of its cells is a number; `file_name` names the
// file in that message.
// REQUIRES: series.size() == kMaxSeriesLength + 1, 1 <= column.
ColumnReading read_series_column(const std::vector<std::string>& lines,
                                 const std::string& file_name, int column, int n,
                                 std::span<double> series, char separator, int columns = 0);

// What the epoch lines of an init file (lines 1 and 2, counted from 1) are read as where that is
// not what they say ("4.5" is read as 4 epochs, "abc" or "0" as 1): one text naming each such
// line, or empty.
std::string epochs_warning(const std::vector<std::string>& init_lines);

// The same for every setting a batch reads: the epoch lines; line 4 when it names no method
// from 1 to 6 (the batch computes with `method`); line 5 when its N is no whole number from 5
// to 19625 (it is read as the nearest one, "N=abc" as 5).
std::string init_file_warning(const std::vector<std::string>& init_lines, int method);

// One value computed: what the record of runs in Results/ holds for it.
struct RunRecord {
  int column = 0;
  std::string value_text;  // the entropy as Step 9 shows it, four decimals
  int epochs = 0;
  int n = 0;
  std::string line;  // column, value, epochs, N and "file name=" + the path, tab-separated
};

// How a batch tells what it does. Every hook may be empty. A hook that throws ends the file under
// way as an error of that file would (and stop_requested is asked often, so it must be cheap).
struct BatchHooks {
  // A series file of DATA/ taken up (index from 0 of `count`), before it is read.
  std::function<void(const std::string& name, int index, int count)> file_started;
  std::function<void(const SeriesFile& file)> file_read;
  // A column's series read, before its computation.
  std::function<void(int column, int n, const ColumnReading& reading)> column_started;
  // Given to every computation; its stop_requested is replaced by the one below.
  EntropyHooks entropy;
  std::function<void(const RunRecord& run)> value_done;
  std::function<void(const std::string& result_line)> column_done;
  // Something the user should know that costs no result: what the reading rules made of input
  // that is not what it says (cells that are no numbers, empty lines, settings of the init
  // file), once for each file.
  std::function<void(const std::string& text)> message;
  // A DATA file that gets no result file: the reason in the window's own words ("File is not
  // correct", "Please load data!").
  std::function<void(const std::string& name, const std::string& reason)> file_refused;
  // An error ended a DATA file's computation; it gets no result file. The batch goes on with the
  // next file unless this hook throws.
  std::function<void(const std::string& name, std::exception_ptr error)> file_failed;
  // Asked during training and after every column and file: true ends the training under way,
  // the column loop (the file's result file then holds the columns completed) and the batch.
  std::function<bool()> stop_requested;
};

// What "START of all columns" computes with.
struct ColumnSettings {
  int requested_n = kMaxSeriesLength;  // bounded by the file's lines (bound_series_length)
  int method = kCalculatorMethod;
  int ep1 = 1;  // epochs of the first value of each column (init line 0)
  int ep2 = 1;  // of the second (init line 1)
  char separator = '.';
};

struct ColumnResults {
  std::vector<std::string> result_lines;  // one per column completed, in column order
  std::vector<RunRecord> runs;            // one per value computed
  bool stopped = false;                   // the loop ended at a stop (or a value that is no number)
  int columns = 1;                        // the columns of the file: its column count, at least 1
  // Every column gave its line: only then is there a result file to write. A stop after the
  // last column leaves the file complete.
  bool complete() const { return result_lines.size() == std::size_t(columns); }
};

// "START of all columns": columns 1, 2, ... up to the file's column count (column 1 alone when
// its first line counts none), each computed once for both epoch counts, giving its result line.
// What the reading made of cells that are not plainly numbers is told once, before the first
// column. A stop ends the loop; a column without both values then gives no line.
// REQUIRES: the file has at least 5 lines; the engine has its reference data.
ColumnResults compute_all_columns(Engine& engine, const SeriesFile& file,
                                  const ColumnSettings& settings, const BatchHooks& hooks);

// Writes `runs` into Results/ as a last-result file named by the local time now and returns its
// path; writes nothing and returns an empty path when there are no runs.
std::filesystem::path save_last_results(const std::filesystem::path& folder,
                                        const std::vector<std::string>& runs);

// Why a file whose columns were not all computed gets no result file (one of fewer lines would
// look whole): "Stopped after 1 of 3 columns: ...", for its record in RESULT_FAILED/ and the
// user.
std::string incomplete_reason(const ColumnResults& results);

// save_last_results, then `result_lines` into DATA_RESULT/ as the result file of the series file
// `name`. The record of which series gave the result file it replaces is removed first
// (result_source.h).
void save_result_files(const std::filesystem::path& folder, const std::string& name,
                       const std::vector<std::string>& result_lines,
                       const std::vector<std::string>& runs);

struct WorkerBatch {
  std::filesystem::path folder;         // the calculator folder: DATA/, DATA_RESULT/, Results/
  std::vector<std::string> init_lines;  // lines 0, 1 (epochs) and 4 (N) are read for each file
  int method = kCalculatorMethod;
  std::vector<std::string> files;  // names in DATA/, in the order to compute
  std::vector<std::string> placeholder{kPlaceholderResult};  // a "TURBO" file's result
  char separator = '.';
};

struct BatchOutcome {
  std::vector<std::string> without_result;  // files that got no result file, in batch order
  bool stopped = false;
};

// The engine a batch computes with, asked for before each file that needs one (the headless
// worker loads the reference data at the first ask, the window runs its Step 2).
using EngineSource = std::function<Engine&()>;

// "Open All Files": every file of `batch.files` in order, after telling what the init file's
// settings are read as where that is not what they say. A file of fewer than 3 lines whose
// first line is "TURBO" gets the placeholder result; any other "TURBO" file, a file of fewer than
// 5 lines, a link to a folder (or to anything else but a file) and a file that fails get no
// result file, are told through file_refused or file_failed and have their reason recorded in
// RESULT_FAILED/ (result_source.h); so does a file stopped before its last column was computed
// (incomplete_reason), whose last-result file keeps the values computed. Every other file gets
// its result and last-result files, and every result file its record in RESULT_SOURCE/ naming
// the series file and its checksum (result_source.h). Files not reached after a stop count as
// without result too.
BatchOutcome run_worker_batch(const WorkerBatch& batch, const EngineSource& engine,
                              const BatchHooks& hooks);

// Batch engine `index` of a batch (0, 1, ...: one for each thread computing), asked for on the
// batch's thread before its first computation.
using BatchEngineSource = std::function<BatchEngine&(int index)>;

// run_worker_batch with the columns of its files computed lanes() at a time, across files, in
// the batch's order, on up to `threads` engines side by side: the same result files, records,
// messages and values, bit for bit. Each group of lanes() x threads columns is computed when its
// first column is reached; the entropy hooks hear the first lanes() of them as one computation
// (see compute_entropy_batch), on the batch's thread, and the other hooks come as before. The
// engines beside it hear only the stop, asked from their threads. A stop ends the group under
// way, whose columns then have no values.
// With `few` given, the width follows the number of series: when fewer than 4 are left to compute
// from a column on (a worker of one series, the last columns of a batch), they are computed one
// after another on the engine `few` gives, the hooks hearing each as the engine of one series
// tells it, and no batch engine is made for them. The values are the same either way.
// REQUIRES: with `few`, `engine` gives engines of batch_lanes() lanes.
BatchOutcome run_worker_batch_in_lanes(const WorkerBatch& batch, const BatchEngineSource& engine,
                                       int threads, const BatchHooks& hooks,
                                       const EngineSource& few = {});

// For the end of a batch: how many and which files got no result file; empty when all did.
std::string without_result_summary(const BatchOutcome& outcome, std::size_t files);

}  // namespace varkon
