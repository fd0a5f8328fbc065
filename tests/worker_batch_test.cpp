// The batch of a calculator folder, without any window.

#include "calculator/worker/worker_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "calculator/engine/reference_data.h"
#include "common/result_line.h"
#include "common/result_line_parts.h"
#include "common/result_names.h"
#include "common/result_source.h"
#include "common/text_lines.h"
#include "tests/series_lines.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

const fs::path kDistCalculator = VARKON_CALCULATOR_DIR;
const std::string kMnistLine = "Path=" + (kDistCalculator / "MNIST_10").string() + "/";

// A calculator folder of its own for each test: Init.txt, T_pattern/, DATA/, DATA_RESULT/,
// Results/, and the MNIST files through the "Path=" line.
class Folder {
 public:
  explicit Folder(const std::string& name, const std::string& ep1 = "1",
                  const std::string& ep2 = "1")
      : dir_(fs::temp_directory_path() / "varkon_batch_test" / name) {
    fs::remove_all(dir_);
    for (const char* sub : {"DATA", "DATA_RESULT", "Results", "T_pattern"}) {
      fs::create_directories(dir_ / sub);
    }
    fs::copy_file(kDistCalculator / kTPatternRelativePath, dir_ / kTPatternRelativePath);
    init_ = {ep1, ep2, "AUTO=YES", "METHOD=2", "N=19625", kMnistLine};
  }
  const fs::path& dir() const { return dir_; }
  void set_init(std::vector<std::string> lines) { init_ = std::move(lines); }
  void write(const std::string& name, const std::vector<std::string>& lines) {
    write_lines(dir_ / "DATA" / name, lines);
  }
  WorkerBatch batch() const {
    WorkerBatch b;
    b.folder = dir_;
    b.init_lines = init_;
    b.method = 2;
    b.files = list_data_files(dir_);
    return b;
  }
  std::vector<std::string> results() const { return names_in(dir_ / "DATA_RESULT"); }
  std::vector<std::string> result(const std::string& name) const {
    return read_lines(dir_ / "DATA_RESULT" / name);
  }
  static std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path dir_;
  std::vector<std::string> init_;
};

// The engine of a batch as the headless worker makes it, counting how often the reference data
// was loaded.
struct CountingEngine {
  std::unique_ptr<Engine> engine;
  int loads = 0;
  EngineSource source() {
    return [this]() -> Engine& {
      if (!engine) {
        ++loads;
        engine = std::make_unique<Engine>(load_reference(kDistCalculator, kMnistLine), 2);
      }
      return *engine;
    };
  }
  // Batch engines of `lanes` lanes on the same reference, loaded once.
  std::vector<std::unique_ptr<BatchEngine>> lane_engines;
  BatchEngineSource lanes(int lanes) {
    return [this, lanes](int index) -> BatchEngine& {
      if (std::size_t(index) >= lane_engines.size()) lane_engines.resize(std::size_t(index) + 1);
      auto& made = lane_engines[std::size_t(index)];
      if (!made) made = std::make_unique<BatchEngine>(source()().reference(), lanes);
      return *made;
    };
  }
};

// What the hooks were told, by file.
struct Told {
  std::map<std::string, std::string> refused;
  std::map<std::string, std::string> failed;
  void listen(BatchHooks& hooks) {
    hooks.file_refused = [this](const std::string& name, const std::string& reason) {
      refused[name] = reason;
    };
    hooks.file_failed = [this](const std::string& name, std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        failed[name] = e.what();
      }
    };
  }
};

TEST(WorkerBatch, ListsSeriesFilesAndLinksThatLeadNowhere) {
  Folder folder("list");
  folder.write("b.txt", {"1"});
  folder.write("A.TXT", {"1"});
  folder.write("notes.csv", {"1"});
  fs::create_directory(folder.dir() / "DATA" / "folder.txt");
  fs::create_symlink(folder.dir() / "DATA" / "b.txt", folder.dir() / "DATA" / "link.txt");
  fs::create_symlink(folder.dir() / "nothing", folder.dir() / "DATA" / "dangling.txt");
  fs::create_directory_symlink(folder.dir() / "DATA" / "folder.txt",
                               folder.dir() / "DATA" / "to_folder.txt");
  EXPECT_EQ(
      list_data_files(folder.dir()),
      (std::vector<std::string>{"A.TXT", "b.txt", "dangling.txt", "link.txt", "to_folder.txt"}));
  fs::remove_all(folder.dir() / "DATA");
  EXPECT_TRUE(list_data_files(folder.dir()).empty());
}

