// varkon: the calculator's engine and the Launcher's kernels on the command line.
//   varkon entropy FILE [--column C[,C...]|all] [--n N] [--method M]
//                       [--epochs E[,E...]] [--remove-mean|--normalise] [--folder DIR]
//                       [--threads T] [--delimiter auto|tab|comma|semicolon|space]
//                       [--header auto|yes|no]
//   varkon kernel --type T --R n
//   varkon map IMAGE... [options]   (cli/map/)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calculator/engine/batch_engine.h"
#include "calculator/engine/batch_threads.h"
#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "calculator/engine/reference_data.h"
#include "calculator/engine/series_scaling.h"
#include "cli/map/map_command.h"
#include "common/cli_options.h"
#include "common/column_reading.h"
#include "common/decimal_separator.h"
#include "common/default_method.h"
#include "common/init_file.h"
#include "common/processors.h"
#include "common/series_input.h"
#include "launcher/maps/kernel.h"
#include "platform/processes/worker_pool.h"

namespace {

using namespace varkon;

// main prints this whole text for --help, whichever command it is given with. The limits and
// defaults in it are plain text: whoever changes an option's range or default in the parsing code
// has to change it here too.
constexpr const char* kUsage =
    R"(Usage: varkon entropy FILE [--column C[,C...]|all] [--n N] [--method M]
                      [--epochs E[,E...]] [--remove-mean|--normalise] [--folder DIR]
                      [--threads T] [--delimiter auto|tab|comma|semicolon|space]
                      [--header auto|yes|no]
       varkon kernel --type CIR_R|SQCi_R|SQRo_R|SQCo_R --R n
       varkon map IMAGE... [-o PREFIX] [--kernel CIR_R|SQCi_R|SQRo_R|SQCo_R] [--S n] [--R n]
                  [--DL n] [--method 1..6] [--ep1 n] [--ep2 n] [--remove-mean]
                  [--remove-constant C] [--threads T] [--checkpoint FILE] [--folder DIR]
       varkon --help

varkon entropy prints the Varkon entropy of one column of the series file FILE, e.g. 0.5463.
FILE is a text file of one value per line, in columns separated by tabs, commas, semicolons or
blanks, perhaps under a header line; or a NumPy .npy file (known by its name or its first
bytes) of one dimension, one column, or two, (n, k) being k columns of n values: time runs
down axis 0, as numpy and pandas hold a recording. For a list of columns, or all, it prints
one line per column, in the order asked: the column number, then its values, separated by
tabs.

Options:
  --column C      column of FILE to read, from 1 to its number of columns (default 1); a list
                  such as 2,5,1 names several, each once, and all names every column of FILE
  --n N           series length, from 5 to 19625 and at most the number of lines (rows) of
                  values of FILE (default: every one, at most 19625)
  --method M      reservoir filling method 1..6 (default 5)
  --epochs E      training epochs (default 100); a list such as 4,1 prints one value per count,
                  in the order given, all from one training run
  --remove-mean   subtract each column's mean (over the N values used) before computing
  --normalise     subtract the mean and divide by the standard deviation (the z-score: mean 0,
                  standard deviation 1); a constant column cannot be normalised and fails
  --folder DIR    calculator folder holding Init.txt, MNIST_10/ and T_pattern/ (default: the
                  Varkon folder beside this program)
  --threads T     threads, 1..10 (default: the number of processors, at most 10): for one
                  column, those its training spreads over; for several, how many batches of
                  columns are computed at once. The values do not depend on it
  --delimiter D   what separates the columns of a text FILE: tab, comma, semicolon or space
                  (any run of blanks and tabs). auto (default) finds it in the lines after
                  line 1: a tab gives tab, read as always; else a semicolon gives semicolon
                  (cells may hold decimal commas); else commas and blanks between numbers
                  give the cutting that leaves fewer cells without a number, space on a tie
                  ("0,5 0,7" is two numbers); else a line of two commas gives comma; else at
                  most one comma a line is comma for a name ending in .csv and otherwise a
                  decimal comma (one column), told either way with the other reading; else
                  blanks between numbers give space. What it found is told in one line on
                  standard error, unless tabs or one column of numbers
  --header H      whether line 1 of a text FILE is a header, skipped and told: auto (default)
                  when it holds text that is no number, or an empty first cell before others,
                  and line 2 only numbers; yes; or no, reading it as values
  --help          this text

varkon kernel prints the kernel the Launcher cuts series with: "Int_count=" and the number of
cells, then one line per cell in series order, its column offset and row offset.
  --type T        CIR_R (circle), SQCi_R (square, circular order), SQRo_R (square, row order)
                  or SQCo_R (square, column order)
  --R n           the radius, from 1 (at most 178 for CIR_R, 157 for the squares)
A kernel once built is kept in the Kernels folder beside this program.

Cells read as other than they say are told in one warning for the file, with their count
and first place (line and column, counted in the file's own lines, a header being line 1):
no number, a mark without digits or digits parted by blanks read as 0; a subnormal number
kept with fewer digits; lines of fewer or more columns; empty lines, read as 0. Empty lines
closing a file not separated by tabs are left out, told. In a NumPy file, a value that is
not finite is refused with its row and column; an integer beyond 2^53 is kept as the nearest
double, told.

varkon map computes the Varkon2D maps of each IMAGE, of any size, as the Launcher computes them
from a matrix file, on threads of this program: the maps varkon.map2d gives for the same values.
IMAGE is a PNG, TIFF, JPEG or BMP picture (greyscale of 8 or 16 bits, taken as stored; a colour
picture is converted to its luminance, Y = 0.299 R + 0.587 G + 0.114 B of its channels, and
told so), a NumPy .npy file (a 2-D array of floats, integers or booleans, as varkon entropy
reads them) or one of the Launcher's text matrices, read as the Launcher reads them but of any
size. Beside IMAGE (photo.png gives photo_png_...), or as -o's PREFIX_..., it saves the maps
at Ep1 and Ep2 epochs and the learning inertia as float64 .npy files (_ep1.npy, _ep2.npy,
_li.npy, the exact values), each position's values as a table (_values.txt, for numpy.loadtxt)
and each map as a picture with its colour scale and the scale's smallest and largest value
(_ep1.png, _ep2.png, _li.png); each file appears under its name only whole. It prints the
paths of the files saved; its progress goes to standard error, on a terminal as a bar with the
time left.
  -o PREFIX       the outputs' names begin with PREFIX; a folder: they go there, named as
                  beside IMAGE (with several IMAGEs, -o must be a folder)
  --kernel T      the kernel, as for varkon kernel (default CIR_R)
  --S n           step between positions, 1 to 1000 (default 6)
  --R n           kernel radius (default 5)
  --DL n          first position on each axis, -1000 to 1000 (default 1)
  --method M      reservoir filling method 1..6 (default 1)
  --ep1 n         epochs of the first run, 1 to 1000000 (default 4)
  --ep2 n         epochs of the second run, 1 to 1000000 (default 1)
  --remove-mean   subtract the matrix mean first
  --remove-constant C
                  subtract the number C first
  --threads T     threads side by side, 1 to 256 (default: one per processor), each computing
                  8 positions at once in its vector lanes (4 without AVX-512)
  --checkpoint FILE
                  keep every finished position in FILE as it finishes; run again with the same
                  FILE and settings, it computes only the positions FILE lacks (one IMAGE)
  --folder DIR    as for varkon entropy

A value out of its range is refused, never changed.

The value depends on the series' offset: a mean further from 0 than one standard deviation
makes the network's units all see nearly the same input, and the value drifts towards that of
a constant series (noise plus 100 gives it). Such a column is told on standard error with the
range of its values; --normalise (or --remove-mean) reads the shape of the series instead.
Without these options the values are used exactly as given.

Exit status: 0 on success; 1 when the values of a column are too large for the network or
cannot be scaled (its error names the column; the other columns are printed), or when a map
cannot be computed or saved (its error names the IMAGE; the other IMAGEs are mapped); 2 for a
bad option, file or dataset, with a one-line error, and without a command.
)";

// ==== varkon entropy ============================================================================

struct EntropyOptions {
  SeriesRequest input;  // the file, its columns, the length and how its text is read
  int method = kCalculatorMethod;
  // Must not become empty: entropy_of_columns takes the largest of these counts without testing
  // for one.
  std::vector<int> epochs{100};
  // None also decides that scale_columns looks for columns whose offset dominates.
  Scaling scaling = Scaling::None;
  // Empty means not given; parse_entropy then puts the default in its place.
  std::filesystem::path folder;
  // 0 means not given, a value that --threads itself refuses. entropy_of_columns replaces it with
  // calculator_threads(), while entropy_of_column hands it to the Engine as it is.
  int threads = 0;

