// A whole calculation without processes: a stand-in executor plays the calculators, writing a
// result file for every series file of its worker folders.
#include "launcher/run/calculation.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/init_file.h"
#include "common/result_source.h"
#include "common/text_lines.h"
#include "launcher/run/worker_folders.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// Writes "0,5000 0,2500  -1,0000" for every n_Data.txt it is started on, with the record of the
// series it came from as a calculator does, unless told to leave position `skip` without a
// result; counts as ended at once.
class StandInExecutor : public platform::WorkerLauncher {
 public:
  // Positions are matched by the number that opens the file name, so 2 here leaves 2_Data.txt
  // without its 2_Data_Result.txt.
  std::vector<long> skip;
  std::vector<std::string> failures;  // reported although every result is there
  // Called inside start(), once the result files are written and the failures queued, so a test
  // can alter the worker area before the run reads its results. May be left empty.
  std::function<void()> after_start;
  int most = 30;
  std::string name() const override { return "stand-in"; }
  int max_workers() const override { return most; }
  void start(const std::vector<fs::path>& folders, const platform::WorkerLaunch&) override {
    for (const auto& folder : folders) {
      for (const auto& e : fs::directory_iterator(folder / "DATA")) {
        const std::string name = e.path().filename().string();
        // std::stol stops at the first character that is not a digit, so "12_Data.txt" gives 12. A
        // name without a leading number would throw.
        const long n = std::stol(name);
        if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
        const std::string result = std::to_string(n) + "_Data_Result.txt";
        write_vouched_result(folder, result, {"0,5000 0,2500  -1,0000"}, name,
                             file_checksum(e.path()));
      }
    }
    // A skipped position also counts as a worker failure, so a test that sets skip gets both a
    // missing result and a reason to look for in the error text.
    if (!skip.empty()) failures_.push_back("Worker 1: exit status 1");
    failures_.insert(failures_.end(), failures.begin(), failures.end());
    if (after_start) after_start();
  }
  // The results are on disk before start() returns, so there is never anything left to wait for.
  int running() override { return 0; }
  // Hands the failures over and forgets them, so each one is reported once.
  std::vector<std::string> take_failures() override {
    auto out = failures_;
    failures_.clear();
    return out;
  }
  void cancel() override {}

 private:
  std::vector<std::string> failures_;
};

// A fresh launcher folder under the temporary directory with a 12 by 12 matrix opened in the
// store. Each test needs its own name, since the constructor deletes whatever an earlier run left
// under that name. Nothing is removed afterwards.
struct LauncherFolder {
  fs::path dir;
  MatrixStore store;
  explicit LauncherFolder(const std::string& name) {
    dir = fs::temp_directory_path() / "varkon_calculation_test" / name;
    fs::remove_all(dir);
    for (const char* sub : {"DATA", "DATA_RESULT", "Results"}) {
      fs::create_directories(dir / "Varkon_for_copy" / sub);
    }
    fs::create_directories(dir / "data");
    write_lines(dir / "Varkon_for_copy" / "Varkon", {"#!/bin/sh"});
    std::vector<std::string> lines;
    // Cell (i, j) holds (i + j) % 5, so the first row starts 2 3 4 0 1 and the values stay within
    // 0 to 4.
    for (int i = 1; i <= 12; ++i) {
      std::string line;
      for (int j = 1; j <= 12; ++j) line += (j > 1 ? " " : "") + std::to_string((i + j) % 5);
      lines.push_back(line);
    }
    write_lines(dir / "data" / "m.txt", lines);
    open_matrix_file(store, dir / "data" / "m.txt", {});
  }
  // The base settings, which give nine series files on the 12 by 12 matrix, shared by two workers.
  // Tests change a copy, and the expected Init.txt lines below depend on ep1 = 4 and ep2 = 1.
  CalculationSettings settings() const {
    CalculationSettings s;
    s.S_text = "6";
    s.R_text = "1";
    s.Nth_text = "2";
    s.ep1 = 4;
    s.ep2 = 1;
    return s;
  }
};

// The first two lines and the method differ on purpose from what the settings produce (4, 1 and
// METHOD=1), so a line copied through unchanged would show.
const std::vector<std::string> kInit = {"7", "8", "AUTO=YES", "METHOD=5", "N=19625", "Path="};