// A link to a folder among the series files is told and gets no result, whichever way the batch
// computes; nothing is read through it.
TEST(WorkerBatch, ALinkToAFolderIsRefusedNeverComputed) {
  for (const bool in_lanes : {false, true}) {
    Folder folder(in_lanes ? "folder_link_lanes" : "folder_link");
    fs::create_directories(folder.dir() / "series");
    write_lines(folder.dir() / "series" / "1_Data.txt", series_lines(60, 1));
    fs::create_directory_symlink(folder.dir() / "series", folder.dir() / "DATA" / "1_Data.txt");
    folder.write("2_Data.txt", {"TURBO"});
    CountingEngine engine;
    BatchHooks hooks;
    Told told;
    told.listen(hooks);
    const BatchOutcome outcome =
        in_lanes ? run_worker_batch_in_lanes(folder.batch(), engine.lanes(2), 1, hooks)
                 : run_worker_batch(folder.batch(), engine.source(), hooks);
    EXPECT_EQ(outcome.without_result, std::vector<std::string>{"1_Data.txt"}) << in_lanes;
    EXPECT_EQ(told.refused["1_Data.txt"], "Not a series file: a link to a folder") << in_lanes;
    EXPECT_TRUE(told.failed.empty()) << in_lanes;
    EXPECT_EQ(engine.loads, 0) << in_lanes;
    EXPECT_EQ(folder.results(), std::vector<std::string>{"2_Data_Result.txt"}) << in_lanes;
  }
  EXPECT_THROW(read_series_file(fs::temp_directory_path()), SeriesRefused);
}

// Files that cannot give a series are told by name and get no result file; the reference data is
// not even loaded when no file needs it.
TEST(WorkerBatch, FilesWithoutASeriesGetNoResultAndAreNamed) {
  Folder folder("no_series");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* refused;  // the reason, or nullptr for an error
  };
  const Case cases[] = {
      {"a_empty.txt", {}, "File is not correct"},
      {"b_one_line.txt", {"1"}, "File is not correct"},
      {"c_two_lines.txt", {"1", "2"}, "File is not correct"},
      {"d_three_lines.txt", {"1", "2", "3"}, "Please load data!"},
      {"e_four_lines.txt", {"1", "2", "3", "4"}, "Please load data!"},
      {"f_turbo_and_more.txt",
       {"TURBO", "1", "2"},
       "A TURBO file of more than 2 lines gets no result"},
      {"g_dangling.txt", {}, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.refused) folder.write(c.name, c.lines);
    expected.push_back(c.name);
  }
  fs::create_symlink(folder.dir() / "nothing", folder.dir() / "DATA" / "g_dangling.txt");
  folder.write("h_turbo.txt", {"TURBO"});
  folder.write("i_turbo_two_lines.txt", {"TURBO", ""});

  CountingEngine engine;
  BatchHooks hooks;
  Told told;
  told.listen(hooks);
  const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), hooks);
  EXPECT_EQ(outcome.without_result, expected);
  EXPECT_FALSE(outcome.stopped);
  for (const Case& c : cases) {
    // What was told is also recorded beside the results, for whoever started the calculator.
    const auto recorded =
        read_result_failure(result_failure_file(folder.dir(), result_file_name(c.name)));
    ASSERT_TRUE(recorded.has_value()) << c.name;
    if (c.refused) {
      EXPECT_EQ(told.refused[c.name], c.refused) << c.name;
      EXPECT_EQ(*recorded, c.refused) << c.name;
    } else {
      EXPECT_NE(told.failed[c.name].find("g_dangling.txt"), std::string::npos) << c.name;
      EXPECT_EQ(*recorded, told.failed[c.name]) << c.name;
    }
  }
  EXPECT_FALSE(fs::exists(result_failure_file(folder.dir(), "h_turbo_Result.txt")));
  EXPECT_EQ(told.refused.size() + told.failed.size(), expected.size());
  EXPECT_EQ(engine.loads, 0);
  EXPECT_EQ(folder.results(),
            (std::vector<std::string>{"h_turbo_Result.txt", "i_turbo_two_lines_Result.txt"}));
  EXPECT_EQ(folder.result("h_turbo_Result.txt"), std::vector<std::string>{"0 0  0"});
  EXPECT_TRUE(Folder::names_in(folder.dir() / "Results").empty());
  EXPECT_EQ(without_result_summary(outcome, 9).rfind("7 of 9 series files got no result file: ", 0),
            0u);
}

