// varkon: the calculator's engine and the Launcher's kernels on the command line.
//   varkon entropy FILE [--column C] [--n N] [--method M] [--epochs E[,E...]]
//                       [--folder DIR] [--threads T]
//   varkon kernel --type T --R n

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "calculator/engine.h"
#include "calculator/entropy.h"
#include "calculator/reference_data.h"
#include "common/cli_options.h"
#include "common/column_reading.h"
#include "common/decimal_separator.h"
#include "common/init_file.h"
#include "common/text_lines.h"
#include "launcher/kernel.h"

namespace {

using namespace varkon;

constexpr const char* kUsage =
    R"(Usage: varkon entropy FILE [--column C] [--n N] [--method M] [--epochs E[,E...]]
                      [--folder DIR] [--threads T]
       varkon kernel --type CIR_R|SQCi_R|SQRo_R|SQCo_R --R n
       varkon --help

varkon entropy prints the Varkon entropy of one column of the series file FILE (tab-separated
columns, one value per line), e.g. 0.5463.

Options:
  --column C      column of FILE to read, from 1 to its number of columns (default 1)
  --n N           series length, from 5 to 19625 and at most the number of lines of FILE
                  (default: every line, at most 19625)
  --method M      reservoir filling method 1..6 (default 5)
  --epochs E      training epochs (default 100); a list such as 4,1 prints one value per count,
                  in the order given, all from one training run
  --folder DIR    calculator folder holding Init.txt, MNIST_10/ and T_pattern/ (default: the
                  Varkon folder beside this program)
  --threads T     threads for training, 1..10 (default: the number of processors); the value
                  does not depend on it
  --help          this text

varkon kernel prints the kernel the Launcher cuts series with: "Int_count=" and the number of
cells, then one line per cell in series order, its column offset and row offset.
  --type T        CIR_R (circle), SQCi_R (square, circular order), SQRo_R (square, row order)
                  or SQCo_R (square, column order)
  --R n           the radius, from 1 (at most 178 for CIR_R, 157 for the squares)
A kernel once built is kept in the Kernels folder beside this program.

A value out of its range is refused, never changed.

Exit status: 0 on success; 2 for a bad option, file or dataset, with a one-line error, and
without a command.
)";

struct EntropyOptions {
  std::string file;
  int column = 1;
  std::optional<int> n;  // default: every line of FILE, at most 19625
  int method = 5;
  std::vector<int> epochs{100};
  std::filesystem::path folder;
  int threads = 0;
};

EntropyOptions parse_entropy(const std::vector<std::string>& args) {
  EntropyOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--column") {
      o.column = parse_int_option(a, value(), 1, 1000000);
    } else if (a == "--n") {
      o.n = parse_int_option(a, value(), kMinSeriesLength, kMaxSeriesLength);
    } else if (a == "--method") {
      o.method = parse_int_option(a, value(), 1, 6);
    } else if (a == "--epochs") {
      o.epochs = parse_int_list_option(a, value(), 1, 1000000);
    } else if (a == "--folder") {
      o.folder = value();
    } else if (a == "--threads") {
      o.threads = parse_int_option(a, value(), 1, 10);
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      throw UsageError("more than one FILE given: " + a);
    }
  }
  if (o.file.empty()) throw UsageError("entropy needs a series FILE");
  if (o.folder.empty()) o.folder = executable_dir() / "Varkon";
  return o;
}

int run_entropy(const EntropyOptions& o) {
  const char separator = user_decimal_separator();
  const auto head = read_lines_head(o.file, kMaxSeriesLength);  // no more is ever used
  const auto& lines = head.lines;
  if (lines.size() < 5) {
    throw std::runtime_error("\"" + o.file + "\" has " + std::to_string(lines.size()) +
                             " lines; a series needs at least 5");
  }
  const int columns = count_columns(lines[0]);
  // A column or a length beyond the file is refused: a value quietly read from another column
  // or a shorter series would look like the one asked for.
  if (o.column > std::max(columns, 1)) {
    throw UsageError("--column " + std::to_string(o.column) + " is beyond the " +
                     std::to_string(columns) + " column" + (columns == 1 ? "" : "s") + " of \"" +
                     o.file + "\"");
  }
  const int column = o.column;
  if (o.n && *o.n > int(lines.size())) {
    throw UsageError("--n " + std::to_string(*o.n) + " is more than the " +
                     std::to_string(lines.size()) + " lines of \"" + o.file + "\"");
  }

  std::vector<double> series(kMaxSeriesLength + 1);
  const int n = o.n.value_or(std::min(kMaxSeriesLength, static_cast<int>(lines.size())));
  const ColumnReading reading = fill_series(lines, column, n, series, separator, columns);
  if (reading.unreadable == reading.values) {
    throw std::runtime_error("no value of column " + std::to_string(column) + " of \"" + o.file +
                             "\" is a number");
  }
  if (const std::string warning = column_warning(reading, column, columns); !warning.empty()) {
    std::cerr << "varkon: warning: \"" << o.file << "\": " << warning << "\n";
  }

  const auto init = read_init_file(o.folder / kInitFileName);
  Engine engine(load_reference(o.folder, init_line(init, 5)), o.threads);
  const bool show_progress = isatty(STDERR_FILENO) != 0;
  EntropyHooks hooks;
  hooks.training.epoch_started = [&](int epoch) {
    if (show_progress) std::fprintf(stderr, "\repoch %d of %d", epoch, engine.state().Epochs);
  };
  const auto values = compute_entropy(engine, std::span(series).subspan(1, std::size_t(n)),
                                      o.method, o.epochs, hooks);
  if (show_progress) std::fprintf(stderr, "\r%*s\r", 40, "");
  for (const auto& value : values) std::cout << Engine::varkon_text(*value, separator) << "\n";
  return 0;
}

int run_kernel(const std::vector<std::string>& args) {
  std::optional<KernelType> type;
  std::optional<int> radius;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    const std::string& v = args[++i];
    if (a == "--type") {
      type = kernel_type_from_name(v);
      if (!type)
        throw UsageError("--type must be CIR_R, SQCi_R, SQRo_R or SQCo_R, not \"" + v + "\"");
    } else if (a == "--R") {
      radius = parse_int_option(a, v, 1, 1000000);
    } else {
      throw UsageError("unknown option " + a);
    }
  }
  if (!type) throw UsageError("kernel needs --type");
  if (!radius) throw UsageError("kernel needs --R");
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
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::cout << kUsage;
      return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
      std::cout << kUsage;
      return 0;
    }
    if (command == "entropy") return run_entropy(parse_entropy(args));
    if (command == "kernel") return run_kernel(args);
    throw UsageError("unknown command \"" + command + "\" (try --help)");
  } catch (const std::exception& e) {
    std::cerr << "varkon: " << e.what() << "\n";
    return 2;
  }
}