  // One line per column, its number first, whenever more than one column may be asked: the
  // form a script reads follows from what it asked, never from how many columns a file has.
  bool table() const { return input.all_columns || input.columns.size() > 1; }
};

// --column's value: all, or columns from 1, each named once. A column named twice is refused:
// it is far likelier a slip for another column than a wish for the same values twice.
void parse_columns(const std::string& option, const std::string& text, SeriesRequest& o) {
  if (text == "all") {
    o.all_columns = true;
    // Drops what an earlier --column named, just as a list below switches all_columns off again:
    // the last --column on the line holds.
    o.columns.clear();
    return;
  }
  std::vector<int> columns;
  try {
    columns = parse_int_list_option(option, text, 1, 1000000);
  } catch (const UsageError&) {
    // Worded anew because the list parser's own message cannot know that "all" is accepted here as
    // well.
    throw UsageError(option +
                     " needs a whole number from 1 to 1000000, a list of them such as 2,5,1, "
                     "or all, not \"" +
                     text + "\"");
  }
  // A copy is sorted, since the order asked is the order of the output lines. For 2,5,1,5 the copy
  // is 1,2,5,5, where the equal neighbours give column 5 as named twice.
  std::vector<int> sorted = columns;
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    throw UsageError(option + " names column " + std::to_string(*twice) + " twice");
  }
  o.all_columns = false;
  // Stored only after all the checks, so a refused list leaves the request as it was.
  o.columns = std::move(columns);
}

