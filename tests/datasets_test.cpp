/*
 * Checks the loading of the MNIST images and labels and of the T-pattern, the list of pixels that
 * decides which one feeds which input. A good set is loaded once and shared by the MnistTest
 * tests, which follow an image from the bytes of its file to the stored record, then through the
 * pattern to scaled inputs. The other tests load into a Datasets of their own and expect bad files
 * to be refused with an error that names the fault. Their folders link to the real MNIST files, so
 * that only the file under test differs.
 */
#include "calculator/engine/datasets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "common/text_lines.h"
#include "tests/literal_steps.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// The slash at the end is needed, because file names are joined to this text directly; the tests
// that pass a folder of their own add one too.
const std::string kMnistDir = std::string(VARKON_CALCULATOR_DIR) + "/MNIST_10/";

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_datasets_test", name);
}

// Binary mode keeps "\r\n" and label bytes exactly as given. The stream is a temporary, so the
// file is closed and complete when the function returns.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The text starts with the number of pairs, then has one "row column" pair a line, both from 1, so
// pair q stands on line q + 1.
std::string row_by_row_pattern() {
  std::string text = "784\r\n";
  for (int r = 1; r <= 28; ++r) {
    for (int c = 1; c <= 28; ++c) text += std::to_string(r) + " " + std::to_string(c) + "\r\n";
  }
  return text;
}

// The loaded datasets are shared by the tests of this file: loading takes a while.
class MnistTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. Progress reports that repeat the last status
  // are kept as one, which leaves the order of the four files; the last percentage is overwritten
  // each time.
  static void SetUpTestSuite() {
    data_ = std::make_unique<Datasets>();
    load_mnist(*data_, kMnistDir, [](const std::string& status, int percent) {
      if (statuses_.empty() || statuses_.back() != status) statuses_.push_back(status);
      last_percent_ = percent;
    });
  }
  static std::unique_ptr<Datasets> data_;
  static std::vector<std::string> statuses_;
  static int last_percent_;
};
std::unique_ptr<Datasets> MnistTest::data_;
std::vector<std::string> MnistTest::statuses_;
int MnistTest::last_percent_ = -1;

TEST_F(MnistTest, StoresImagesColumnByColumn) {
  const std::string file = read_file_bytes(kMnistDir + kTrainImagesFile);
  for (int t : {1, 2, 60000}) {
    const std::uint8_t* rec = data_->train_image(t);
    EXPECT_EQ(rec[0], 1);
    for (int r = 1; r <= 28; ++r) {
      for (int c = 1; c <= 28; ++c) {
        // The file holds a header of 16 bytes, then 784 bytes an image, row by row. The record
        // goes column by column from index 1, with a constant 1 at index 0. For image 1, the pixel
        // in row 1, column 2 is byte 17 of the file and rec[29]; the one in row 2, column 1 is
        // byte 44 and rec[2].
        const auto expected =
            static_cast<std::uint8_t>(file[16 + std::size_t(t - 1) * 784 + (r - 1) * 28 + (c - 1)]);
        ASSERT_EQ(rec[(c - 1) * 28 + r], expected) << t << " " << r << " " << c;
      }
    }
  }
  EXPECT_EQ(data_->test_image(10000)[0], 1);
}

TEST_F(MnistTest, LabelsAndTargets) {
  EXPECT_EQ(data_->Train_labels[1], 5);  // the first digits of the two sets
  EXPECT_EQ(data_->Test_labels[1], 7);
  // Labels and targets are indexed from 1 like the images, the ten outputs from 0, so that a label
  // is itself the index of its output.
  for (int t = 1; t <= 60000; ++t) {
    double sum = 0;
    for (int k = 0; k < 10; ++k) sum += data_->Train_targets[t][k];
    ASSERT_EQ(sum, 1.0);
    ASSERT_EQ(data_->Train_targets[t][data_->Train_labels[t]], 1.0);
  }
  EXPECT_EQ(statuses_, (std::vector<std::string>{"Training Data", "Training Label", "Test Data",
                                                 "Test Label"}));
  EXPECT_EQ(last_percent_, 100);
}

