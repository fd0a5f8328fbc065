/*
 * Loads the digit tables and the pixel order the network trains on, and refuses any input that
 * doesn't fit instead of guessing. load_mnist checks the headers and sizes of all four IDX files,
 * copies images and labels into tables that count records from 1, and only then points the
 * caller's views at them. load_t_pattern parses a text of row and column pairs through TokenReader
 * into a local copy and stores it once every check has passed. In both, a failure throws before
 * the caller's Datasets is touched.
 */
#include "calculator/engine/datasets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/text_lines.h"

namespace varkon {

namespace {

// Four big-endian 32-bit fields precede the pixels (magic, count, rows, columns), but only the
// first two precede the labels.
constexpr std::size_t kImageHeader = 16;
constexpr std::size_t kLabelHeader = 8;

// The bytes [offset, offset + count) of a file, read with one positioned read. Only regular
// files: a pipe or a device (a link to /dev/zero) would never deliver an MNIST file.
std::vector<std::uint8_t> read_block(const std::string& path, std::size_t offset,
                                     std::size_t count) {
  struct stat info {};
  // A failing stat is not reported here: the open below then fails as well and gives the reason.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    throw std::runtime_error("MNIST file \"" + path + "\" is not a regular file");
  }
  // O_NONBLOCK makes no difference to a regular file, but keeps the open from waiting for a writer
  // should the path have become a pipe since the stat.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error("Cannot open MNIST file \"" + path + "\": " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes(count);
  std::size_t done = 0;
  // pread may deliver fewer bytes than asked, so each pass asks for the remainder at offset +
  // done.
  while (done < count) {
    const ssize_t got =
        ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      if (got == 0) {
        throw std::runtime_error("MNIST file \"" + path + "\" is too short: it needs " +
                                 std::to_string(offset + count) + " bytes and ends at " +
                                 std::to_string(offset + done));
      }
      throw std::runtime_error("Cannot read MNIST file \"" + path + "\": " + std::strerror(error));
    }
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return bytes;
}

std::uint32_t big_endian(const std::uint8_t* p) {
  // Each byte is widened before its shift, since a top byte of 128 or more would overflow a signed
  // int. The bytes 0, 0, 8, 3 give 0x803.
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The IDX header: the magic number of unsigned bytes in 3 dimensions (images) or 1 (labels),
// the count of records and, for images, 28 rows and 28 columns. A file shifted by a byte or of
// another kind fails here rather than giving values without a word.
void check_idx_header(const std::string& path, bool images, int count) {
  const auto header = read_block(path, 0, images ? kImageHeader : kLabelHeader);
  const std::uint32_t magic = images ? 0x803 : 0x801;
  // Always throws, so each test below can rely on the ones before it having passed.
  auto refuse = [&](const std::string& what) {
    throw std::runtime_error("MNIST file \"" + path + "\" is not " +
                             (images ? "an IDX image file" : "an IDX label file") + " of " +
                             std::to_string(count) + " records: " + what);
  };
  if (big_endian(&header[0]) != magic) refuse("its magic number is wrong");
  if (big_endian(&header[4]) != std::uint32_t(count)) {
    refuse("it says " + std::to_string(big_endian(&header[4])) + " records");
  }
  // `images` must be tested first: a label header is 8 bytes long and has no bytes 8 to 15 to look
  // at.
  if (images && (big_endian(&header[8]) != 28 || big_endian(&header[12]) != 28)) {
    refuse("its images are not 28 x 28");
  }
  // Records are found by their place after the header: a byte too many or too few anywhere would
  // shift every record after it, so the size must be exactly the header and the records.
  const std::size_t header_bytes = images ? kImageHeader : kLabelHeader;
  const std::size_t record_bytes = images ? std::size_t(kPixels) : 1;
  // For the training files this gives 16 + 60000 x 784 = 47040016 bytes of images and 8 + 60000 =
  // 60008 bytes of labels.
  const std::size_t expected = header_bytes + std::size_t(count) * record_bytes;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    throw std::runtime_error("Cannot read MNIST file \"" + path + "\": " + std::strerror(error));
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size != expected) {
    throw std::runtime_error("MNIST file \"" + path + "\" is too " +
                             (size < expected ? "short" : "long") + ": it holds " +
                             std::to_string(size) + " bytes, not " + std::to_string(header_bytes) +
                             " + " + std::to_string(count) + " x " + std::to_string(record_bytes) +
                             " = " + std::to_string(expected));
  }
}

// Fills records 1..count of a table that clear_images has prepared: only bytes 1..784 of a record
// are written, so its leading 1 must already be there. A null status silences the progress calls.
void read_images(std::vector<std::uint8_t>& table, int count, const std::string& path,
                 const LoadProgress& progress, const char* status) {
  // A thousand images per positioned read: quick, without a second copy of the whole file.
  constexpr int kChunk = 1000;
  for (int first = 1; first <= count; first += kChunk) {
    // The last block may be shorter: with 2500 images the third starts at 2001 and takes 500.
    const int n = std::min(kChunk, count - first + 1);
    const auto raw =
        read_block(path, kImageHeader + std::size_t(first - 1) * kPixels, std::size_t(n) * kPixels);
    for (int t = first; t < first + n; ++t) {
      const std::uint8_t* src = &raw[std::size_t(t - first) * kPixels];
      std::uint8_t* rec = &table[std::size_t(t) * kImageBytes];
      // The file holds rows one after another; the table keeps the image column by column.
      for (int r = 1; r <= 28; ++r) {
        // Pixel (1, 2) moves from src[1] to rec[29], pixel (2, 1) from src[28] to rec[2], and the
        // last one, (28, 28), from src[783] to rec[784].
        for (int c = 1; c <= 28; ++c) rec[(c - 1) * 28 + r] = src[(r - 1) * 28 + (c - 1)];
      }
      if (status != nullptr && t % 1000 == 0 && progress) {
        // Rounded to a whole percent: image 1000 of 60000 is 1.67 and shows as 2.
        progress(status, static_cast<int>(std::nearbyint(t / double(count) * 100.0)));
      }
    }
  }
}

// The result counts from 0, as the file does: the label of image t is at t - 1, and callers shift
// it into their tables.
std::vector<std::uint8_t> read_labels(int count, const std::string& path) {
  auto labels = read_block(path, kLabelHeader, std::size_t(count));
  for (int t = 1; t <= count; ++t) {
    // load_mnist uses a training label as an index into a row of kClasses targets, so a larger one
    // would write outside the row.
    if (labels[std::size_t(t - 1)] > 9) {
      throw std::runtime_error("MNIST file \"" + path + "\": label " +
                               std::to_string(labels[std::size_t(t - 1)]) + " of image " +
                               std::to_string(t) + " is above 9");
    }
  }
  return labels;
}

void clear_images(std::vector<std::uint8_t>& table) {
  std::fill(table.begin(), table.end(), std::uint8_t{0});
  // Byte 0 of every record is a constant 1 beside the pixels; record 0, which no image fills, gets
  // it too.
  for (std::size_t at = 0; at < table.size(); at += kImageBytes) table[at] = 1;
}

// Reads whitespace-separated decimal integers the way the T-pattern is written: blanks, tabs
// and line ends before a number are skipped; past the end a number reads as 0.
class TokenReader {
 public:
  TokenReader(const std::string& text, const std::string& file) : text_(text), file_(file) {}