// --delimiter's value; auto leaves it to the file.
std::optional<Delimiter> parse_delimiter(const std::string& option, const std::string& text) {
  // An empty optional stands for auto, which keeps it apart from every real delimiter.
  if (text == "auto") return std::nullopt;
  if (const auto delimiter = delimiter_from_name(text)) return delimiter;
  throw UsageError(option + " needs auto, tab, comma, semicolon or space, not \"" + text + "\"");
}

HeaderChoice parse_header(const std::string& option, const std::string& text) {
  if (text == "auto") return HeaderChoice::Auto;
  if (text == "yes") return HeaderChoice::Yes;
  if (text == "no") return HeaderChoice::No;
  throw UsageError(option + " needs auto, yes or no, not \"" + text + "\"");
}

EntropyOptions parse_entropy(const std::vector<std::string>& args) {
  EntropyOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves the loop past it, so it must be called once
    // per option. The next argument is taken whatever it looks like: in "--folder --n" the folder
    // is "--n".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--column") {
      parse_columns(a, value(), o.input);
    } else if (a == "--n") {
      // Only the fixed limits can be tested here; the file, and with it the number of its rows,
      // has not been read yet.
      o.input.n = parse_int_option(a, value(), kMinSeriesLength, kMaxSeriesLength);
    } else if (a == "--method") {
      o.method = parse_int_option(a, value(), 1, 6);
    } else if (a == "--epochs") {
      o.epochs = parse_int_list_option(a, value(), 1, 1000000);
    } else if (a == "--remove-mean" || a == "--normalise") {
      // The z-score removes the mean too: both together are the z-score.
      if (a == "--normalise" || o.scaling == Scaling::None) {
        // Reached by --normalise in any position, but by --remove-mean only while no scaling is
        // set. So "--normalise --remove-mean" and the reverse both end as Normalise.
        o.scaling = a == "--normalise" ? Scaling::Normalise : Scaling::RemoveMean;
      }
    } else if (a == "--folder") {
      o.folder = value();
    } else if (a == "--threads") {
      o.threads = parse_int_option(a, value(), 1, kMaxCalculatorThreads);
    } else if (a == "--delimiter") {
      o.input.delimiter = parse_delimiter(a, value());
    } else if (a == "--header") {
      o.input.header = parse_header(a, value());
    } else if (!a.empty() && a[0] == '-') {
      // Tested after all known names, so anything left that begins with a dash is refused as an
      // option and cannot be taken for FILE. A file whose name begins with a dash has to be given
      // with a path, such as ./-data.txt.
      throw UsageError(
          "unknown option " + a +
          did_you_mean(a, {"--column", "--n", "--method", "--epochs", "--remove-mean",
                           "--normalise", "--folder", "--threads", "--delimiter", "--header"}));
    } else if (o.input.file.empty()) {
      o.input.file = a;
    } else {
      throw UsageError("more than one FILE given: " + a);
    }
  }
  // An argument that is an empty string also ends here, because it leaves the file name empty.
  if (o.input.file.empty()) throw UsageError("entropy needs a series FILE");
  // Found from the program's own place, so the default does not depend on the directory varkon is
  // started in.
  if (o.folder.empty()) o.folder = executable_dir() / "Varkon";
  return o;
}