// Each result file is recorded with the series that gave it, by name and by the checksum of
// its bytes, and the result's own checksum: a copy of another file's result, or a result edited
// or written again by hand, no longer matches its record.
TEST(WorkerBatch, EveryResultFileRecordsTheSeriesThatGaveIt) {
  Folder folder("source_record");
  folder.write("7_Data.txt", {"TURBO"});
  CountingEngine engine;
  const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), {});
  EXPECT_TRUE(outcome.without_result.empty());
  const fs::path record = result_source_file(folder.dir(), "7_Data_Result.txt");
  const auto source = read_result_source(record);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->series, "7_Data.txt");
  EXPECT_EQ(source->series_checksum, bytes_checksum("TURBO\r\n"));
  EXPECT_EQ(source->result_checksum, bytes_checksum("0 0  0\r\n"));
  EXPECT_EQ(source->vouching_checksum,
            vouching_checksum("7_Data.txt", bytes_checksum("TURBO\r\n"), "0 0  0\r\n"));
  // Bound together: the same result of another series, or another result of this one, is
  // vouched for by another checksum.
  EXPECT_NE(source->vouching_checksum,
            vouching_checksum("7_Data.txt", bytes_checksum("TURBO\n"), "0 0  0\r\n"));
  EXPECT_NE(source->vouching_checksum,
            vouching_checksum("7_Data.txt", bytes_checksum("TURBO\r\n"), "0 0  1\r\n"));
  EXPECT_NE(bytes_checksum("TURBO\r\n"), bytes_checksum("TURBO\n"));

  // The record goes before its result: a calculator that cannot write it (or ends between the
  // two) leaves no result file that nothing vouches for.
  Folder bare("source_record_first");
  write_lines(bare.dir() / "RESULT_SOURCE", {"a file where the records' folder goes"});
  EXPECT_THROW(write_vouched_result(bare.dir(), "1_Data_Result.txt", {"0 0  0"}, "1_Data.txt",
                                    bytes_checksum("TURBO\r\n")),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(bare.dir() / "DATA_RESULT" / "1_Data_Result.txt"));

  // A result written again by hand ("START of all columns") is no longer vouched for.
  save_result_files(folder.dir(), "7_Data.txt", {"0,5000 0,5000  0,0000"}, {});
  EXPECT_FALSE(fs::exists(record));

  // A record that is a link, cut short or of another form is no record.
  const fs::path elsewhere = folder.dir() / "elsewhere.source";
  write_lines(elsewhere, {"series=7_Data.txt", "series checksum=1", "result checksum=2"});
  EXPECT_TRUE(read_result_source(elsewhere).has_value());
  fs::create_symlink(elsewhere, record);
  EXPECT_FALSE(read_result_source(record).has_value());
  fs::remove(record);
  write_lines(record, {"series=7_Data.txt", "series checksum=1"});
  EXPECT_FALSE(read_result_source(record).has_value());
}

// A failure's record is one line however the reason reads, goes when the file gets its result,
// and is no record when it is a link or of more lines.
TEST(WorkerBatch, AFailuresRecordIsOneLineAndGoesWithAResult) {
  Folder folder("failure_record");
  const fs::path record = result_failure_file(folder.dir(), "7_Data_Result.txt");
  write_result_failure(folder.dir(), "7_Data_Result.txt", "two\r\nlines");
  EXPECT_EQ(read_result_failure(record), "two  lines");
  write_result_failure(folder.dir(), "7_Data_Result.txt", std::string(5000, 'x'));
  EXPECT_EQ(read_result_failure(record), std::string(kMostFailureChars, 'x'));

  save_result_files(folder.dir(), "7_Data.txt", {"0,5000 0,5000  0,0000"}, {});
  EXPECT_FALSE(fs::exists(record));

  const fs::path elsewhere = folder.dir() / "elsewhere.failed";
  write_lines(elsewhere, {"a reason"});
  EXPECT_EQ(read_result_failure(elsewhere), "a reason");
  fs::create_symlink(elsewhere, record);
  EXPECT_FALSE(read_result_failure(record).has_value());
  fs::remove(record);
  write_lines(record, {"a reason", "and more"});
  EXPECT_FALSE(read_result_failure(record).has_value());
}

