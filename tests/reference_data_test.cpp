#include "calculator/engine/reference_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "calculator/engine/engine.h"
#include "calculator/engine/entropy.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

const fs::path kCalculator = VARKON_CALCULATOR_DIR;
const char* const kMnistFiles[] = {kTrainImagesFile, kTrainLabelsFile, kTestImagesFile,
                                   kTestLabelsFile};

// A calculator folder of links to the real MNIST files and the real T-pattern, which a test
// then breaks in one place; removed afterwards. Named after the process too, since builds in
// other folders run the same tests at the same time.
class LinkedFolder {
 public:
  explicit LinkedFolder(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("varkon_reference_test_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "MNIST_10");
    fs::create_directories(dir_ / "T_pattern");
    for (const char* file : kMnistFiles) {
      fs::create_symlink(kCalculator / "MNIST_10" / file, dir_ / "MNIST_10" / file);
    }
    fs::create_symlink(kCalculator / kTPatternRelativePath, t_pattern());
  }
  ~LinkedFolder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  const fs::path& dir() const { return dir_; }
  fs::path mnist(const char* file) const { return dir_ / "MNIST_10" / file; }
  fs::path t_pattern() const { return dir_ / kTPatternRelativePath; }
  std::string mnist_dir() const { return (dir_ / "MNIST_10").string() + "/"; }

  // Puts `text` in place of the link at `path`.
  static void replace(const fs::path& path, const std::string& text) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  fs::path dir_;
};

std::string first_bytes(const fs::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), std::streamsize(count));
  return bytes;
}

std::vector<double> logistic_series(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = 0.1;
  for (double& value : x) {
    value = v;
    v = 4 * v * (1 - v);
  }
  return x;
}

// The entropy of a short series at one epoch: what every caller computes on the reference.
double entropy_of(Engine& engine) {
  return *compute_entropy(engine, logistic_series(1500), 5, {1})[0];
}

TEST(ReferenceData, EveryMissingOrBadFileIsNamed) {
  struct Case {
    const char* name;
    std::function<fs::path(const LinkedFolder&)> spoil;  // breaks a file and returns it
    const char* message;
  };
  std::vector<Case> cases;
  for (const char* file : kMnistFiles) {
    cases.push_back({file,
                     [file](const LinkedFolder& f) {
                       fs::remove(f.mnist(file));
                       return f.mnist(file);
                     },
                     "Cannot open"});
  }
  const Case others[] = {
      {"training images cut after 100 images",
       [](const LinkedFolder& f) {
         const fs::path file = f.mnist(kTrainImagesFile);
         LinkedFolder::replace(file, first_bytes(file, 16 + 100 * 784));
         return file;
       },
       "too short"},
      {"T-pattern missing",
       [](const LinkedFolder& f) {
         fs::remove(f.t_pattern());
         return f.t_pattern();
       },
       "No T-pattern file"},
      {"T-pattern of two pixels",
       [](const LinkedFolder& f) {
         LinkedFolder::replace(f.t_pattern(), "2\r\n1 1\r\n1 2\r\n");
         return f.t_pattern();
       },
       "lists 2 pixels; the network needs all 784"},
      {"T-pattern with a word for a number",
       [](const LinkedFolder& f) {
         LinkedFolder::replace(f.t_pattern(), "784\r\n1 1\r\n1 x\r\n");
         return f.t_pattern();
       },
       "line 3"},
  };
  cases.insert(cases.end(), std::begin(others), std::end(others));

  for (const auto& c : cases) {
    const LinkedFolder folder("bad");
    const fs::path broken = c.spoil(folder);
    try {
      load_reference(folder.dir(), "Path=");
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("\"" + broken.string() + "\""), std::string::npos)
          << c.name << ": " << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
    }
  }
}

// The init line names the MNIST folder; the T-pattern stays the calculator folder's.
TEST(ReferenceData, TakesTheMnistFolderTheInitLineNames) {
  const LinkedFolder folder("elsewhere");
  fs::remove_all(folder.dir() / "MNIST_10");
  const Reference reference =
      load_reference(folder.dir(), "Path=" + (kCalculator / "MNIST_10").string() + "/");
  EXPECT_TRUE(reference->complete());
  EXPECT_EQ(reference->train_images.count(), kTrainImages);
  EXPECT_EQ(reference->test_images.count(), kTestImages);
}

// The window goes on without a complete T-pattern: the digits count as loaded and the steps
// that need the pattern refuse, saying why.
TEST(ReferenceData, WindowLoadingWithoutACompletePattern) {
  struct Case {
    const char* name;
    std::optional<std::string> pattern;  // none: no file
    bool found;
    const char* refusal;
  };
  const Case cases[] = {
      {"no T-pattern file", std::nullopt, false, "the T-pattern file was not found"},
      {"two pixels", "2\r\n1 1\r\n1 2\r\n", true, "the loaded one lists only 2"},
  };
  for (const auto& c : cases) {
    const LinkedFolder folder("partial");
    fs::remove(folder.t_pattern());
    if (c.pattern) LinkedFolder::replace(folder.t_pattern(), *c.pattern);
    Engine engine(1);
    EXPECT_EQ(engine.load_datasets(folder.mnist_dir(), folder.t_pattern(), nullptr), c.found)
        << c.name;
    EXPECT_FALSE(engine.datasets_pending()) << c.name;
    EXPECT_EQ(engine.datasets().Train_labels[1], 5) << c.name;
    try {
      entropy_of(engine);
      ADD_FAILURE() << c.name << ": computed";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(ReferenceData, EnginesShareOneReferenceAndGiveTheValuesOfAnEngineOfItsOwn) {
  const Reference reference = load_reference(kCalculator, "Path=");
  Engine first(reference, 1);
  Engine second(reference, 2);
  // Not one byte copied: both read the loaded tables themselves.
  EXPECT_EQ(&first.datasets(), &reference->datasets);
  EXPECT_EQ(&second.datasets(), &reference->datasets);
  EXPECT_EQ(second.reference(), reference);
  EXPECT_EQ(reference.use_count(), 3);

  Engine own(1);  // the window's way: Step 2 loads for this engine alone
  ASSERT_TRUE(own.load_datasets((kCalculator / "MNIST_10").string() + "/",
                                kCalculator / kTPatternRelativePath, nullptr));
  const double expected = entropy_of(own);

  // Side by side on two threads, as the engines of a pool compute.
  double values[2] = {NAN, NAN};
  std::thread other([&] { values[1] = entropy_of(second); });
  values[0] = entropy_of(first);
  other.join();
  EXPECT_EQ(values[0], expected);
  EXPECT_EQ(values[1], expected);
}

}  // namespace
}  // namespace varkon