TEST_F(MnistTest, PatternDecidesWhichPixelFeedsWhichInput) {
  const fs::path dir = fresh_dir("patterns");
  write_text(dir / "rows.VM", row_by_row_pattern());
  std::string columns = "784\n";
  for (int c = 1; c <= 28; ++c) {
    for (int r = 1; r <= 28; ++r) columns += std::to_string(r) + "\t" + std::to_string(c) + "\n";
  }
  write_text(dir / "columns.VM", columns);
  const std::string file = read_file_bytes(kMnistDir + kTrainImagesFile);
  // This is the shared set, so the patterns loaded below stay in it after the test. The other
  // tests of the suite use no pattern.
  Datasets& d = *data_;

  ASSERT_TRUE(load_t_pattern(d, dir / "rows.VM"));
  EXPECT_TRUE(d.t_pattern_complete());
  auto bytes = Permute_by_T_pattern(d, d.train_image(1));
  auto x = Scale_pixels(bytes);
  EXPECT_EQ(bytes[0], 1);
  // The leading 1 is carried over as it is; only the pixels after it are divided by 255.
  EXPECT_EQ(x[0], 1.0);
  for (int q = 1; q <= 784; ++q) {
    ASSERT_EQ(bytes[q], static_cast<std::uint8_t>(file[16 + q - 1]));  // the IDX file's order
    ASSERT_EQ(x[q], bytes[q] / 255.0);
  }
  ASSERT_TRUE(load_t_pattern(d, dir / "columns.VM"));
  bytes = Permute_by_T_pattern(d, d.train_image(1));
  // Stored records are in column order already, so a pattern that goes column by column changes
  // nothing. This file has tabs and bare line feeds, the one before blanks and "\r\n"; both forms
  // must load.
  for (int q = 1; q <= 784; ++q) ASSERT_EQ(bytes[q], d.train_image(1)[q]);  // the stored order
}

// IDX numbers are stored with the highest byte first: a count of 10000, 0x2710, becomes the bytes
// 00 00 27 10. These two numbers are the whole header of a label file; an image file has 16 bytes.
std::string idx_header(std::uint32_t magic, std::uint32_t count) {
  std::string h;
  for (std::uint32_t v : {magic, count}) {
    for (int shift = 24; shift >= 0; shift -= 8) h += char((v >> shift) & 0xff);
  }
  return h;
}

TEST(Datasets, BadMnistFilesAreNamed) {
  const fs::path dir = fresh_dir("bad_mnist");
  for (const char* name : {kTrainImagesFile, kTrainLabelsFile, kTestImagesFile}) {
    fs::create_symlink(kMnistDir + name, dir / name);
  }
  auto d = std::make_unique<Datasets>();
  // Gives back the message of the refusal for closer checks. If the files are accepted, the
  // failure is recorded and an empty text returned, so the test goes on with its next case.
  auto refused = [&](const std::string& why) {
    try {
      load_mnist(*d, dir.string() + "/", nullptr);
      ADD_FAILURE() << "accepted a test label file that " << why;
      return std::string();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(kTestLabelsFile), std::string::npos) << e.what();
      return std::string(e.what());
    }
  };
  refused("is missing");

  std::string labels = idx_header(0x801, 10000) + std::string(10000, '\3');
  // Labels follow the header of 8 bytes, so this is the label of image 42, counted from 1 as the
  // message counts.
  labels[8 + 41] = 12;
  struct Case {
    const char* why;
    std::string content;
    const char* message;
  };
  // The last case is sound in itself, with the right magic number and as many bytes as it
  // announces. Only its count of 60000, where the test set has 10000, gives it away.
  const Case cases[] = {
      {"is too short", idx_header(0x801, 10000) + std::string(9999, '\1'), "too short"},
      {"holds a label above 9", labels, "label 12 of image 42"},
      {"is an image file", idx_header(0x803, 10000) + std::string(10000, '\1'), "magic number"},
      {"is shifted by a byte",
       std::string(1, '\0') + idx_header(0x801, 10000) + std::string(10000, '\1'), "magic number"},
      {"counts the training labels", idx_header(0x801, 60000) + std::string(60000, '\1'),
       "says 60000 records"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / kTestLabelsFile);
    write_text(dir / kTestLabelsFile, c.content);
    EXPECT_NE(refused(c.why).find(c.message), std::string::npos) << c.why;
  }
  // Files that never deliver data are refused before they are opened.
  fs::remove(dir / kTestLabelsFile);
  // The check looks at what a link leads to: links to the real files are accepted, a link to a
  // device is not.
  fs::create_symlink("/dev/zero", dir / kTestLabelsFile);
  EXPECT_NE(refused("is a device").find("not a regular file"), std::string::npos);
  fs::remove(dir / kTestLabelsFile);
  ASSERT_EQ(mkfifo((dir / kTestLabelsFile).c_str(), 0600), 0);
  EXPECT_NE(refused("is a pipe").find("not a regular file"), std::string::npos);
}