// Every column is computed once for both epoch counts and gives exactly the values of two
// separate computations from scratch, whichever count is the longer; a file that fails costs
// the others nothing, and the reference data is loaded once.
TEST(WorkerBatch, ColumnsGiveTheValuesOfSeparateComputations) {
  for (const auto& [ep1, ep2] : {std::pair{3, 2}, std::pair{1, 2}}) {
    Folder folder("columns", std::to_string(ep1), std::to_string(ep2));
    const auto lines = series_lines(60, 3);
    folder.write("1_Data.txt", lines);
    folder.write("2_words.txt", {"a", "b", "c", "d", "e"});
    std::vector<std::string> huge;
    for (int i = 0; i < 60; ++i) huge.push_back(i % 2 ? "1e308" : "-1e308");
    folder.write("3_huge.txt", huge);
    // Before the file of three columns: a last-result file is named by the second it is written
    // in, and a later file's record in the same second replaces it.
    folder.write("0_Data.txt", series_lines(40, 1));

    CountingEngine engine;
    BatchHooks hooks;
    Told told;
    told.listen(hooks);
    std::vector<int> columns_started;
    hooks.column_started = [&](int column, int, const ColumnReading&) {
      columns_started.push_back(column);
    };
    const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), hooks);
    EXPECT_EQ(outcome.without_result, (std::vector<std::string>{"2_words.txt", "3_huge.txt"}));
    EXPECT_EQ(told.failed["2_words.txt"], "No value of column 1 of \"2_words.txt\" is a number.");
    EXPECT_NE(told.failed["3_huge.txt"].find("too large"), std::string::npos);
    EXPECT_EQ(read_result_failure(result_failure_file(folder.dir(), "3_huge_Result.txt")),
              told.failed["3_huge.txt"]);
    EXPECT_EQ(engine.loads, 1);
    EXPECT_EQ(columns_started, (std::vector<int>{1, 1, 2, 3, 1}));

    Engine separate(load_reference(kDistCalculator, kMnistLine), 1);
    separate.set_training_memo(false);
    std::vector<double> series(std::size_t(kMaxSeriesLength) + 1);
    std::vector<std::string> expected_lines;
    std::vector<std::string> expected_runs;
    for (int column = 1; column <= 3; ++column) {
      fill_series(lines, column, 60, series, '.');
      std::string texts[2];
      const int epochs[2] = {ep1, ep2};
      for (int i = 0; i < 2; ++i) {
        const auto value =
            compute_entropy(separate, std::span(series).subspan(1, 60), 2, {epochs[i]});
        texts[i] = Engine::varkon_text(*value[0], '.');
        expected_runs.push_back(
            std::to_string(column) + "\t" + texts[i] + "\t" + std::to_string(epochs[i]) +
            "\t60\tfile name=" + (folder.dir() / "DATA" / "1_Data.txt").string());
      }
      expected_lines.push_back(make_result_line(texts[0], texts[1], *strict_decimal(texts[0], '.'),
                                                *strict_decimal(texts[1], '.'), '.'));
    }
    EXPECT_EQ(folder.results(),
              (std::vector<std::string>{"0_Data_Result.txt", "1_Data_Result.txt"}));
    EXPECT_EQ(folder.result("1_Data_Result.txt"), expected_lines) << ep1 << "," << ep2;
    const auto source = read_result_source(result_source_file(folder.dir(), "1_Data_Result.txt"));
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(source->series, "1_Data.txt");
    EXPECT_EQ(source->series_checksum, file_checksum(folder.dir() / "DATA" / "1_Data.txt"));
    bool found = false;  // the record of 1_Data.txt's runs, among the last-result files
    for (const auto& name : Folder::names_in(folder.dir() / "Results")) {
      found = found || read_lines(folder.dir() / "Results" / name) == expected_runs;
    }
    EXPECT_TRUE(found);
  }
}