  // Moves past the blanks it skips, counting their lines. Callers need it to tell the end of the
  // text from a written 0, as read_int returns 0 for both.
  bool at_end() {
    skip_space();
    return pos_ >= text_.size();
  }

  int read_int() {
    skip_space();
    if (pos_ >= text_.size()) return 0;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
    const std::string token = text_.substr(start, pos_ - start);
    std::size_t i = token[0] == '-' || token[0] == '+' ? 1 : 0;
    // At most nine digits, so the largest value, 999999999, fits an int and stoi can't overflow. A
    // sign alone is refused too.
    bool ok = i < token.size() && token.size() - i <= 9;
    for (; ok && i < token.size(); ++i) ok = token[i] >= '0' && token[i] <= '9';
    if (!ok) {
      throw std::runtime_error("T-pattern file \"" + file_ + "\", line " + std::to_string(line_) +
                               ": \"" + token + "\" is not a decimal integer");
    }
    return std::stoi(token);
  }

  // Skips the rest of the current line.
  void next_line() {
    while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) {
      // A CR LF pair is one line end, so both characters are passed and the line is counted once.
      if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
      ++pos_;
      ++line_;
    }
  }

  int line() const { return line_; }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) {
      // In a CR LF pair only the LF counts; a CR counts when no LF follows it. This matches
      // next_line, so both keep the same line number.
      if (text_[pos_] == '\n' ||
          (text_[pos_] == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
        ++line_;
      }
      ++pos_;
    }
  }

  // Both are references: the text and the file name must outlive the reader.
  const std::string& text_;
  const std::string& file_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

namespace {

// The tables read from the IDX files, owned by every Datasets that views them.
struct MnistTables {
  // Every table has one entry more than its records, because records are numbered from 1 and entry
  // 0 stands unused before them.
  std::vector<std::uint8_t> train_images = std::vector<std::uint8_t>(kTrainRecordBytes);
  std::vector<std::uint8_t> test_images = std::vector<std::uint8_t>(kTestRecordBytes);
  std::vector<std::uint8_t> train_labels = std::vector<std::uint8_t>(kTrainImages + 1);
  std::vector<std::uint8_t> test_labels = std::vector<std::uint8_t>(kTestImages + 1);
  std::vector<std::array<double, kClasses>> train_targets =
      std::vector<std::array<double, kClasses>>(kTrainImages + 1);
};

}  // namespace

