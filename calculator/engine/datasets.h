#pragma once
// The reference task every series is measured on: the MNIST-10 digits and the T-pattern that
// orders their pixels into the network's inputs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "calculator/engine/network_state.h"

namespace varkon {

inline constexpr int kTrainImages = 60000;
inline constexpr int kTestImages = 10000;
inline constexpr int kImageBytes = 785;  // byte 0 = 1, then 784 pixels in column order
inline constexpr int kPixels = 784;

inline constexpr const char* kTrainImagesFile = "train-images.idx3-ubyte";
inline constexpr const char* kTrainLabelsFile = "train-labels.idx1-ubyte";
inline constexpr const char* kTestImagesFile = "t10k-images.idx3-ubyte";
inline constexpr const char* kTestLabelsFile = "t10k-labels.idx1-ubyte";
inline constexpr const char* kTPatternRelativePath = "T_pattern/T-pattern-3.VM";
inline constexpr const char* kNoTPatternMessage = "No File T_pattern\\T-pattern-3.VM";

struct PixelPair {
  std::int32_t row = 0;
  std::int32_t column = 0;
};

// Status texts and a 0..100 position while the datasets load; the window shows them.
using LoadProgress = std::function<void(const std::string& status, int percent)>;

// The tables are views of memory the storage keeps alive: tables read from the IDX files, or a
// prepared file mapped read only (prepared_reference.h). Copies share the storage.
struct Datasets {
  // Records 1..60000 and 1..10000 of 785 bytes; byte (c - 1) * 28 + r holds pixel (r, c).
  std::span<const std::uint8_t> Train_images;
  std::span<const std::uint8_t> Test_images;
  std::span<const std::uint8_t> Train_labels;                   // 1..60000
  std::span<const std::uint8_t> Test_labels;                    // 1..10000
  std::span<const std::array<double, kClasses>> Train_targets;  // 1..60000
  std::array<PixelPair, kPixels + 1> T_pattern_pairs{};         // 1..784
  int t_pattern_count = 0;  // pairs the loaded T-pattern listed; 784 when complete
  std::shared_ptr<const void> storage;

  const std::uint8_t* train_image(int t) const {
    return &Train_images[std::size_t(t) * kImageBytes];
  }
  const std::uint8_t* test_image(int t) const { return &Test_images[std::size_t(t) * kImageBytes]; }
  bool t_pattern_complete() const { return t_pattern_count == kPixels; }
};

// The bytes of the tables of Datasets in one block each, as load_mnist lays them out, for a
// prepared file to hold them as they are.
inline constexpr std::size_t kTrainRecordBytes = std::size_t(kTrainImages + 1) * kImageBytes;
inline constexpr std::size_t kTestRecordBytes = std::size_t(kTestImages + 1) * kImageBytes;

// Reads the four IDX files from `mnist_dir` (the names are appended to it directly) into tables
// of its own, which replace those `data` viewed. Throws std::runtime_error naming the file when one
// is missing, has a header of another kind or count, is not exactly its header and records long (a
// byte inserted or lost would shift every record after it), or holds a label above 9.
void load_mnist(Datasets& data, const std::string& mnist_dir, const LoadProgress& progress);

// Reads the T-pattern file into T_pattern_pairs. Returns false, changing nothing, when the file
// does not exist. Throws std::runtime_error naming the file and line when a number is not a
// decimal integer, the count is above 784, the file ends before its pairs do, or a row or
// column lies outside 1..28.
bool load_t_pattern(Datasets& data, const std::filesystem::path& path);

}  // namespace varkon