// One column, on one engine whose training spreads over the threads; a terminal sees the epoch
// under way. Values too large for the network end this column the way they end a column of a
// batch: as its error, not as the program's.
BatchEntropy entropy_of_column(const Reference& reference, std::span<const double> series,
                               const EntropyOptions& o) {
  Engine engine(reference, o.threads);
  // Without a terminal nothing is drawn, which keeps carriage returns and half lines out of a log
  // file.
  const bool show_progress = isatty(STDERR_FILENO) != 0;
  EntropyHooks hooks;
  // The hook refers to local variables of this function, so it must not be used after the call
  // returns.
  hooks.training.epoch_started = [&](int epoch) {
    if (show_progress) std::fprintf(stderr, "\repoch %d of %d", epoch, engine.state().Epochs);
  };
  BatchEntropy result;
  try {
    result.values = compute_entropy(engine, series, o.method, o.epochs, hooks);
  } catch (const std::runtime_error& error) {
    // Only std::runtime_error becomes the column's result. Any other exception passes through to
    // main, which ends the program with status 2.
    result.error = std::current_exception();
    result.message = error.what();
  }
  // Overwrites the progress line with 40 blanks and goes back to its start, after a failure too,
  // so that the next message begins on a clear line. At 1000000 epochs the line is 24 characters
  // long.
  if (show_progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  return result;
}

// The progress line on a terminal while batches of columns are computed on several threads:
// the columns done and the epoch last begun (the batches of a run train in near step).
class BatchProgress {
 public:
  BatchProgress(std::size_t columns, int epochs)
      : shown_(isatty(STDERR_FILENO) != 0), columns_(columns), epochs_(epochs) {}
  // Wipes the line when the object goes out of scope, also when an exception ends the computation.
  // The 60 blanks cover the 58 characters that the line takes with four numbers of seven digits.
  ~BatchProgress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
  // The callbacks in entropy_of_columns refer to one object; a copy would count apart and wipe the
  // line a second time.
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  void epoch_started(int epoch) {
    // The callbacks may come from several threads. The lock is held while the line is drawn too,
    // so that two lines do not mix.
    std::lock_guard<std::mutex> lock(mutex_);
    // The epoch reported last, from whichever batch, so the number can also step back when another
    // batch begins later.
    epoch_ = epoch;
    show();
  }
  void batch_done(std::size_t columns) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counts columns and not batches, as batches may differ in size.
    done_ += columns;
    show();
  }

 private:
  // Call it with mutex_ held: it reads done_ and epoch_, which other threads may be changing. The
  // line starts with a carriage return and has no newline, so each one is drawn over the last.
  void show() const {
    if (!shown_) return;
    std::fprintf(stderr, "\rcolumns done: %zu of %zu; epoch %d of %d", done_, columns_, epoch_,
                 epochs_);
  }

  // Guards done_ and epoch_; the members that are const need no lock.
  std::mutex mutex_;
  const bool shown_;
  const std::size_t columns_;
  const int epochs_;
  std::size_t done_ = 0;
  int epoch_ = 0;
};

// Several columns side by side in the vector lanes, batch after batch on each of the threads,
// one batch engine per thread: result i is what compute_entropy gives series i alone.
std::vector<BatchEntropy> entropy_of_columns(const Reference& reference,
                                             const std::vector<std::vector<double>>& series,
                                             const EntropyOptions& o) {
  // Views, not copies: `series` must stay unchanged until the computation returns.
  const std::vector<std::span<const double>> all(series.begin(), series.end());
  // The largest count is the length of the run: for --epochs 4,1 the line reads "of 4".
  BatchProgress progress(all.size(), *std::max_element(o.epochs.begin(), o.epochs.end()));
  BatchThreads how;
  how.threads = o.threads > 0 ? o.threads : calculator_threads();
  // `progress` is declared before `how` and so outlives these callbacks. It is destroyed when this
  // function returns, which clears the progress line before run_entropy prints a result.
  how.epoch_started = [&](int epoch) { progress.epoch_started(epoch); };
  how.batch_done = [&](std::size_t columns) { progress.batch_done(columns); };
  return compute_entropy_on_threads(reference, all, o.method, o.epochs, how);
}