void load_mnist(Datasets& data, const std::string& mnist_dir, const LoadProgress& progress) {
  auto tables = std::make_shared<MnistTables>();
  clear_images(tables->train_images);
  clear_images(tables->test_images);

  // All four files are checked before any pixels are read, so a wrong test file is reported at
  // once and not after the training data has loaded.
  check_idx_header(mnist_dir + kTrainImagesFile, true, kTrainImages);
  check_idx_header(mnist_dir + kTrainLabelsFile, false, kTrainImages);
  check_idx_header(mnist_dir + kTestImagesFile, true, kTestImages);
  check_idx_header(mnist_dir + kTestLabelsFile, false, kTestImages);
  read_images(tables->train_images, kTrainImages, mnist_dir + kTrainImagesFile, progress,
              "Training Data");

  const auto train_labels = read_labels(kTrainImages, mnist_dir + kTrainLabelsFile);
  for (int t = 1; t <= kTrainImages; ++t) {
    const std::uint8_t label = train_labels[std::size_t(t - 1)];
    // The row starts as zeros, so this makes a target with a single 1: label 3 sets element 3 and
    // leaves the others at 0.
    tables->train_targets[std::size_t(t)][label] = 1.0;
    tables->train_labels[std::size_t(t)] = label;
    if (t % 1000 == 0 && progress) {
      progress("Training Label",
               static_cast<int>(std::nearbyint(t / double(kTrainImages) * 100.0)));
    }
  }

  // Reported once, before the reading: the call below gets a null status and reports nothing
  // itself.
  if (progress) progress("Test Data", 100);
  read_images(tables->test_images, kTestImages, mnist_dir + kTestImagesFile, progress, nullptr);

  if (progress) progress("Test Label", 100);
  const auto test_labels = read_labels(kTestImages, mnist_dir + kTestLabelsFile);
  for (int t = 1; t <= kTestImages; ++t)
    tables->test_labels[std::size_t(t)] = test_labels[std::size_t(t - 1)];

  // The views point into the vectors' own memory, which stays put as long as the vectors aren't
  // resized. They must be set before `tables` is moved from, as it is null afterwards.
  data.Train_images = tables->train_images;
  data.Test_images = tables->test_images;
  data.Train_labels = tables->train_labels;
  data.Test_labels = tables->test_labels;
  data.Train_targets = tables->train_targets;
  // From here the storage keeps the new tables alive; the earlier storage is freed if no other
  // copy of Datasets shares it.
  data.storage = std::move(tables);
}

bool load_t_pattern(Datasets& data, const std::filesystem::path& path) {
  // With an error code, a path that can't be examined counts as absent and returns false instead
  // of throwing.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return false;
  const std::string file = path.string();
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw std::runtime_error("T-pattern file \"" + file + "\" is not a regular file");
  }
  const std::string text = read_file_bytes(path);
  TokenReader reader(text, file);
  const int count = reader.read_int();
  if (count > kPixels) {
    throw std::runtime_error("T-pattern file \"" + file + "\" lists " + std::to_string(count) +
                             " pairs; at most 784 fit");
  }
  reader.next_line();
  // Starts from the present pairs, so entries above `count` keep their values, and a throw further
  // down leaves `data` as it was.
  std::array<PixelPair, kPixels + 1> pairs = data.T_pattern_pairs;
  for (int q = 1; q <= count; ++q) {
    if (reader.at_end()) {
      throw std::runtime_error("T-pattern file \"" + file + "\" ends after " +
                               std::to_string(q - 1) + " of its " + std::to_string(count) +
                               " pairs");
    }
    const int row = reader.read_int();
    const int column = reader.read_int();
    // This also catches a pair cut off at the end of the text, whose missing column reads as 0.
    if (row < 1 || row > 28 || column < 1 || column > 28) {
      throw std::runtime_error("T-pattern file \"" + file + "\", line " +
                               std::to_string(reader.line()) + ": pixel (" + std::to_string(row) +
                               ", " + std::to_string(column) +
                               ") lies outside rows and columns 1..28");
    }
    pairs[std::size_t(q)] = {row, column};
    // Whatever follows the two numbers on their line is ignored.
    reader.next_line();
  }
  // A complete pattern must name every pixel once; one that names a pixel twice would feed the
  // network the same pixel twice and leave another out.
  if (count == kPixels) {
    // Holds the number q of the pair that first named each pixel, with 0 for not yet named, which
    // works because q starts at 1. As 784 pairs within range fill 784 places, finding no repeat
    // proves that none is left out.
    std::array<int, kPixels> first_line{};
    for (int q = 1; q <= count; ++q) {
      const PixelPair p = pairs[std::size_t(q)];
      int& seen = first_line[std::size_t((p.row - 1) * 28 + (p.column - 1))];
      if (seen != 0) {
        throw std::runtime_error("T-pattern file \"" + file + "\" names pixel (" +
                                 std::to_string(p.row) + ", " + std::to_string(p.column) +
                                 ") twice, on lines " + std::to_string(seen + 1) + " and " +
                                 std::to_string(q + 1) + ": it must list every pixel once");
      }
      seen = q;
    }
  }
  data.T_pattern_pairs = pairs;
  // A negative count reads no pairs and is stored as 0.
  data.t_pattern_count = count < 0 ? 0 : count;
  return true;
}

}  // namespace varkon
