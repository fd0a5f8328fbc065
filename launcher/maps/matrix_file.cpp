#include "launcher/maps/matrix_file.h"

#include <cmath>
#include <memory>
#include <utility>

#include "common/number_format.h"
#include "map/run_plan.h"

namespace varkon {

std::string opening_note(const OpenResult& result) {
  if (result.layout.empty()) return result.message;
  if (result.message.empty()) return result.layout;
  return result.layout + "\n" + result.message;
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
// every value can be computed with, the picture's range; then `m` becomes the store. `what`
// names the matrix and `row` what its rows are called there ("line" in a file), `skipped` the
// lines above row 1 (a header's).
OpenResult finish_matrix(MatrixStore& m, MatrixStore& store, int rows, int columns,
                         const ValueScan& scan, const Preprocessing& preprocessing,
                         const std::string& what, const char* row, long skipped = 0) {
  m.Val_mean = matrix_mean(scan.sum, rows, columns);
  auto at = [&](long i, long j) -> double& { return m.at(int(i), int(j)); };
  if (std::string why =
          each_prepared_value(rows, columns, m.Val_mean, preprocessing, what, row, skipped, at,
                              [&](long i, long j, double v) { at(i, j) = v; });
      !why.empty()) {
    return {OpenOutcome::NotFinite, std::move(why)};
  }
  // The picture's range moves with the values.
  double val_min = scan.val_min;
  double val_max = scan.val_max;
  if (preprocessing.remove_mean) {
    val_min -= m.Val_mean;
    val_max -= m.Val_mean;
  }
  if (preprocessing.remove_constant) {
    val_min -= preprocessing.constant;
    val_max -= preprocessing.constant;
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
  // Built in place: GCC 12 at -O3 wrongly warns of overlapping copies in "\"" + text + "\"".
  std::string quoted = path.string();
  quoted.insert(quoted.begin(), '"');
  quoted += '"';
  const std::string file = "The matrix file " + quoted;
  // Read into a store of its own: a file that is refused leaves the open one as it was.
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  TextMatrixOptions options;
  options.max_rows = Arr_max_2D;
  options.max_columns = Arr_max_2D;
  options.extra_values_counted = true;  // a longer row's values stay in the store, beyond it
  options.keep_lines = true;
  TextMatrixReading reading = read_text_matrix(path, options, [&](long i, long j, double value) {
    m.at(int(i), int(j)) = value;
    scan.add(value);
  });
  const std::string told = reading.layout.empty() ? std::string() : file + ": " + reading.layout;
  switch (reading.outcome) {
    case TextMatrixOutcome::Read:
      break;
    case TextMatrixOutcome::TooShort:
      return {OpenOutcome::TooShort, reading.refusal, told};
    case TextMatrixOutcome::TooManyRows:
    case TextMatrixOutcome::TooManyColumns:
      return {OpenOutcome::TooLarge, std::string(kTooLargeMessage) + ": " + reading.refusal, told};
    case TextMatrixOutcome::NoColumns:
      return {OpenOutcome::NoColumns, reading.refusal, told};
    case TextMatrixOutcome::NoNumbers:
      return {OpenOutcome::NoNumbers, reading.refusal, told};
  }
  m.Matrix_lines = std::move(reading.lines);
  OpenResult finished = finish_matrix(m, store, int(reading.rows), int(reading.columns), scan,
                                      preprocessing, file, "line", reading.first_line - 1);
  finished.layout = told;
  if (finished.outcome != OpenOutcome::Opened) return finished;
  store.path = path;
  if (!reading.notes.empty()) finished.message = file + ": " + reading.notes;
  return finished;
}

std::string too_large_for_store(std::int64_t rows, std::int64_t columns, const std::string& name) {
  if (columns <= Arr_max_2D && rows <= Arr_max_2D) return {};
  return name + " is " + std::to_string(rows) + " x " + std::to_string(columns) + "; at most " +
         std::to_string(Arr_max_2D) + " x " + std::to_string(Arr_max_2D) +
         " fit (varkon map and Python's varkon.map2d take any size)";
}

OpenResult matrix_from_values(MatrixStore& store, const std::vector<double>& values,
                              std::int64_t rows, std::int64_t columns,
                              const Preprocessing& preprocessing, const std::string& name,
                              const std::filesystem::path& path) {
  const ShapeRefusal shape =
      shape_refusal(rows, columns, name, too_large_for_store(rows, columns, name));
  switch (shape.fault) {
    case ShapeFault::None:
      break;
    case ShapeFault::TooShort:
      return {OpenOutcome::TooShort, shape.text};
    case ShapeFault::TooLarge:
      return {OpenOutcome::TooLarge, shape.text};
    case ShapeFault::NoColumns:
      return {OpenOutcome::NoColumns, shape.text};
  }
  auto fresh = std::make_unique<MatrixStore>();
  MatrixStore& m = *fresh;
  ValueScan scan;
  auto value = [&](long i, long j) {
    return values[std::size_t(i - 1) * std::size_t(columns) + std::size_t(j - 1)];
  };
  if (std::string why = each_finite_value(rows, columns, name, value,
                                          [&](long i, long j, double v) {
                                            m.at(int(i), int(j)) = v;
                                            scan.add(v);
                                          });
      !why.empty()) {
    return {OpenOutcome::NotFinite, std::move(why)};
  }
  OpenResult result =
      finish_matrix(m, store, int(rows), int(columns), scan, preprocessing, name, "row");
  if (result.outcome == OpenOutcome::Opened) store.path = path;
  return result;
}

std::string matrix_checksum(const MatrixStore& store) {
  MatrixChecksum checksum(store.Row_count, store.Col_count);
  for (int i = 1; i <= store.Row_count; ++i) {
    for (int j = 1; j <= store.Col_count; ++j) checksum.add(store.at(i, j));
  }
  return checksum.hex();
}

std::string value_label(double value, char separator) {
  return format_fixed(value, 4, 3, separator);
}

std::string mean_label(double value, char separator) {
  return format_fixed(value, 5, 6, separator);
}

RgbImage matrix_picture(const MatrixStore& store, int width, int height) {
  const PictureSize size = picture_size(store.Row_count, store.Col_count, width, height);
  RgbImage image(size.width, size.height);
  for (int y = 0; y < size.height; ++y) {
    const int i = cell_under_pixel(y, size.height, store.Row_count);
    for (int x = 0; x < size.width; ++x) {
      const int j = cell_under_pixel(x, size.width, store.Col_count);
      const ScaleDifferences d = scale_differences(store.at(i, j), store.Val_min, store.Val_max);
      image.set_grey(x, y, grey_level(d.offset / d.width * 255));
    }
  }
  return image;
}

}  // namespace varkon