// The columns as computed, after --remove-mean or --normalise; a column that cannot be scaled
// (a constant one normalised) fails alone, as a column too large for the network does.
struct ScaledColumns {
  // As long as asked_index, entry for entry.
  std::vector<std::vector<double>> series;                    // the columns that can be computed
  std::vector<std::size_t> asked_index;                       // series[k] is asked[asked_index[k]]
  std::vector<std::pair<std::size_t, std::string>> failures;  // asked index, why
  std::string offset_warning;  // empty when no column's offset dominates
};

// Sorts the columns into those to compute and those that failed, each with its place in `asked`.
// For columns 2,5,1 with column 5 constant under --normalise, series holds two columns,
// asked_index is 0, 2 and failures has one entry for index 1. The columns are taken by value, so
// that unscaled ones can be moved on without a copy.
ScaledColumns scale_columns(std::vector<std::vector<double>> columns, const std::vector<int>& asked,
                            Scaling scaling) {
  ScaledColumns out;
  int offset_columns = 0;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (scaling == Scaling::None) {
      // Looked at only without scaling, since both scalings subtract the mean that the warning is
      // about.
      const SeriesSpread spread = series_spread(columns[k]);
      // The count goes up only for a column whose offset dominates, as && skips the right side
      // otherwise. The first such column has the old count 0 and gives the warning its text; later
      // ones are only counted.
      if (offset_dominates(spread) && offset_columns++ == 0) {
        out.offset_warning = "column " + std::to_string(asked[k]) + ": " + spread_text(spread);
      }
      out.series.push_back(std::move(columns[k]));
    } else {
      try {
        out.series.push_back(scaled_series(columns[k], scaling));
      } catch (const std::invalid_argument& error) {
        out.failures.emplace_back(k, std::string("cannot be scaled: ") + error.what());
        // Skips the push below; an index without its series would shift the results of all later
        // columns.
        continue;
      }
    }
    out.asked_index.push_back(k);
  }
  if (offset_columns > 0) {
    // Words the columns after the first: 3 of 8 columns give " (and 2 other columns of 8)", 2 of 8
    // give " (and 1 other column of 8)", and a single one adds nothing.
    const std::string others = offset_columns == 1
                                   ? ""
                                   : " (and " + std::to_string(offset_columns - 1) +
                                         " other column" + (offset_columns == 2 ? "" : "s") +
                                         " of " + std::to_string(columns.size()) + ")";
    out.offset_warning += others + ": " + kOffsetConsequence +
                          "; --normalise or --remove-mean reads the series' shape";
  }
  return out;
}

