/*
 * Parses and words what is subtracted from a matrix, and tells why and where one cannot be mapped.
 */
#include "map/preprocessing.h"

#include "common/parse_real.h"

namespace varkon {

Preprocessing preprocessing_of(bool remove_mean, bool remove_constant, const std::string& text) {
  // The text is parsed only when the constant is in use; otherwise 0.0 is stored, and the text is
  // kept as given.
  return {remove_mean, remove_constant, remove_constant ? ParseReal(text) : 0.0, text};
}

std::string preprocessing_text(bool remove_mean, bool remove_constant,
                               const std::string& constant_text) {
  if (remove_mean && remove_constant) return "the mean and " + constant_text + " subtracted";
  if (remove_mean) return "the mean subtracted";
  if (remove_constant) return constant_text + " subtracted";
  return "none";
}

ShapeRefusal shape_refusal(std::int64_t rows, std::int64_t cols, const std::string& name,
                           const std::string& beyond) {
  // Rows are checked first, so 5 rows without a column are told as too short, while 6 rows go on
  // to the next checks.
  if (rows <= 5) {
    return {ShapeFault::TooShort,
            name + " has " + std::to_string(rows) + " rows; a matrix needs at least 6"};
  }
  if (!beyond.empty()) return {ShapeFault::TooLarge, beyond};
  if (cols < 1) return {ShapeFault::NoColumns, name + " has no column"};
  return {};
}

std::string cell_place(const char* row_word, long row, long col) {
  return std::string(row_word) + " " + std::to_string(row) + ", column " + std::to_string(col);
}

}  // namespace varkon