// Records are found by their place after the header, so a file must be exactly its header and
// its records: one byte more or less anywhere would shift the images or labels after it.
TEST(Datasets, MnistFilesMustBeExactlyTheirHeaderAndRecords) {
  const fs::path dir = fresh_dir("mnist_sizes");
  const std::string images = read_file_bytes(kMnistDir + kTestImagesFile);
  const std::string labels = read_file_bytes(kMnistDir + kTestLabelsFile);
  struct Case {
    const char* why;
    const char* file;
    std::string content;
    const char* message;
  };
  const Case cases[] = {
      {"a byte inserted after the header of the images", kTestImagesFile,
       images.substr(0, 16) + '\0' + images.substr(16),
       "is too long: it holds 7840017 bytes, not 16 + 10000 x 784 = 7840016"},
      {"the last byte of the images lost", kTestImagesFile, images.substr(0, images.size() - 1),
       "is too short: it holds 7840015 bytes, not 16 + 10000 x 784 = 7840016"},
      {"a label too many", kTestLabelsFile, labels + '\1',
       "is too long: it holds 10009 bytes, not 8 + 10000 x 1 = 10008"},
  };
  for (const Case& c : cases) {
    for (const char* name :
         {kTrainImagesFile, kTrainLabelsFile, kTestImagesFile, kTestLabelsFile}) {
      // The link of the round before must go first. Writing through it would overwrite the real
      // MNIST file it points to; removing it leaves that file alone.
      fs::remove(dir / name);
      // This compares addresses, not characters. It works because both sides come from the same
      // named constants.
      if (name == c.file) {
        write_text(dir / name, c.content);
      } else {
        fs::create_symlink(kMnistDir + name, dir / name);
      }
    }
    auto d = std::make_unique<Datasets>();
    try {
      load_mnist(*d, dir.string() + "/", nullptr);
      ADD_FAILURE() << "accepted MNIST files with " << c.why;
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string(c.file) + "\" " + c.message), std::string::npos) << what;
    }
  }
}

TEST(Datasets, BadTPatternsAreRefused) {
  const fs::path dir = fresh_dir("bad_patterns");
  auto d = std::make_unique<Datasets>();
  // A missing pattern is an ordinary answer, false with no pairs loaded; a file that exists but
  // cannot be used throws.
  EXPECT_FALSE(load_t_pattern(*d, dir / "missing.VM"));
  EXPECT_EQ(d->t_pattern_count, 0);
  ASSERT_EQ(mkfifo((dir / "pipe.VM").c_str(), 0600), 0);  // would never deliver its pairs
  EXPECT_THROW(load_t_pattern(*d, dir / "pipe.VM"), std::runtime_error);

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"3\n1 1\n1 x\n2 2\n", "line 3: \"x\" is not a decimal integer"},
      {"785\n1 1\n", "lists 785 pairs"},
      {"784\n1 1\n1 2\n", "ends after 2 of its 784 pairs"},
      {"2\n1 1\n29 3\n", "pixel (29, 3)"},
      {"2\n1 1\n0 3\n", "pixel (0, 3)"},
      {"abc\n", "\"abc\" is not a decimal integer"},
  };
  // 784 pairs that name one pixel twice and leave another out.
  std::string twice = row_by_row_pattern();
  twice.replace(twice.find("1 2\r\n"), 5, "1 1\r\n");
  write_text(dir / "twice.VM", twice);
  try {
    load_t_pattern(*d, dir / "twice.VM");
    ADD_FAILURE() << "accepted a pattern that names a pixel twice";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("pixel (1, 1) twice, on lines 2 and 3"), std::string::npos)
        << e.what();
  }
  int n = 0;
  for (const auto& c : cases) {
    const fs::path path = dir / ("p" + std::to_string(n++) + ".VM");
    write_text(path, c.text);
    try {
      load_t_pattern(*d, path);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Anything after the numbers on a line is ignored; a short but sound pattern loads and is
  // marked incomplete.
  write_text(dir / "short.VM", "2 pairs\r\n3 4 first\r\n5\t6\r\n");
  ASSERT_TRUE(load_t_pattern(*d, dir / "short.VM"));
  EXPECT_EQ(d->t_pattern_count, 2);
  EXPECT_FALSE(d->t_pattern_complete());
  EXPECT_EQ(d->T_pattern_pairs[1].row, 3);
  EXPECT_EQ(d->T_pattern_pairs[2].column, 6);
}

TEST(Datasets, BundledPatternListsEveryPixelRowByRow) {
  auto d = std::make_unique<Datasets>();
  ASSERT_TRUE(load_t_pattern(*d, fs::path(VARKON_SOURCE_DIR) / "data" / kTPatternRelativePath));
  ASSERT_TRUE(d->t_pattern_complete());
  for (int q = 1; q <= 784; ++q) {
    // Pair 29, for example, is row 2, column 1, and pair 784 is row 28, column 28. This is the
    // order of the IDX file itself.
    ASSERT_EQ(d->T_pattern_pairs[q].row, (q - 1) / 28 + 1);
    ASSERT_EQ(d->T_pattern_pairs[q].column, (q - 1) % 28 + 1);
  }
}

}  // namespace
}  // namespace varkon