// Runs the whole command: reads and scales the columns, computes those that can be, puts the
// results back in the order asked, then prints them. Returns 1 if at least one column failed,
// otherwise 0; errors that concern the whole run are thrown.
int run_entropy(const EntropyOptions& o) {
  const char separator = user_decimal_separator();
  // Read before the reference data, so a wrong file or column is refused without loading that data
  // first.
  SeriesInput input = read_series_input(o.input, std::cerr);
  const std::vector<int>& asked = input.columns;
  // Only input.series is moved from; `asked` refers to input.columns, which stays intact and is
  // needed until the last line is printed.
  const ScaledColumns scaled = scale_columns(std::move(input.series), asked, o.scaling);
  if (!scaled.offset_warning.empty()) {
    std::cerr << "varkon: warning: \"" << o.input.file << "\": " << scaled.offset_warning << "\n";
  }

  const auto init = read_init_file(o.folder / kInitFileName);
  const Reference reference = load_reference(o.folder, init_line(init, 5));
  // One place per column asked, in that order, filled from both the computed and the failed
  // columns below.
  std::vector<BatchEntropy> results(asked.size());
  // When no column could be scaled there is nothing to compute, and scaled.series[0] would not
  // exist.
  if (!scaled.series.empty()) {
    const std::vector<BatchEntropy> computed =
        o.table() ? entropy_of_columns(reference, scaled.series, o)
                  : std::vector<BatchEntropy>{entropy_of_column(reference, scaled.series[0], o)};
    // computed[k] belongs to scaled.series[k], not to the k-th column asked. With columns 2,5,1
    // and the second one failed, computed[1] goes to results[2], the place of column 1.
    for (std::size_t k = 0; k < computed.size(); ++k) results[scaled.asked_index[k]] = computed[k];
  }
  for (const auto& [k, message] : scaled.failures) {
    // Fills error and message alike, as entropy_of_column does, so that the printing loop treats
    // both sorts of failure the same way.
    results[k].error = std::make_exception_ptr(std::invalid_argument(message));
    results[k].message = message;
  }
  int status = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const BatchEntropy& result = results[i];
    if (result.failed()) {
      std::cerr << "varkon: column " << asked[i] << " of \"" << o.input.file
                << "\": " << result.message << "\n";
      // The loop goes on after a failure: standard output still gets the other columns, and the
      // status tells a script that one is absent.
      status = 1;
      continue;
    }
    if (o.table()) std::cout << asked[i];
    for (const auto& value : result.values) {
      const std::string text = Engine::varkon_text(*value, separator);
      // As a table, column 2 with --epochs 4,1 is one line of its number and two values, parted by
      // tabs. For a single column asked by number there is no number in front, and each epoch
      // count's value has a line of its own.
      if (o.table()) {
        std::cout << '\t' << text;
      } else {
        std::cout << text << "\n";
      }
    }
    if (o.table()) std::cout << "\n";
  }
  return status;
}

// ==== varkon kernel =============================================================================

int run_kernel(const std::vector<std::string>& args) {
  // Optionals, so that an option not given can be told from any value and reported by name after
  // the loop.
  std::optional<KernelType> type;
  std::optional<int> radius;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option of this command takes a value, so arguments are read in pairs. The value is
    // asked for before the name is checked: an unknown option at the end of the line is reported
    // as lacking its value.
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--type") {
      type = kernel_type_from_name(v);
      if (!type)
        throw UsageError("--type must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not \"" + v + "\"");
    } else if (a == "--R") {
      // A wide limit for now, because the true one depends on the kernel type and --type may come
      // after --R. It is tested once both are known.
      radius = parse_int_option(a, v, 1, 1000000);
    } else {
      throw UsageError("unknown option " + a + did_you_mean(a, {"--type", "--R"}));
    }
  }
  if (!type) throw UsageError("kernel needs --type");
  if (!radius) throw UsageError("kernel needs --R");
  // Must follow the two tests above, since it reads both optionals.
  if (*radius > max_kernel_radius(*type)) {
    throw UsageError("--R must be from 1 to " + std::to_string(max_kernel_radius(*type)) + " for " +
                     kernel_type_name(*type));
  }
  const Kernel kernel = kernel_from_cache(executable_dir() / "Kernels", *type, *radius);
  for (const auto& line : kernel_lines(kernel)) std::cout << line << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    // -h counts as help only in this first place. Without arguments the same text is printed, but
    // the status is 2, so a script that lost its arguments sees a failure.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return args.empty() ? 2 : 0;
    }
    // A copy, not a reference: the erase below moves the next argument into this place.
    const std::string command = args[0];
    args.erase(args.begin());
    // Looked for before anything is parsed, so help is shown even beside wrong options, after an
    // unknown command name, or where --help stands in the place of an option's value.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
      std::cout << kUsage;
      return 0;
    }
    if (command == "entropy") return run_entropy(parse_entropy(args));
    if (command == "kernel") return run_kernel(args);
    if (command == "map") return map::run_map(args);
    // The name is given dashes so that it can be compared in the form of an option; the next line
    // takes the first pair of dashes out of the hint again, if there is one.
    std::string hint = did_you_mean("--" + command, {"--entropy", "--kernel", "--map"});
    if (const auto dashes = hint.find("--"); dashes != std::string::npos) hint.erase(dashes, 2);
    throw UsageError("unknown command \"" + command + "\"" + hint + " (try --help)");
  } catch (const std::exception& e) {
    // What a command throws as a std::exception ends here as one line and status 2. The failure of
    // a single column does not come this way when it is held in its BatchEntropy: run_entropy
    // reports it and returns 1.
    std::cerr << "varkon: " << e.what() << "\n";
    return 2;
  }
}