// The worker-folder protocol over a stand-in for the calculator processes, which the test
// keeps a hand on.
struct Folders {
  StandInExecutor* processes;
  // Calculation takes this over. Folders(f).executor on a temporary moves without std::move; a
  // named Folders, needed when the test sets up processes first, has to move it explicitly.
  std::unique_ptr<SeriesExecutor> executor;
  explicit Folders(const LauncherFolder& f) {
    auto stand_in = std::make_unique<StandInExecutor>();
    // Taken before the move on the next line, which leaves stand_in null.
    processes = stand_in.get();
    executor = std::make_unique<WorkerFolderExecutor>(std::move(stand_in), f.dir);
  }
};

TEST(Calculation, RunsToTheEndAndSavesTheListAndTheMaps) {
  LauncherFolder f("whole");
  std::vector<std::string> heard;
  CalculationHooks hooks;
  hooks.saved = [&](const std::string& path) { heard.push_back(path); };
  Calculation run(f.store, f.settings(), kInit, f.dir, Folders(f).executor, hooks);
  run.run_to_end(0, 1);
  EXPECT_EQ(read_lines(f.dir / "Varkon_for_copy" / "Init.txt"),
            (std::vector<std::string>{"4", "1", "AUTO=YES", "METHOD=1", "N=19625", "Path="}));
  EXPECT_EQ(run.estimate().N_Files, 9);
  ASSERT_EQ(run.result_list().size(), 9u);
  EXPECT_EQ(run.result_list()[0], "1 0.5000 0.2500  -1.0000");
  EXPECT_EQ(run.result_list()[8], "49 0.5000 0.2500  -1.0000");
  EXPECT_EQ(run.maps().Map_Ep1.at(1, 1), 0.5);
  EXPECT_EQ(run.ep1_word(), "Varkon2D(4)");
  // The hook hears of every saved file, in the order in which saved_files() lists them.
  EXPECT_EQ(heard, run.saved_files());
  ASSERT_EQ(heard.size(), 7u);  // the list, four maps, the main map's bitmap and PNG
  for (const auto& path : heard) EXPECT_TRUE(fs::exists(path)) << path;
  // The folder itself must remain, only emptied: is_empty throws for a path that does not exist.
  EXPECT_TRUE(fs::is_empty(f.dir / "ALL_DATA"));
  EXPECT_EQ(run.last_running(), -1);
}

TEST(Calculation, TheWorkersInitFileIsAlwaysCompleteAndAutomatic) {
  using L = std::vector<std::string>;
  // An empty template, one cut off after three lines, and a full one with a bad third line. The
  // first four lines are always replaced; N, Path and any further lines are kept where the
  // template has them.
  const struct {
    L template_init;
    L written;
  } cases[] = {
      {{}, {"4", "1", "AUTO=YES", "METHOD=3", "N=19625", "Path="}},
      {{"7", "8", "AUTO=YES "}, {"4", "1", "AUTO=YES", "METHOD=3", "N=19625", "Path="}},
      {{"7", "8", "junk", "METHOD=9", "N=500", "Path=/m/", "extra"},
       {"4", "1", "AUTO=YES", "METHOD=3", "N=500", "Path=/m/", "extra"}},
  };
  for (const auto& c : cases) {
    // Templates with fewer than five or six lines have no such element to index, so an empty line
    // stands in for it.
    const std::string n_line = c.template_init.size() > 4 ? c.template_init[4] : "";
    const std::string mnist_line = c.template_init.size() > 5 ? c.template_init[5] : "";
    EXPECT_EQ(init_file_lines(
                  {4, 1, 3, n_from_template_line(n_line), mnist_from_template_line(mnist_line)},
                  c.template_init),
              c.written);
  }
}