// The settings of the init file as the batch reads them, and what it tells of each line that
// does not say what it is read as.
TEST(WorkerBatch, InitLinesAreToldWhenTheyAreReadAsSomethingElse) {
  const std::vector<std::string> good = {"4", "1", "AUTO=YES", "METHOD=5", "N=19625", "Path="};
  auto with = [&](std::size_t line, const std::string& text) {
    auto lines = good;
    lines[line] = text;
    return lines;
  };
  struct Case {
    std::vector<std::string> lines;
    std::string told;  // "" for nothing
  };
  const Case cases[] = {
      {good, ""},
      {with(0, " 7"), ""},
      {with(0, "007"), ""},
      {with(0, "abc"), "line 1, \"abc\", is read as 1 epoch"},
      {with(0, "0"), "line 1, \"0\", is read as 1 epoch"},
      {with(0, "-5"), "line 1, \"-5\", is read as 1 epoch"},
      {with(0, "1e3"), "line 1, \"1e3\", is read as 1 epoch"},
      {with(1, "4.5"), "line 2, \"4.5\", is read as 4 epochs"},
      {with(3, "METHOD=7"), "line 4, \"METHOD=7\", names no method from 1 to 6: Method 5 is used"},
      {with(3, "METHOD=abc"),
       "line 4, \"METHOD=abc\", names no method from 1 to 6: Method 5 is used"},
      {with(4, "N=abc"), "line 5, \"N=abc\", is read as N=5"},
      {with(4, "N=-1"), "line 5, \"N=-1\", is read as N=5"},
      {with(4, "N=30000"), "line 5, \"N=30000\", is read as N=19625"},
      {with(4, "N=12x"), "line 5, \"N=12x\", is read as N=12"},
      {with(4, "N=400"), ""},
      {{"4.5", "x", "AUTO=YES", "METHOD=9", "N=3"},
       "line 1, \"4.5\", is read as 4 epochs; line 2, \"x\", is read as 1 epoch; line 4, "
       "\"METHOD=9\", names no method from 1 to 6: Method 5 is used; line 5, \"N=3\", is read "
       "as N=5"},
      {{"4", "1"}, ""},  // lines that are missing are refused for each file, not told here
  };
  for (const Case& c : cases) {
    EXPECT_EQ(init_file_warning(c.lines, 5), c.told) << c.lines[0] << "|" << c.lines[1];
  }
  EXPECT_EQ(epochs_warning(with(3, "METHOD=7")), "");  // the window's START reads epochs only
}

// An epoch count that would run for ever ends the batch before anything is computed, naming the
// init file and its line.
TEST(WorkerBatch, RefusesAnInitFileOfTooManyEpochs) {
  Folder folder("too_many_epochs");
  folder.set_init({"4", "99999999999", "AUTO=YES", "METHOD=5", "N=19625", kMnistLine});
  folder.write("1_Data.txt", series_lines(50, 1));
  for (const bool in_lanes : {false, true}) {
    CountingEngine engine;
    BatchHooks hooks;
    hooks.message = [](const std::string&) {};
    try {
      if (in_lanes) {
        run_worker_batch_in_lanes(folder.batch(), engine.lanes(4), 1, hooks);
      } else {
        run_worker_batch(folder.batch(), engine.source(), hooks);
      }
      ADD_FAILURE() << "the batch ran, in lanes: " << in_lanes;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Init.txt, line 2, \"99999999999\" asks for more than the 1000000 epochs a "
                "training may take");
    }
    EXPECT_EQ(engine.loads, 0);
    EXPECT_TRUE(folder.results().empty());
  }
}

// A batch tells its init file once and computes with what the lines are read as: epochs "abc"
// and "4.5" as 1 and 4, N "abc" as 5, a method line naming none as the batch's method.
TEST(WorkerBatch, ComputesWithTheInitLinesAsTheyAreRead) {
  Folder folder("init_read");
  folder.set_init({"abc", "4.5", "AUTO=YES", "METHOD=7", "N=abc", kMnistLine});
  folder.write("1_Data.txt", series_lines(50, 1));
  CountingEngine engine;
  BatchHooks hooks;
  std::vector<std::string> messages;
  hooks.message = [&](const std::string& text) { messages.push_back(text); };
  std::vector<RunRecord> runs;
  hooks.value_done = [&](const RunRecord& run) { runs.push_back(run); };
  const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), hooks);
  EXPECT_TRUE(outcome.without_result.empty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "\"" + (folder.dir() / "Init.txt").string() +
                             "\": line 1, \"abc\", is read as 1 epoch; line 2, \"4.5\", is read "
                             "as 4 epochs; line 4, \"METHOD=7\", names no method from 1 to 6: "
                             "Method 2 is used; line 5, \"N=abc\", is read as N=5");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].epochs, 1);
  EXPECT_EQ(runs[1].epochs, 4);
  EXPECT_EQ(runs[0].n, 5);
}

