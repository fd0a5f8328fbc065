#include "calculator/engine/prepared_reference.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"
#include "common/text_lines.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

const fs::path kCalculator = VARKON_CALCULATOR_DIR;
const std::string kMnistDir = (kCalculator / "MNIST_10").string() + "/";
const fs::path kTPattern = kCalculator / kTPatternRelativePath;

// An environment variable set for one test and put back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A cache folder of this test alone, named after the process (builds elsewhere run the same
// tests at the same time), removed afterwards.
class CacheFolder {
 public:
  explicit CacheFolder(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("varkon_prepared_test_" + name + "_" + std::to_string(::getpid()))),
        variable_("VARKON_CACHE", dir_.string()) {
    fs::remove_all(dir_);
  }
  ~CacheFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const fs::path& dir() const { return dir_; }
  fs::path reference_dir() const { return dir_ / "reference"; }
  fs::path file() const { return *prepared_reference_file(reference_dir(), kMnistDir, kTPattern); }

 private:
  fs::path dir_;
  ScopedVariable variable_;
};

template <typename T>
bool same_bytes(std::span<const T> a, std::span<const T> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// Every table a computation reads, byte for byte.
void expect_same_tables(const ReferenceData& a, const ReferenceData& b) {
  EXPECT_TRUE(same_bytes(a.datasets.Train_images, b.datasets.Train_images));
  EXPECT_TRUE(same_bytes(a.datasets.Test_images, b.datasets.Test_images));
  EXPECT_TRUE(same_bytes(a.datasets.Train_labels, b.datasets.Train_labels));
  EXPECT_TRUE(same_bytes(a.datasets.Test_labels, b.datasets.Test_labels));
  EXPECT_TRUE(same_bytes(a.datasets.Train_targets, b.datasets.Train_targets));
  EXPECT_EQ(std::memcmp(&a.datasets.T_pattern_pairs, &b.datasets.T_pattern_pairs,
                        sizeof a.datasets.T_pattern_pairs),
            0);
  EXPECT_EQ(a.datasets.t_pattern_count, b.datasets.t_pattern_count);
  for (const auto& [x, y] :
       {std::pair{&a.train_images, &b.train_images}, std::pair{&a.test_images, &b.test_images}}) {
    EXPECT_TRUE(same_bytes(x->start, y->start));
    EXPECT_TRUE(same_bytes(x->input, y->input));
    EXPECT_TRUE(same_bytes(x->byte, y->byte));
  }
}

// The tables as this process reads them from the sources, without a cache.
const ReferenceData& read_here() {
  static const Reference read = [] {
    ScopedVariable none("VARKON_CACHE", "");
    ScopedVariable no_xdg("XDG_CACHE_HOME", std::nullopt);
    ScopedVariable no_home("HOME", std::nullopt);
    return load_reference(kMnistDir, kTPattern);
  }();
  return *read;
}

double entropy_on(const Reference& reference) {
  Engine engine(reference, 1);
  std::vector<double> x(120);
  double v = 0.3;
  for (double& value : x) value = v, v = 3.9 * v * (1 - v);
  return *compute_entropy(engine, x, 1, {1})[0];
}

TEST(PreparedReference, PreparedOnceThenMappedWithTheSameTables) {
  CacheFolder cache("once");
  const Reference first = load_reference(kMnistDir, kTPattern);
  EXPECT_TRUE(first->prepared_note.empty());
  ASSERT_TRUE(fs::exists(cache.file()));
  // Written whole under another name, then renamed: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.reference_dir()), {}), 1);

  const Reference mapped = load_reference(kMnistDir, kTPattern);
  EXPECT_TRUE(mapped->prepared_note.empty());
  EXPECT_TRUE(mapped->complete());
  EXPECT_NE(mapped->train_images.input.data(), first->train_images.input.data());
  expect_same_tables(*mapped, read_here());
  expect_same_tables(*first, read_here());
  EXPECT_EQ(entropy_on(mapped), entropy_on(first));
}

// The part a killed process left is removed by the next one that writes, once it is old enough
// not to be another's under way.
TEST(PreparedReference, AnAbandonedPartIsRemovedByTheNextWrite) {
  CacheFolder cache("parts");
  fs::create_directories(cache.reference_dir());
  const fs::path old_part = cache.file().string() + ".part-1-2";
  const fs::path new_part = cache.file().string() + ".part-3-4";
  const fs::path other = cache.reference_dir() / "notes.part-5";
  for (const auto& path : {old_part, new_part, other}) std::ofstream(path) << "part";
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(old_part, long_ago);
  fs::last_write_time(other, long_ago);
  EXPECT_EQ(write_prepared_reference(cache.reference_dir(), kMnistDir, kTPattern, read_here()), "");
  EXPECT_FALSE(fs::exists(old_part));
  EXPECT_TRUE(fs::exists(new_part));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(cache.file()));
}

TEST(PreparedReference, OtherSourcesTakeAnotherFile) {
  CacheFolder cache("sources");
  const fs::path other = cache.dir() / "T-pattern-other.VM";
  fs::create_directories(cache.dir());
  // The same pixels in another order: another network, so other tables.
  std::string text = read_file_bytes(kTPattern);
  text += "\n";
  std::ofstream(other, std::ios::binary) << text;
  const auto a = prepared_reference_file(cache.reference_dir(), kMnistDir, kTPattern);
  const auto b = prepared_reference_file(cache.reference_dir(), kMnistDir, other);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(prepared_reference_file(cache.reference_dir(), kMnistDir, cache.dir() / "none"));
}