TEST(Calculation, AMissingResultNamesTheFileAndTheWorkersFailure) {
  LauncherFolder f("missing");
  Folders folders(f);
  // Set before the executor is moved into the run; start() reads it only when the run gets there.
  folders.processes->skip = {2, 7, 9};
  Calculation run(f.store, f.settings(), kInit, f.dir, std::move(folders.executor));
  try {
    run.run_to_end(0, 1);
    FAIL() << "the run ended without a result file";
  } catch (const CalculationFailed& error) {
    const std::string text = error.what();
    // The first missing position is named by its file, and the full list follows as a count with
    // the positions.
    EXPECT_NE(text.find("2_Data_Result.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("Worker 1: exit status 1"), std::string::npos) << text;
    EXPECT_NE(text.find("3 positions have no result: 2 7 9"), std::string::npos) << text;
  }
  // A failed run leaves its worker folders in place, series files included, whereas a successful
  // one empties ALL_DATA.
  EXPECT_TRUE(fs::exists(f.dir / "ALL_DATA" / "1_Potok" / "DATA" / "2_Data.txt"));
}

// All nine results are there, yet one reported failure is enough to fail the run, and it does so
// before anything is saved.
TEST(Calculation, AWorkerThatEndedAbnormallyFailsTheRunEvenWithResults) {
  LauncherFolder f("abnormal");
  Folders folders(f);
  folders.processes->failures = {"Worker 2: ended by signal 9"};
  Calculation run(f.store, f.settings(), kInit, f.dir, std::move(folders.executor));
  try {
    run.run_to_end(0, 1);
    FAIL() << "the run counted a killed worker's folder as done";
  } catch (const CalculationFailed& error) {
    EXPECT_NE(std::string(error.what()).find("Worker 2: ended by signal 9"), std::string::npos);
  }
  EXPECT_TRUE(run.saved_files().empty());
}

// Position 1 gets no result from the workers, so the only file that could answer for it is the one
// lying in the template. Accepting that one would let the run end normally.
TEST(Calculation, StaleResultsInTheTemplateNeverCount) {
  LauncherFolder f("stale");
  write_lines(f.dir / "Varkon_for_copy" / "DATA_RESULT" / "1_Data_Result.txt",
              {"0,9999 0,9999  0,0000"});
  Folders folders(f);
  folders.processes->skip = {1};
  Calculation run(f.store, f.settings(), kInit, f.dir, std::move(folders.executor));
  EXPECT_THROW(run.run_to_end(0, 1), CalculationFailed);
}

TEST(Calculation, ASecondRunOnTheSameWorkerAreaIsRefusedAndChangesNothing) {
  LauncherFolder f("two_runs");
  const fs::path template_init = f.dir / "Varkon_for_copy" / "Init.txt";
  // Both runs are rooted in the same folder and so compete for one ALL_DATA. Planning does not
  // claim it; clone() does, which is why the second plan() passes and only its clone() throws.
  Calculation first(f.store, f.settings(), kInit, f.dir, Folders(f).executor);
  first.plan();
  first.clone();
  const auto first_init = read_lines(template_init);
  auto other = f.settings();
  other.ep1 = 2;
  other.method = 3;
  Calculation second(f.store, other, kInit, f.dir, Folders(f).executor);
  second.plan();
  try {
    second.clone();
    FAIL() << "two runs shared one worker area";
  } catch (const CalculationFailed& error) {
    EXPECT_NE(std::string(error.what()).find("in use by the run of process"), std::string::npos)
        << error.what();
  }
  // Neither the template nor the first run's workers heard of the refused run.
  EXPECT_EQ(read_lines(template_init), first_init);
  EXPECT_EQ(read_lines(f.dir / "ALL_DATA" / "2_Potok" / "Init.txt"), first_init);
  // "Clear ALL_DATA folder" is refused too while the run holds the area.
  EXPECT_THROW(clear_worker_area(f.dir), std::runtime_error);
  EXPECT_TRUE(fs::exists(f.dir / "ALL_DATA" / "2_Potok"));
  // The rest of the run step by step, in the order the steps depend on: series files, workers,
  // results, then outputs.
  first.generate();
  first.start();
  first.read_results();
  first.save_outputs();
  second.clone();  // free again once the first has its results
  // Index 3 is the METHOD line. The first run wrote METHOD=1, so a 3 here shows that the worker
  // folders were really made anew for the second run.
  EXPECT_EQ(read_lines(f.dir / "ALL_DATA" / "1_Potok" / "Init.txt")[3], "METHOD=3");
}

TEST(Calculation, WorkersComputeWithTheRunsOwnSettingsWhateverTheTemplateSaysByThen) {
  LauncherFolder f("own_settings");
  Calculation run(f.store, f.settings(), kInit, f.dir, Folders(f).executor);
  run.plan();
  // Another Launcher sharing the template writes its settings between plan and clone.
  write_lines(f.dir / "Varkon_for_copy" / "Init.txt",
              {"9", "9", "AUTO=YES", "METHOD=6", "N=19625", "Path="});
  run.clone();
  const std::vector<std::string> own = {"4", "1", "AUTO=YES", "METHOD=1", "N=19625", "Path="};
  // Two workers, as Nth_text is "2" in the settings.
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(read_lines(f.dir / "ALL_DATA" / (std::to_string(k) + "_Potok") / "Init.txt"), own);
  }
  EXPECT_EQ(run.task().ep1, 4);
  EXPECT_EQ(run.task().method, 1);
  EXPECT_EQ(run.task().N, 19625);
}

// The number of workers is the smallest of the number asked for, the executor's limit and the
// number of positions. With 200 asked for and 144 positions, a limit of 30 gives 30, and the
// larger cluster limit gives 144.
TEST(Calculation, ThePlanKeepsToTheExecutorsWorkerLimit) {
  LauncherFolder f("many_workers");
  auto settings = f.settings();
  settings.S_text = "1";  // 144 positions
  settings.Nth_text = "200";
  Calculation local(f.store, settings, kInit, f.dir, Folders(f).executor);
  local.plan();
  EXPECT_EQ(local.estimate().Nth, 30);
  Folders cluster_folders(f);
  cluster_folders.processes->most = kMaxWorkerFolders;
  Calculation cluster(f.store, settings, kInit, f.dir, std::move(cluster_folders.executor));
  cluster.plan();
  EXPECT_EQ(cluster.estimate().Nth, 144);
  // The parameters carry the reduced number too, not the "200" that was typed in.
  EXPECT_EQ(cluster.run_parameters().Nth_text, "144");
}

TEST(Calculation, ARefusedPlanWritesNothing) {
  LauncherFolder f("refused");
  auto settings = f.settings();
  settings.R_text = "0";
  Calculation run(f.store, settings, kInit, f.dir, Folders(f).executor);
  EXPECT_THROW(run.run_to_end(0, 1), CalculationFailed);
  // LauncherFolder creates neither of these, so finding one would mean the run wrote before its
  // plan was accepted.
  EXPECT_FALSE(fs::exists(f.dir / "ALL_DATA"));
  EXPECT_FALSE(fs::exists(f.dir / "Varkon_for_copy" / "Init.txt"));
}

// Sets or clears the immutable flag; false where the file system has none.
bool set_immutable(const fs::path& path, bool on) {
  // Reading and setting the flags needs only an open descriptor, so read-only is enough, even for
  // a file that is already immutable.
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    // Changes the one bit and keeps the file's other flags, which FS_IOC_SETFLAGS would otherwise
    // overwrite.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    // Linux also refuses this to a process without the privilege to change the immutable flag, so
    // false can mean that as well.
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

TEST(Calculation, AWorkerAreaThatCannotBeClearedStillGetsTheMapsSaved) {
  LauncherFolder f("clear_fails");
  Folders folders(f);
  const fs::path stuck = f.dir / "ALL_DATA" / "1_Potok" / "stuck";
  bool immutable = false;
  // Runs after the results are written and before they are collected, so the run has everything it
  // needs and fails only when it comes to delete the folder. The captured locals are declared
  // before the run and outlive it.
  folders.processes->after_start = [&] {
    write_lines(stuck, {"x"});
    immutable = set_immutable(stuck, true);
  };
  Calculation run(f.store, f.settings(), kInit, f.dir, std::move(folders.executor));
  std::string error;
  try {
    run.run_to_end(0, 1);
  } catch (const CalculationFailed& e) {
    error = e.what();
  }
  // Comes before the skip and the assertions, which can leave the test early. A file left
  // immutable would make remove_all fail the next time this folder is set up.
  if (immutable) set_immutable(stuck, false);
  // Without the flag the file can be deleted like any other, so there is no failure to check.
  if (!immutable) GTEST_SKIP() << "no immutable files on this file system";
  EXPECT_NE(error.find("ALL_DATA"), std::string::npos) << error;
  // The same seven files as in an undisturbed run, although run_to_end threw.
  ASSERT_EQ(run.saved_files().size(), 7u);
  for (const auto& path : run.saved_files()) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace varkon
