#include "launcher/maps/matrix_input.h"

#include <cerrno>
#include <stdexcept>

#include "common/file_opening.h"
#include "common/npy_file.h"
#include "common/series_input.h"
#include "common/text_matrix.h"
#include "platform/pictures/picture_file.h"

namespace varkon {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

// What messages call a file of the batch that is no text matrix.
std::string name_of(MatrixKind kind, const fs::path& path) {
  return (kind == MatrixKind::Npy ? "The NumPy file " : "The picture ") + quoted(path);
}

}  // namespace

namespace {

// Refuses a file that cannot be opened, saying why: missing, a folder, a loop of links.
void refuse_unopened(const fs::path& path) {
  const int error = open_error(path);
  if (error == 0) return;
  std::error_code ec;
  if (error == ENOENT && !fs::is_symlink(fs::symlink_status(path, ec))) {
    throw std::runtime_error(quoted(path) + " does not exist");
  }
  if (error == EISDIR) throw std::runtime_error(quoted(path) + " is a folder, not a file");
  throw std::runtime_error("Cannot open file " + quoted(path) + ": " + open_failure(path, error));
}

}  // namespace

MatrixKind matrix_kind(const fs::path& path) {
  if (is_npy_file(path.string())) return MatrixKind::Npy;
  if (platform::looks_like_picture(path)) return MatrixKind::Picture;
  return MatrixKind::Text;
}

namespace {

// The file's values, read as a file of `kind`.
MatrixValues read_as(const fs::path& path, MatrixKind kind) {
  MatrixValues m;
  switch (kind) {
    case MatrixKind::Npy: {
      NpyArray array = read_npy_matrix(path);
      if (std::string rounded = npy_rounded_text(array); !rounded.empty()) {
        m.told.push_back(std::move(rounded));
      }
      m.rows = array.rows();
      m.cols = array.columns();
      m.values = std::move(array.values);
      return m;
    }
    case MatrixKind::Picture: {
      platform::PictureMatrix picture = platform::read_picture(path);
      m.rows = picture.rows;
      m.cols = picture.cols;
      m.values = std::move(picture.values);
      if (!picture.note.empty()) m.told.push_back(std::move(picture.note));
      return m;
    }
    case MatrixKind::Text:
      break;
  }
  const TextMatrixReading reading = read_text_matrix(
      path, {},
      [&](long i, long j, double value) {
        // A longer row's values beyond the first row's columns are no part of the matrix.
        if (j <= m.cols)
          m.values[std::size_t(i - 1) * std::size_t(m.cols) + std::size_t(j - 1)] = value;
      },
      [&](long rows, long cols) {
        m.rows = rows;
        m.cols = cols;
        m.values.assign(std::size_t(rows) * std::size_t(cols), 0.0);
      });
  if (reading.outcome != TextMatrixOutcome::Read) throw std::runtime_error(reading.refusal);
  if (!reading.layout.empty()) m.told.push_back(reading.layout);
  if (!reading.notes.empty()) m.told.push_back(reading.notes);
  return m;
}

}  // namespace

MatrixValues read_matrix_values(const fs::path& path) {
  refuse_unopened(path);
  return read_as(path, matrix_kind(path));
}

OpenResult open_matrix_input(MatrixStore& store, const fs::path& path,
                             const Preprocessing& preprocessing) {
  refuse_unopened(path);
  // The list takes ".txt" files as text whatever they hold, as it always has.
  if (path.extension() == ".txt") return open_matrix_file(store, path, preprocessing);
  const MatrixKind kind = is_npy_file(path.string()) ? MatrixKind::Npy : MatrixKind::Picture;
  const std::string name = name_of(kind, path);
  // A photo of many megapixels is refused by its header, not after its pixels fill memory.
  if (kind == MatrixKind::Picture) {
    if (const auto size = platform::picture_size(path)) {
      if (std::string why = too_large_for_store(size->rows, size->cols, name); !why.empty()) {
        return {OpenOutcome::TooLarge, std::move(why)};
      }
    }
  } else {
    const NpyArray shape = read_npy_matrix(path, 0);
    if (std::string why = too_large_for_store(shape.rows(), shape.columns(), name); !why.empty()) {
      return {OpenOutcome::TooLarge, std::move(why)};
    }
  }
  const MatrixValues m = read_as(path, kind);
  OpenResult result =
      matrix_from_values(store, m.values, m.rows, m.cols, preprocessing, name, path);
  if (result.outcome != OpenOutcome::Opened) return result;
  // A picture's conversion says how the file was read; an integer rounded is a warning.
  for (const std::string& told : m.told) {
    std::string& into = kind == MatrixKind::Picture ? result.layout : result.message;
    into += (into.empty() ? name + ": " : "; ") + told;
  }
  return result;
}

}  // namespace varkon
