#include "launcher/matrix_file.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/text_lines.h"

namespace varkon {

int count_matrix_columns(const std::string& first_line) {
  const auto blanks = static_cast<int>(std::count(first_line.begin(), first_line.end(), ' '));
  const auto last = first_line.rfind(' ');
  const bool text_after =
      last == std::string::npos ? !first_line.empty() : last + 1 < first_line.size();
  return blanks + (text_after ? 1 : 0);
}

namespace {

// The smallest, the largest and the sum of the values as they are read, in reading order.
struct ValueScan {
  double val_max = -10000.0;
  double val_min = 10000.0;
  double sum = 0.0;
  void add(double value) {
    if (value > val_max) val_max = value;
    if (value < val_min) val_min = value;
    sum += value;
  }
};

// The rest of an opening once the values are in `m`: the mean over the matrix's own extent
// (rows x columns, also for a matrix that is not square), the preprocessing, the check that
// every value can be computed with, the picture's range; then `m` becomes the store.
OpenResult finish_matrix(MatrixStore& m, MatrixStore& store, int rows, int columns,
                         const ValueScan& scan, const Preprocessing& preprocessing,
                         const std::string& what) {
  double val_min = scan.val_min;
  double val_max = scan.val_max;
  m.Val_mean = scan.sum / (double(rows) * double(columns));
  auto subtract = [&](double amount) {
    for (int i = 1; i <= rows; ++i) {
      for (int j = 1; j <= columns; ++j) m.at(i, j) -= amount;
    }
    val_min -= amount;
    val_max -= amount;
  };
  if (preprocessing.remove_mean) subtract(m.Val_mean);
  if (preprocessing.remove_constant) subtract(ParseReal(preprocessing.constant_text));
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      if (!std::isfinite(m.at(i, j))) {
        return {OpenOutcome::NotFinite,
                what + ": the value of row " + std::to_string(i) + ", column " + std::to_string(j) +
                    " is too large to compute with" +
                    (preprocessing.remove_mean || preprocessing.remove_constant
                         ? " once the mean or the constant is removed"
                         : "")};
      }
    }
  }
  if (val_min == val_max) val_max += 0.001;
  m.Val_min = val_min;
  m.Val_max = val_max;
  m.Row_count = rows;
  m.Col_count = columns;
  std::swap(store, m);
  return {};
}

}  // namespace

OpenResult open_matrix_file(MatrixStore& store, const std::filesystem::path& path,
                            const Preprocessing& preprocessing) {
  std::vector<std::string> lines = read_lines(path);
  for (auto& line : lines) std::replace(line.begin(), line.end(), '\t', ' ');
  const int rows = static_cast<int>(lines.size());
  // A file of a few lines is no matrix: measuring it with the column count of the previous
  // file would give a wrong picture and a wrong run.
  if (rows <= 5) {
    return {OpenOutcome::TooShort, "The matrix file \"" + path.string() + "\" has " +
                                       std::to_string(rows) + " lines; a matrix needs at least 6"};
  }
  const int columns = count_matrix_columns(lines[0]);
  if (columns > Arr_max_2D || rows > Arr_max_2D) return {OpenOutcome::TooLarge, kTooLargeMessage};

  // Read into a store of its own: a file that is refused leaves the open one as it was.
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  long values = 0;
  long unreadable = 0;
  std::string first_unreadable;
  for (int i = 1; i <= rows; ++i) {
    const std::string& line = lines[std::size_t(i - 1)];
    std::size_t start = 0;
    // Every field between single blanks is a value, an empty one 0; values beyond the 1000
    // columns of a row are left out.
    for (int j = 1; j <= Arr_max_2D; ++j) {
      const std::size_t blank = line.find(' ', start);
      const std::size_t end = blank == std::string::npos ? line.size() : blank;
      const std::string_view field = std::string_view(line).substr(start, end - start);
      const std::optional<double> read = ParseRealChecked(field);
      if (!field.empty()) {
        ++values;
        if (!read && unreadable++ == 0) {
          first_unreadable = "row " + std::to_string(i) + ", column " + std::to_string(j) + ": \"" +
                             std::string(field.substr(0, 40)) + "\"";
        }
      }
      const double value = read.value_or(0.0);
      m.at(i, j) = value;
      scan.add(value);
      if (blank == std::string::npos) break;
      start = blank + 1;
    }
  }
  if (values > 0 && unreadable == values) {
    return {OpenOutcome::NoNumbers,
            "No value of the matrix file \"" + path.string() + "\" is a number"};
  }
  m.Matrix_lines = std::move(lines);
  OpenResult finished = finish_matrix(m, store, rows, columns, scan, preprocessing,
                                      "The matrix file \"" + path.string() + "\"");
  if (finished.outcome != OpenOutcome::Opened) return finished;
  store.path = path;
  OpenResult result;
  if (unreadable > 0) {
    result.message = "The matrix file \"" + path.string() + "\": " + std::to_string(unreadable) +
                     " of its " + std::to_string(values) +
                     " values are no numbers and count as 0; the first is at " + first_unreadable;
  }
  return result;
}

OpenResult matrix_from_values(MatrixStore& store, const std::vector<double>& values, int rows,
                              int columns, const Preprocessing& preprocessing,
                              const std::string& name) {
  if (rows <= 5) {
    return {OpenOutcome::TooShort, "The matrix " + name + " has " + std::to_string(rows) +
                                       " rows; a matrix needs at least 6"};
  }
  if (columns > Arr_max_2D || rows > Arr_max_2D) return {OpenOutcome::TooLarge, kTooLargeMessage};
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= columns; ++j) {
      const double value = values[std::size_t(i - 1) * std::size_t(columns) + std::size_t(j - 1)];
      if (!std::isfinite(value)) {
        return {OpenOutcome::NotFinite, "The matrix " + name + ": the value of row " +
                                            std::to_string(i) + ", column " + std::to_string(j) +
                                            " is not finite"};
      }
      m.at(i, j) = value;
      scan.add(value);
    }
  }
  OpenResult result =
      finish_matrix(m, store, rows, columns, scan, preprocessing, "The matrix " + name);
  if (result.outcome == OpenOutcome::Opened) store.path = name;
  return result;
}

std::string value_label(double value, char separator) {
  return format_fixed(value, 4, 3, separator);
}

std::string mean_label(double value, char separator) {
  return format_fixed(value, 5, 6, separator);
}

RgbImage matrix_picture(const MatrixStore& store, int width, int height) {
  RgbImage image(width, height);
  const double range = store.Val_max - store.Val_min;
  for (int y = 0; y < height; ++y) {
    int i = static_cast<int>(std::nearbyint(double(y) / height * store.Row_count));
    if (i < 1) i = 1;
    for (int x = 0; x < width; ++x) {
      int j = static_cast<int>(std::nearbyint(double(x) / width * store.Col_count));
      if (j < 1) j = 1;
      image.set_grey(x, y, grey_level((store.at(i, j) - store.Val_min) / range * 255));
    }
  }
  return image;
}

}  // namespace varkon
