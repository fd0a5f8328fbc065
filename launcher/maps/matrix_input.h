#pragma once
// The files a map is made of, each kind read by its one reader: the Launcher's text matrices
// (common/text_matrix.h), NumPy .npy arrays (common/npy_file.h) and pictures
// (platform/pictures/picture_file.h). `varkon map` reads them at any size; the Launcher's batch
// opens them into its store, within its 1000 x 1000.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/maps/matrix_file.h"

namespace varkon {

// What a file of a map holds: a text matrix, a NumPy array or a picture.
enum class MatrixKind { Text, Npy, Picture };

// The kind of a file by what it holds: a NumPy array by its name (.npy) or first bytes, a
// picture by its first bytes or a name Qt's readers take; anything else is text.
MatrixKind matrix_kind(const std::filesystem::path& path);

// A matrix read whole, whatever its kind.
struct MatrixValues {
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  std::vector<double> values;  // row after row
  // What to tell of the reading, one line each, without the file's name: how a text was laid
  // out, what the reading made of its cells, a colour picture converted, integers rounded.
  std::vector<std::string> told;
};

// Reads the file of any size into values: a text matrix as the Launcher reads it, a 2-D .npy
// array, a picture's grey levels (or luminance). Throws std::runtime_error naming the file when
// it is missing, a folder, or cannot be read or taken as a matrix.
MatrixValues read_matrix_values(const std::filesystem::path& path);

// Opens a file of the batch's list into the store: a ".txt" file as open_matrix_file opens it;
// a .npy array or a picture as matrix_from_values takes its values, refused by its size before
// its values are read when its header tells it. The picture's conversion is said in the
// result's layout, integers rounded in its message. Throws std::runtime_error naming the file
// when it cannot be read.
OpenResult open_matrix_input(MatrixStore& store, const std::filesystem::path& path,
                             const Preprocessing& preprocessing);

}  // namespace varkon