// What the reading made of a series file is told once for the file, every column together,
// before its computation; the values computed are those of the reading rules.
TEST(WorkerBatch, SeriesFilesAreToldOnceWithThePlaceAndComputedAsRead) {
  Folder folder("series_told");
  auto lines = series_lines(40, 2);
  lines[4] = "";
  lines[9] = "1e400\t0.5";
  folder.write("1_Data.txt", lines);
  folder.write("2_empty_lines.txt", std::vector<std::string>(40, ""));
  folder.write("3_clean.txt", series_lines(40, 1));
  // A byte-order mark before line 1 is left out, told: line 1 is the clean file's value.
  write_file_atomically(folder.dir() / "DATA" / "4_marked.txt",
                        "\xEF\xBB\xBF" + lines_text(series_lines(40, 1)));
  CountingEngine engine;
  BatchHooks hooks;
  std::vector<std::string> messages;
  hooks.message = [&](const std::string& text) { messages.push_back(text); };
  std::vector<std::vector<std::string>> previews;  // the values each column is computed with
  hooks.column_started = [&](int, int, const ColumnReading& reading) {
    previews.push_back(reading.preview);
  };
  const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), hooks);
  EXPECT_TRUE(outcome.without_result.empty());
  EXPECT_EQ(folder.results(),
            (std::vector<std::string>{"1_Data_Result.txt", "2_empty_lines_Result.txt",
                                      "3_clean_Result.txt", "4_marked_Result.txt"}));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0],
            "\"1_Data.txt\": 2 of the 80 values of columns 1 to 2 are empty lines and count as 0, "
            "the first on line 5; 1 of the 80 values of columns 1 to 2 is a number out of the "
            "range of a double and counts as 0, the first on line 10, column 1: \"1e400\"");
  EXPECT_EQ(messages[1],
            "\"2_empty_lines.txt\": 40 of the 40 values of column 1 are empty lines and count as "
            "0, the first on line 1");
  EXPECT_EQ(messages[2], "\"4_marked.txt\": a UTF-8 byte-order mark at its start left out");
  ASSERT_EQ(previews.size(), 5u);  // two columns, then one, one and one
  EXPECT_EQ(previews[4], previews[3]);
  EXPECT_EQ(previews[0][4], "5\t0");
  EXPECT_EQ(previews[0][9], "10\t0");
  EXPECT_EQ(previews[1][9], "10\t0.5");
  EXPECT_EQ(previews[2][29], "30\t0");
  EXPECT_EQ(previews[2].size(), 30u);
}