// A file damaged in any way is told, never used, and prepared again; the values are those read
// from the sources.
TEST(PreparedReference, ADamagedFileIsToldAndPreparedAgain) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* told;
  };
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "too short"},
      {"cut short", [](std::string& b) { b.resize(b.size() - 4096); }, "size"},
      {"a byte longer", [](std::string& b) { b += '\0'; }, "size"},
      {"a label changed", [](std::string& b) { b[b.size() / 2] ^= 1; }, "checksum"},
      {"the last byte changed", [](std::string& b) { b.back() ^= 0x40; }, "checksum"},
      {"another version", [](std::string& b) { b[16] ^= 1; }, "version"},
      {"not a prepared file", [](std::string& b) { b.replace(0, 6, "nonsen"); }, "version"},
      {"the checksum of the sources", [](std::string& b) { b[48] ^= 1; }, "other sources"},
  };
  CacheFolder cache("damaged");
  load_reference(kMnistDir, kTPattern);
  const std::string good = read_file_bytes(cache.file());
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    fs::remove(cache.file());
    std::ofstream(cache.file(), std::ios::binary) << bytes;
    const Reference loaded = load_reference(kMnistDir, kTPattern);
    EXPECT_NE(loaded->prepared_note.find("is damaged"), std::string::npos) << c.name;
    EXPECT_NE(loaded->prepared_note.find(c.told), std::string::npos)
        << c.name << ": " << loaded->prepared_note;
    expect_same_tables(*loaded, read_here());
    EXPECT_EQ(read_file_bytes(cache.file()), good) << c.name;
    EXPECT_TRUE(load_reference(kMnistDir, kTPattern)->prepared_note.empty()) << c.name;
  }
}

// A damaged file that cannot be replaced (here: immutable, so the rename over it fails) is told
// as staying damaged, not as prepared again; the values are those read from the sources.
TEST(PreparedReference, ADamagedFileThatCannotBeReplacedIsToldSo) {
  CacheFolder cache("unreplaceable");
  load_reference(kMnistDir, kTPattern);
  const fs::path file = cache.file();
  std::string bytes = read_file_bytes(file);
  bytes[bytes.size() / 2] ^= 1;
  fs::remove(file);
  std::ofstream(file, std::ios::binary) << bytes;
  const std::string immutable = "chattr +i '" + file.string() + "' 2>/dev/null";
  if (std::system(immutable.c_str()) != 0) GTEST_SKIP() << "no immutable files here";
  const Reference loaded = load_reference(kMnistDir, kTPattern);
  const std::string mutable_again = "chattr -i '" + file.string() + "'";
  EXPECT_EQ(std::system(mutable_again.c_str()), 0);
  EXPECT_NE(loaded->prepared_note.find("is damaged"), std::string::npos) << loaded->prepared_note;
  EXPECT_NE(loaded->prepared_note.find("cannot be prepared again"), std::string::npos)
      << loaded->prepared_note;
  EXPECT_EQ(loaded->prepared_note.find("and is prepared again"), std::string::npos);
  expect_same_tables(*loaded, read_here());
}

// Without a cache folder, or with one that cannot be made or written, the reference is read as
// before and nothing is told: only the start-up is longer.
TEST(PreparedReference, NoCacheFolderOrOneThatCannotBeWritten) {
  CacheFolder cache("unwritable");
  fs::create_directories(cache.dir());
  std::ofstream(cache.dir() / "a_file") << "not a folder";
  struct Case {
    const char* name;
    std::optional<std::string> varkon_cache, xdg, home;
    fs::path expected_dir;
  };
  const Case cases[] = {
      {"under a file", (cache.dir() / "a_file").string(), std::nullopt, std::nullopt,
       cache.dir() / "a_file" / "reference"},
      {"none set", std::nullopt, std::nullopt, std::nullopt, {}},
      {"all empty", "", "", "", {}},
      {"XDG", std::nullopt, (cache.dir() / "xdg").string(), "/nowhere",
       cache.dir() / "xdg" / "varkon" / "reference"},
      {"HOME", "", std::nullopt, (cache.dir() / "home").string(),
       cache.dir() / "home" / ".cache" / "varkon" / "reference"},
  };
  for (const Case& c : cases) {
    ScopedVariable varkon("VARKON_CACHE", c.varkon_cache);
    ScopedVariable xdg("XDG_CACHE_HOME", c.xdg);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(prepared_reference_dir(), c.expected_dir) << c.name;
    const Reference loaded = load_reference(kMnistDir, kTPattern);
    EXPECT_TRUE(loaded->prepared_note.empty()) << c.name;
    expect_same_tables(*loaded, read_here());
  }
  // A folder where a file cannot be made: the error is returned, nothing is left behind.
  EXPECT_NE(write_prepared_reference(cache.dir() / "a_file", kMnistDir, kTPattern, read_here()),
            "");
}

}  // namespace
}  // namespace varkon
