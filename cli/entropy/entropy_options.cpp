/*
 * Turns the arguments after the command's name into one options value in a single pass from left
 * to right, throwing UsageError at the first it cannot take. Each option with a value takes the
 * argument after it, whatever that looks like, and giving it again replaces what it set before.
 * The missing FILE and the default folder are settled only after the last argument.
 */
#include "cli/entropy/entropy_options.h"

#include <algorithm>
#include <optional>

#include "common/cli_options.h"
#include "common/column_reading.h"
#include "common/default_method.h"
#include "common/delimited_text.h"
#include "common/init_file.h"
#include "common/processors.h"

namespace varkon::cli {

namespace {

// --column's value: all, or columns from 1, each named once. A column named twice is refused:
// it is far likelier a slip for another column than a wish for the same values twice.
void parse_columns(const std::string& option, const std::string& text, SeriesRequest& o) {
  if (text == "all") {
    o.all_columns = true;
    // An earlier list is dropped, so that the last --column decides.
    o.columns.clear();
    return;
  }
  std::vector<int> columns;
  try {
    columns = parse_int_list_option(option, text, 1, 1000000);
  } catch (const UsageError&) {
    // The list parser's error is replaced by one that also offers all, a word handled before that
    // parser runs.
    throw UsageError(option +
                     " needs a whole number from 1 to 1000000, a list of them such as 2,5,1, "
                     "or all, not \"" +
                     text + "\"");
  }
  // Equal numbers are sure to be neighbours only once sorted. A copy is sorted, so the list keeps
  // the order asked: 5,2,5 becomes 2,5,5 and is refused for 5, while 5,2 is stored as 5,2.
  std::vector<int> sorted = columns;
  std::sort(sorted.begin(), sorted.end());
  if (const auto twice = std::adjacent_find(sorted.begin(), sorted.end()); twice != sorted.end()) {
    throw UsageError(option + " names column " + std::to_string(*twice) + " twice");
  }
  o.all_columns = false;
  o.columns = std::move(columns);
}

// --delimiter's value; auto leaves it to the file.
std::optional<Delimiter> parse_delimiter(const std::string& option, const std::string& text) {
  // Returned before the lookup, because there an empty result means an unknown name and ends in
  // the error.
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

}  // namespace

EntropyOptions parse_entropy(const std::vector<std::string>& args) {
  EntropyOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i onto the value, and the loop's own increment then passes it. The reference a was
    // bound before the step, so it still names the option in messages.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--column") {
      parse_columns(a, value(), o.input);
    } else if (a == "--n") {
      o.input.n = parse_int_option(a, value(), kMinSeriesLength, kMaxSeriesLength);
    } else if (a == "--method") {
      o.method = parse_int_option(a, value(), kFirstMethod, kLastMethod);
    } else if (a == "--epochs") {
      o.epochs = parse_int_list_option(a, value(), 1, kMaxEpochs);
    } else if (a == "--remove-mean" || a == "--normalise") {
      // The z-score removes the mean too: both together are the z-score.
      if (a == "--normalise" || o.scaling == Scaling::None) {
        // --normalise gets here in either order, --remove-mean only while no scaling is set.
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
      throw UsageError(
          "unknown option " + a +
          did_you_mean(a, {"--column", "--n", "--method", "--epochs", "--remove-mean",
                           "--normalise", "--folder", "--threads", "--delimiter", "--header"}));
    } else if (o.input.file.empty()) {
      // An empty argument leaves the name empty and so counts as no FILE.
      o.input.file = a;
    } else {
      throw UsageError("more than one FILE given: " + a);
    }
  }
  if (o.input.file.empty()) throw UsageError("entropy needs a series FILE");
  if (o.folder.empty()) o.folder = executable_dir() / "Varkon";
  return o;
}

}  // namespace varkon::cli