// A stop ends the column loop and the batch: a file stopped before its last column gets no
// result file (fewer lines than columns would pass for a whole result), only its record of runs
// and the reason; one stopped after its last column is whole; the files not reached get nothing.
TEST(WorkerBatch, StopEndsTheColumnsAndTheBatch) {
  struct Case {
    const char* name;
    int columns;         // of 1_Data.txt; the stop comes once its first column is done
    bool whole;          // 1_Data.txt gets its result file
    const char* reason;  // recorded for it otherwise
  };
  const Case cases[] = {
      {"stop_after_first_of_three", 3, false,
       "Stopped after 1 of 3 columns: a result file is written only for all of them"},
      {"stop_after_the_only", 1, true, nullptr},
  };
  for (const Case& c : cases) {
    Folder folder(c.name);
    folder.write("1_Data.txt", series_lines(50, c.columns));
    folder.write("2_Data.txt", series_lines(50, 1));
    CountingEngine engine;
    BatchHooks hooks;
    int columns_done = 0;
    hooks.column_done = [&](const std::string&) { ++columns_done; };
    hooks.stop_requested = [&] { return columns_done > 0; };
    Told told;
    told.listen(hooks);
    const BatchOutcome outcome = run_worker_batch(folder.batch(), engine.source(), hooks);
    EXPECT_TRUE(outcome.stopped) << c.name;
    const auto failure =
        read_result_failure(result_failure_file(folder.dir(), "1_Data_Result.txt"));
    if (c.whole) {
      EXPECT_EQ(outcome.without_result, std::vector<std::string>{"2_Data.txt"}) << c.name;
      EXPECT_EQ(folder.results(), std::vector<std::string>{"1_Data_Result.txt"}) << c.name;
      EXPECT_EQ(folder.result("1_Data_Result.txt").size(), 1u) << c.name;
      EXPECT_FALSE(failure.has_value()) << c.name;
    } else {
      EXPECT_EQ(outcome.without_result, (std::vector<std::string>{"1_Data.txt", "2_Data.txt"}))
          << c.name;
      EXPECT_TRUE(folder.results().empty()) << c.name;
      EXPECT_EQ(failure, std::optional<std::string>(c.reason)) << c.name;
      EXPECT_EQ(told.refused["1_Data.txt"], c.reason) << c.name;
    }
    // The two values of the column computed are kept in the record of runs either way.
    const auto records = Folder::names_in(folder.dir() / "Results");
    ASSERT_EQ(records.size(), 1u) << c.name;
    EXPECT_EQ(read_lines(folder.dir() / "Results" / records[0]).size(), 2u) << c.name;
  }

  // Stopped during the training of its first column (in lanes: of the group holding it): no
  // value, no line, no result file nor record of runs, and the next file not reached.
  CountingEngine engine;
  for (const int lanes : {1, 4}) {
    Folder during("stop_training", "2", "1");
    during.write("1_Data.txt", series_lines(50, 2));
    during.write("2_Data.txt", series_lines(50, 1));
    BatchHooks training_stop;
    bool trained = false;
    training_stop.entropy.training.epoch_started = [&](int) { trained = true; };
    training_stop.stop_requested = [&] { return trained; };
    std::vector<RunRecord> runs;
    training_stop.value_done = [&](const RunRecord& run) { runs.push_back(run); };
    const BatchOutcome stopped =
        lanes == 1
            ? run_worker_batch(during.batch(), engine.source(), training_stop)
            : run_worker_batch_in_lanes(during.batch(), engine.lanes(lanes), 2, training_stop);
    EXPECT_TRUE(stopped.stopped) << lanes;
    EXPECT_EQ(stopped.without_result, (std::vector<std::string>{"1_Data.txt", "2_Data.txt"}))
        << lanes;
    EXPECT_TRUE(runs.empty()) << lanes;
    EXPECT_TRUE(during.results().empty()) << lanes;
    EXPECT_TRUE(Folder::names_in(during.dir() / "Results").empty()) << lanes;
    EXPECT_EQ(read_result_failure(result_failure_file(during.dir(), "1_Data_Result.txt")),
              std::optional<std::string>(
                  "Stopped after 0 of 2 columns: a result file is written only for all of them"))
        << lanes;
  }
}

