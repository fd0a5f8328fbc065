#pragma once
// Matrix files and the matrix store Arr_2D: one matrix row per line, values separated by single
// blanks, at most 1000 x 1000.

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/grey_image.h"
#include "launcher/grid.h"

namespace varkon {

inline constexpr const char* kTooLargeMessage = "Exid number Arr_max_2D=1000";

struct MatrixStore {
  // Arr_2D[i][j], row i and column j from 1; cells beyond the file read 0.
  double& at(int i, int j) { return Arr_2D.at(i, j); }
  double at(int i, int j) const { return Arr_2D.at(i, j); }

  Grid<double> Arr_2D;
  int Row_count = 0;
  int Col_count = 0;
  double Val_min = 0.0;
  double Val_max = 0.0;
  double Val_mean = 0.0;
  std::vector<std::string> Matrix_lines;
  std::filesystem::path path;  // the file opened last; empty before the first
};

struct Preprocessing {
  bool remove_mean = false;      // "Removing the mean value"
  bool remove_constant = false;  // "Removing constant"
  std::string constant_text;     // read with ParseReal
};

enum class OpenOutcome {
  Opened,
  TooLarge,   // more than 1000 lines or values on line 1; the store is untouched
  TooShort,   // 5 lines or fewer: not a matrix; the store is untouched
  NoNumbers,  // no value is a number; the store is untouched
  NotFinite,  // a value is infinite or not a number (after the preprocessing); untouched
};

struct OpenResult {
  OpenOutcome outcome = OpenOutcome::Opened;
  std::string message;  // for the user: why it was not opened, or a warning when it was
};

// Values separated by blanks on line 1, plus one when text follows the last blank.
int count_matrix_columns(const std::string& first_line);

// Opens a matrix file into the store: reads every line, the values of each row through
// ParseReal (an empty field is a 0 of its own; a tab separates values as a blank does), the
// smallest, largest and mean value, then the preprocessing. Values that are no number count 0
// and an opened file's message then warns with their count and the first of them. Throws
// std::runtime_error naming the file when it cannot be read.
OpenResult open_matrix_file(MatrixStore& store, const std::filesystem::path& path,
                            const Preprocessing& preprocessing);

// A matrix given as values (row after row, `rows` x `columns`) into the store, as a matrix
// file with these values would be opened: the smallest, largest and mean value, then the
// preprocessing; `name` stands for the file in messages and is kept as the store's path.
// Refuses a matrix of 5 rows or fewer, one beyond 1000 x 1000, and values that are not finite.
OpenResult matrix_from_values(MatrixStore& store, const std::vector<double>& values, int rows,
                              int columns, const Preprocessing& preprocessing,
                              const std::string& name);

// The labels of the picture: 4 significant digits with 3 decimals; the mean 5 and 6.
std::string value_label(double value, char separator);
std::string mean_label(double value, char separator);

// The picture of the matrix: rows down, columns right, Val_min black and Val_max white.
RgbImage matrix_picture(const MatrixStore& store, int width, int height);

}  // namespace varkon
