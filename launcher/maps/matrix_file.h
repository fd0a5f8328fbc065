#pragma once
// Matrix files and the matrix store Arr_2D: one matrix row per line, values separated by single
// blanks (or tabs, commas or semicolons), at most 1000 x 1000.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text_matrix.h"
#include "launcher/maps/grey_image.h"
#include "launcher/maps/grid.h"
#include "map/preprocessing.h"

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

enum class OpenOutcome {
  Opened,
  TooLarge,   // more than 1000 lines or values on line 1; the store is untouched
  TooShort,   // 5 lines or fewer: not a matrix; the store is untouched
  NoColumns,  // line 1 holds no value, so the matrix would have no column; untouched
  NoNumbers,  // no value is a number; the store is untouched
  NotFinite,  // a value is infinite or not a number (after the preprocessing); untouched
};

struct OpenResult {
  OpenOutcome outcome = OpenOutcome::Opened;
  // For the user: why it was not opened, naming the file and the place; or, when it was, what
  // the reading made of text that is not plainly one value per cell (empty for a clean file).
  std::string message;
  // For the user, naming the file: how its text was read where that is not values separated by
  // blanks (commas or semicolons found, a header line or closing empty lines left out); empty
  // for a file read as matrix files always were.
  std::string layout{};
};

// All an opened file has to tell, in one text: the layout, then the message; empty when none.
std::string opening_note(const OpenResult& result);

// Opens a matrix file into the store, read as read_text_matrix reads it within 1000 x 1000 (a
// longer row's values beyond the matrix kept in the store beside it): the smallest, largest and
// mean value of every value read, then the preprocessing. How the text was read is the layout;
// what the reading made of text that is not plainly one number per cell is told in an opened
// file's message, once for the file. Throws std::runtime_error naming the file when it cannot
// be read.
OpenResult open_matrix_file(MatrixStore& store, const std::filesystem::path& path,
                            const Preprocessing& preprocessing);

// A matrix given as values (row after row, `rows` x `columns`) into the store, as a matrix
// file with these values would be opened: the smallest, largest and mean value, then the
// preprocessing; `name` is what messages call the matrix ("matrix", "The picture \"a.png\""),
// `path` is kept as the store's path (the outputs are named after it). Refuses a matrix of 5
// rows or fewer, one without columns, one beyond 1000 x 1000 (whatever its size: a shape of
// billions is not taken for a negative number; the refusal names the programs that take any
// size), and values that are not finite.
// REQUIRES: values.size() == rows * columns.
OpenResult matrix_from_values(MatrixStore& store, const std::vector<double>& values,
                              std::int64_t rows, std::int64_t columns,
                              const Preprocessing& preprocessing, const std::string& name,
                              const std::filesystem::path& path);

// Why a matrix of `rows` x `columns` does not fit the store, naming it as `name`; empty when it
// fits. Said before a file of that size is read in whole.
std::string too_large_for_store(std::int64_t rows, std::int64_t columns, const std::string& name);

// A checksum of the values the series are cut from (rows, columns and every value's bits), as
// a run's plan records it.
std::string matrix_checksum(const MatrixStore& store);

// The labels of the picture: 4 significant digits with 3 decimals; the mean 5 and 6.
std::string value_label(double value, char separator);
std::string mean_label(double value, char separator);

// The picture of the matrix in a box of `width` x `height`, its size picture_size's: rows
// down, columns right, Val_min black and Val_max white (the extremes of the doubles included).
RgbImage matrix_picture(const MatrixStore& store, int width, int height);

}  // namespace varkon