// Columns computed in lanes, across files and on engines side by side, give the batch of one
// series at a time exactly: the same result files byte for byte, the same records, refusals and
// errors, the columns taken in the same order; a column that overflows, a file refused in its
// second column, placeholders and short files between the series change nothing.
TEST(WorkerBatch, LanesGiveTheBatchOfOneSeriesAtATime) {
  struct Outcome {
    BatchOutcome outcome;
    Told told;
    std::vector<std::string> records;
    std::vector<int> columns;
    std::map<std::string, std::vector<std::string>> results;
  };
  auto run = [](int lanes, int threads) {
    Folder folder("lanes_" + std::to_string(lanes) + "_" + std::to_string(threads), "2", "1");
    folder.write("0_Data.txt", series_lines(40, 1));
    folder.write("1_Data.txt", series_lines(60, 3));
    folder.write("2_words.txt", {"a", "b", "c", "d", "e"});
    std::vector<std::string> huge;
    for (int i = 0; i < 60; ++i) huge.push_back(i % 2 ? "1e308" : "-1e308");
    folder.write("3_huge.txt", huge);
    folder.write("4_turbo.txt", {"TURBO"});
    folder.write("5_short.txt", {"1", "2", "3"});
    std::vector<std::string> second_words = series_lines(30, 1);
    for (auto& line : second_words) line += "\tx";
    folder.write("6_second_words.txt", second_words);
    for (const int n : {30, 45, 80, 25}) {
      folder.write("7_Data_" + std::to_string(n) + ".txt", series_lines(n, 1));
    }
    CountingEngine engine;
    BatchHooks hooks;
    Outcome out;
    out.told.listen(hooks);
    hooks.column_started = [&](int column, int, const ColumnReading&) {
      out.columns.push_back(column);
    };
    hooks.value_done = [&](const RunRecord& run) { out.records.push_back(run.line); };
    // Lanes 0: the width chosen from the number of series, as the headless worker does.
    out.outcome =
        lanes == 1 ? run_worker_batch(folder.batch(), engine.source(), hooks)
        : lanes == 0
            ? run_worker_batch_in_lanes(folder.batch(), engine.lanes(batch_lanes()), threads, hooks,
                                        engine.source())
            : run_worker_batch_in_lanes(folder.batch(), engine.lanes(lanes), threads, hooks);
    for (const auto& name : folder.results()) out.results[name] = folder.result(name);
    EXPECT_EQ(engine.loads, 1);
    return out;
  };
  const Outcome one = run(1, 1);
  EXPECT_EQ(
      one.outcome.without_result,
      (std::vector<std::string>{"2_words.txt", "3_huge.txt", "5_short.txt", "6_second_words.txt"}));
  EXPECT_EQ(one.results.size(), 7u);
  struct Case {
    int lanes, threads;
  };
  for (const Case c : {Case{4, 1}, Case{4, 2}, Case{8, 1}, Case{0, 1}, Case{0, 2}}) {
    const Outcome lanes = run(c.lanes, c.threads);
    const std::string which = std::to_string(c.lanes) + " lanes, " + std::to_string(c.threads);
    EXPECT_EQ(lanes.outcome.without_result, one.outcome.without_result) << which;
    EXPECT_EQ(lanes.told.refused, one.told.refused) << which;
    EXPECT_EQ(lanes.told.failed, one.told.failed) << which;
    EXPECT_EQ(lanes.columns, one.columns) << which;
    EXPECT_EQ(lanes.results, one.results) << which;
    // The records name the file by its path, which holds the folder's name.
    ASSERT_EQ(lanes.records.size(), one.records.size()) << which;
    for (std::size_t i = 0; i < one.records.size(); ++i) {
      const auto cut = [](const std::string& line) { return line.substr(0, line.rfind('/')); };
      EXPECT_EQ(cut(lanes.records[i]).substr(0, cut(lanes.records[i]).rfind('\t')),
                cut(one.records[i]).substr(0, cut(one.records[i]).rfind('\t')))
          << which;
    }
  }
}

// A worker with fewer series than a batch is worth computes them on the engine of one series and
// makes no batch engine (a batch of eight costs several times one series); the values and files
// are those of the batch.
TEST(WorkerBatch, FewSeriesTakeTheEngineOfOneSeries) {
  struct Case {
    std::vector<int> columns;  // of each series file
    bool batch_engine_made;
  };
  for (const Case& c : {Case{{1}, false}, Case{{2, 1}, false}, Case{{2, 3}, true}}) {
    std::string which;
    for (int k : c.columns) which += std::to_string(k);
    auto run = [&](bool choose) {
      Folder folder("few_" + which + (choose ? "_chosen" : "_lanes"), "2", "1");
      for (std::size_t f = 0; f < c.columns.size(); ++f) {
        folder.write(std::to_string(f) + "_Data.txt", series_lines(40 + 10 * int(f), c.columns[f]));
      }
      CountingEngine engine;
      BatchHooks hooks;
      choose ? run_worker_batch_in_lanes(folder.batch(), engine.lanes(batch_lanes()), 1, hooks,
                                         engine.source())
             : run_worker_batch_in_lanes(folder.batch(), engine.lanes(batch_lanes()), 1, hooks);
      std::map<std::string, std::vector<std::string>> results;
      for (const auto& name : folder.results()) results[name] = folder.result(name);
      EXPECT_EQ(!engine.lane_engines.empty(), !choose || c.batch_engine_made) << which;
      EXPECT_EQ(results.size(), c.columns.size()) << which;
      return results;
    };
    EXPECT_EQ(run(true), run(false)) << which;
  }
}

}  // namespace
}  // namespace varkon
