// The threads executor: what a checkpoint may hand a resumed run, and how its threads share the
// positions out and report the ones they could not compute.
#include "launcher/run/thread_executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <span>
#include <thread>

#include "common/result_line.h"
#include "common/text_lines.h"
#include "launcher/maps/series_generation.h"
#include "map/position_threads.h"
#include "map/run_plan.h"
#include "map/series_read_back.h"
#include "tests/full_disk.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// The static local loads the reference data on the first call, and later calls share it, so the
// tests of one process pay for the loading once.
const Reference& reference() {
  static const Reference loaded =
      load_reference(std::filesystem::path(VARKON_CALCULATOR_DIR), "Path=");
  return loaded;
}

// Empties the folder before handing it out, so a checkpoint left by an earlier run or an earlier
// case of the same name cannot be resumed by mistake.
fs::path folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "varkon_thread_executor_test" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

Checkpoint at(const fs::path& file) {
  Checkpoint checkpoint;
  checkpoint.file = file;
  return checkpoint;
}

// A plan with all its positions given to worker 1, one epoch for both counts and series of 25
// values. `record` holds the settings that are written at the head of a checkpoint and compared
// again on a resume.
SeriesPlan plan_of(long positions) {
  SeriesPlan plan;
  plan.estimate.N_Files = positions;
  plan.estimate.Nth = 1;
  plan.estimate.Files_per_worker[1] = int(positions);
  plan.task.method = 1;
  plan.task.ep1 = 1;
  plan.task.ep2 = 1;
  plan.task.N = 25;
  plan.holder = "the test";
  plan.record = {{"matrix", "m.txt"}, {"positions", std::to_string(positions)}};
  return plan;
}

// A checkpoint of `plan` whose results section holds `lines`.
void write_checkpoint(const fs::path& file, const SeriesPlan& plan,
                      const std::vector<std::string>& lines) {
  std::string text = plan_text(plan.record) + "results\n";
  for (const auto& line : lines) text += line + "\n";
  write_file_atomically(file, text);
}

// A repeatable series without random numbers: s * 7 % 11 passes through all of 0 to 10 before
// repeating, so the values lie between -5 and 5 times `scale`, beginning with -5, 2 and -2.
std::vector<double> series(int n, double scale) {
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) v[std::size_t(s)] = scale * ((s * 7 % 11) - 5);
  return v;
}

// The series the tests give position t.
std::vector<double> series_of(long t) {
  return series(25, 0.1 + 0.01 * double(t));
}

constexpr const char* kResult = "0,5000 0,2500  -1,0000";

// Position t's line as a run writes it: its result bound to `of`, its own series by default.
std::string result_entry(long t, const std::vector<double>& of = {}) {
  const std::vector<double> bound = of.empty() ? series_of(t) : of;
  return std::to_string(t) + "\t" + kResult + "\t" +
         series_binding(series_as_read(bound, 25), *possible_result(kResult));
}

// Every position 0..count-1 with a result a calculator could write.
std::vector<std::string> whole_results(long count) {
  std::vector<std::string> lines;
  for (long t = 0; t < count; ++t) lines.push_back(result_entry(t));
  return lines;
}

// Prepares `plan` and gives every position its series: how many results were kept.
long resumed(ThreadExecutor& executor, const SeriesPlan& plan) {
  executor.prepare(plan);
  for (long t = 0; t < plan.estimate.N_Files; ++t) executor.add_series(t, series_of(t));
  return executor.done();
}

// Counts the loads and still returns the real reference, so it also serves the tests that do
// compute. The counter is held by reference and must outlive the executor, which is why tests
// declare it first.
ReferenceSource never_loaded(std::atomic<int>& loads) {
  return [&loads](const SeriesTask&) {
    ++loads;
    return reference();
  };
}

// Polls until no thread is running. Tests that compute call it between start() and results(),
// since start() does not wait for the threads.
void wait_for(SeriesExecutor& executor) {
  while (executor.running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(ThreadCheckpoint, OnlyPossibleResultsOfThePlansPositionsAreKeptAndTheRestIsTold) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // added to the results of positions 0..3
    long kept;                       // of 6 positions
    std::string told;                // in the note; empty: nothing told
  };
  const Case cases[] = {
      {"whole", {}, 4, ""},
      {"values out of 0..1", {"4\t7,0000 9,0000  0,2222"}, 4, "line 8"},
      {"inertia that does not follow", {"4\t0,5000 0,2500  0,5000"}, 4, "no result"},
      {"text after the position", {"4abc\t0,5000 0,2500  -1,0000"}, 4, "no position"},
      {"beyond the plan", {"6\t0,5000 0,2500  -1,0000"}, 4, "no position"},
      {"placeholder", {"4\t0 0  0"}, 4, "no result"},
      {"another run appended",
       {"matrix=other.txt", "results", "0\t0,1000 0,2000  0,5000"},
       3,
       "4 recorded results"},
      {"the same line twice", {result_entry(0)}, 4, ""},
      // A line of another matrix's checkpoint with the same settings: bound to its series.
      {"another series",
       {result_entry(4, series(25, 3.0))},
       4,
       "line 8 of \"" +
           (fs::temp_directory_path() / "varkon_thread_executor_test" / "kept" / "checkpoint.txt")
               .string() +
           "\" (position 5) was computed from another series than this position's"},
      {"written before results were bound",
       {"4\t0,5000 0,2500  -1,0000"},
       4,
       "(position 5) holds no checksum binding it to its series"},
      // Control bytes of a garbage line reach no terminal.
      {"control bytes", {std::string("4\x1b[2J\t\x07")}, 4, "\"4\\x1b[2J\\x09\\x07\", names no"},
  };
  for (const Case& c : cases) {
    const fs::path dir = folder("kept");
    const SeriesPlan fresh = plan_of(6);
    auto lines = whole_results(4);
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    write_checkpoint(dir / "checkpoint.txt", fresh, lines);
    std::atomic<int> loads{0};
    ThreadExecutor executor(1, never_loaded(loads), at(dir / "checkpoint.txt"));
    SeriesPlan plan = fresh;
    plan.resume = true;
    EXPECT_EQ(resumed(executor, plan), c.kept) << c.name;
    const std::string note = executor.resume_note();
    if (c.told.empty()) {
      EXPECT_EQ(note, "") << c.name;
    } else {
      EXPECT_NE(note.find(c.told), std::string::npos) << c.name << ": " << note;
      EXPECT_NE(note.find("checkpoint.txt"), std::string::npos) << c.name << ": " << note;
    }
    // What is not kept is gone from the checkpoint: a later resume is not told again.
    executor.cancel();
    ThreadExecutor again(1, never_loaded(loads), at(dir / "checkpoint.txt"));
    EXPECT_EQ(resumed(again, plan), c.kept) << c.name;
    EXPECT_EQ(again.resume_note(), "") << c.name;
  }
}

TEST(ThreadCheckpoint, ALineEndingInCrLfIsReadAndARefusalPrintsNoCarriageReturn) {
  const fs::path dir = folder("crlf");
  const SeriesPlan fresh = plan_of(2);
  std::string text;
  for (const auto& [setting, value] : fresh.record) text += setting + "=" + value + "\r\n";
  text += "results\r\n" + result_entry(0) + "\r\n";
  write_file_atomically(dir / "checkpoint.txt", text);
  std::atomic<int> loads{0};
  SeriesPlan plan = fresh;
  plan.resume = true;
  {
    ThreadExecutor executor(1, never_loaded(loads), at(dir / "checkpoint.txt"));
    EXPECT_EQ(resumed(executor, plan), 1);
  }
  write_file_atomically(dir / "checkpoint.txt", text);
  plan.record[0].second = "n.txt";
  ThreadExecutor executor(1, never_loaded(loads), at(dir / "checkpoint.txt"));
  try {
    executor.prepare(plan);
    ADD_FAILURE() << "another matrix was resumed";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find('\r'), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("matrix was \"m.txt\""), std::string::npos) << e.what();
  }
}

// A file that is no checkpoint is refused as such, with its place, not as another plan.
TEST(ThreadCheckpoint, AFileThatIsNoCheckpointIsRefusedSayingSo) {
  const SeriesPlan plan = plan_of(2);
  const struct {
    const char* name;
    std::string bytes;
    std::string told;
  } cases[] = {
      {"empty", "", "it is empty"},
      {"cut before its first line end", "matrix=m.t", "it holds no whole line"},
      {"garbage", std::string("\x01\x02PNG\r\nmore\n"),
       "it is not a checkpoint: line 1 reads \"\\x01\\x02PNG\""},
      {"a plan without results", plan_text(plan.record),
       "it is not a checkpoint: it holds no line \"results\""},
  };
  for (const auto& c : cases) {
    const fs::path file = folder("garbage") / "checkpoint.txt";
    write_file_atomically(file, c.bytes);
    CheckpointFile checkpoint(at(file));
    try {
      checkpoint.open(plan.record, 2, true, "the test");
      ADD_FAILURE() << c.name << ": resumed";
    } catch (const CheckpointNotResumed& e) {
      EXPECT_EQ(std::string(e.what()),
                "Cannot resume from the checkpoint \"" + file.string() + "\": " + c.told)
          << c.name;
      // It holds no position: removing it loses none.
      EXPECT_EQ(e.way_out,
                "; removing \"" + file.string() + "\" starts afresh, or name another file")
          << c.name;
    }
    EXPECT_EQ(read_file_bytes(file), c.bytes) << c.name;  // a refused resume changes nothing
  }
  // One of another plan holds positions that a fresh start computes again.
  const fs::path file = folder("garbage") / "checkpoint.txt";
  write_file_atomically(file, plan_text(plan_of(3).record) + "results\n");
  CheckpointFile checkpoint(at(file));
  try {
    checkpoint.open(plan.record, 2, true, "the test");
    ADD_FAILURE() << "another plan was resumed";
  } catch (const CheckpointNotResumed& e) {
    EXPECT_EQ(e.way_out, "; removing \"" + file.string() +
                             "\" starts afresh (its positions are computed again), or name "
                             "another file");
  }
}

// A checkpoint with a lock of its own is named as the checkpoint in use, with its holder, and
// its lock file goes with the run however it ends; one in a worker area leaves the area's.
TEST(ThreadCheckpoint, ACheckpointInUseIsNamedAndItsLockGoesWithTheRun) {
  const SeriesPlan plan = plan_of(2);
  for (const bool finished : {true, false}) {
    const fs::path file = folder("claimed") / "checkpoint.txt";
    const fs::path lock = file.string() + ".lock";
    CheckpointFile first(at(file));
    first.open(plan.record, 2, false, "the run of process 42 on \"m.txt\"");
    first.begin();
    EXPECT_TRUE(fs::exists(lock));
    CheckpointFile second(at(file));
    try {
      second.open(plan.record, 2, true, "the test");
      ADD_FAILURE() << "a checkpoint in use was taken";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "The checkpoint \"" + file.string() +
                                           "\" is in use by the run of process 42 on "
                                           "\"m.txt\": wait until it ends, or name another "
                                           "checkpoint file");
    }
    if (finished) {
      first.finish();
    } else {
      first.release();  // a run stopped or failed
    }
    EXPECT_FALSE(fs::exists(lock)) << finished;
    EXPECT_TRUE(fs::exists(file)) << finished;
    // And the next run takes it.
    CheckpointFile third(at(file));
    EXPECT_NO_THROW(third.open(plan.record, 2, true, "the test"));
  }
  const fs::path dir = folder("area_claimed");
  Checkpoint in_area = at(dir / "ALL_DATA" / "checkpoint.txt");
  in_area.lock_file = dir / "ALL_DATA.lock";
  CheckpointFile area(in_area);
  area.open(plan.record, 2, false, "the test");
  area.finish();
  EXPECT_TRUE(fs::exists(in_area.lock_file));
}

TEST(ThreadCheckpoint, AFolderInItsPlaceIsNamedAsSuch) {
  const fs::path dir = folder("folder");
  fs::create_directories(dir / "checkpoint.txt");
  std::atomic<int> loads{0};
  // A fresh run has to refuse the folder just as a resume does, and already in prepare(), before
  // any series is added.
  for (const bool resume : {true, false}) {
    ThreadExecutor executor(1, never_loaded(loads), at(dir / "checkpoint.txt"));
    SeriesPlan plan = plan_of(2);
    plan.resume = resume;
    try {
      executor.prepare(plan);
      ADD_FAILURE() << "a folder was taken for the checkpoint";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("is not a file"), std::string::npos) << e.what();
    }
  }
}

TEST(ThreadExecutor, AResumeWithEveryResultKeptLoadsNothingAndStartsNoThread) {
  const fs::path dir = folder("all_kept");
  const SeriesPlan fresh = plan_of(5);
  write_checkpoint(dir / "checkpoint.txt", fresh, whole_results(5));
  std::atomic<int> loads{0};
  ThreadExecutor executor(2, never_loaded(loads), at(dir / "checkpoint.txt"));
  SeriesPlan plan = fresh;
  plan.resume = true;
  ASSERT_EQ(resumed(executor, plan), 5);
  executor.start();
  EXPECT_EQ(executor.running(), 0);
  EXPECT_EQ(executor.results().size(), 5u);
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(executor.batches(), 0);
}

// A run keeps its settings in the template's init file, as a clone of the template would, and
// the lines beyond the sixth stay; a run refused its claim writes nothing.
TEST(ThreadExecutor, ARunWritesItsSettingsIntoTheTemplate) {
  const fs::path dir = folder("template");
  const fs::path init = dir / "Init.txt";
  write_lines(init, {"4", "1", "AUTO=NO", "METHOD=5", "N=19625", "Path=", "a seventh line"});
  SeriesPlan plan = plan_of(2);
  plan.task.ep1 = 3;
  plan.task.ep2 = 2;
  plan.init_template = read_lines(init);
  std::atomic<int> loads{0};
  Checkpoint claimed = at(dir / "checkpoint.txt");
  claimed.lock_file = dir / "area.lock";
  {
    ThreadExecutor executor(1, never_loaded(loads), claimed, init);
    executor.prepare(plan);
    EXPECT_EQ(read_lines(init), (std::vector<std::string>{"3", "2", "AUTO=YES", "METHOD=1", "N=25",
                                                          "Path=", "a seventh line"}));
    // Another run on the same area is refused before it writes anything.
    SeriesPlan other = plan;
    other.task.ep1 = 7;
    ThreadExecutor second(1, never_loaded(loads), claimed, init);
    EXPECT_THROW(second.prepare(other), std::runtime_error);
    EXPECT_EQ(read_lines(init)[0], "3");
    executor.cancel();
  }
  EXPECT_EQ(loads, 0);
}

TEST(ThreadExecutor, ThreadsComputeFullBatchesAndNoMore) {
  // 2 batches' worth on 2 threads: 2 batches, however the threads meet the last positions.
  const long lanes = batch_lanes();
  std::atomic<int> loads{0};
  ThreadExecutor executor(2, never_loaded(loads));
  executor.prepare(plan_of(2 * lanes));
  for (long t = 0; t < 2 * lanes; ++t) executor.add_series(t, series_of(t));
  executor.start();
  wait_for(executor);
  EXPECT_EQ(executor.results().size(), std::size_t(2 * lanes));
  EXPECT_EQ(executor.batches(), 2);
}

TEST(ThreadExecutor, APositionTheNetworkCannotTakeIsNamedAndTheOthersAreComputed) {
  std::atomic<int> loads{0};
  ThreadExecutor executor(1, never_loaded(loads));
  executor.prepare(plan_of(4));
  // At position 2 the values reach 5e307, which a double still holds but the network's sums do
  // not.
  for (long t = 0; t < 4; ++t) executor.add_series(t, series(25, t == 2 ? 1e307 : 0.1));
  executor.start();
  wait_for(executor);
  try {
    executor.results();
    ADD_FAILURE() << "a series too large for the network gave a result";
  } catch (const ResultsMissing& missing) {
    EXPECT_EQ(missing.missing, 1);
    // Messages count positions from 1, so index 2 is told as position 3.
    EXPECT_NE(std::string(missing.what()).find("position 3 "), std::string::npos) << missing.what();
    EXPECT_NE(std::string(missing.what()).find("too large"), std::string::npos) << missing.what();
  }
  // The failed position is not counted as done, and it does not take the other three with it.
  EXPECT_EQ(executor.done(), 3);
}

// Positions whose series are the same bits are computed once and all get its values or its
// failure; a series that differs only in the sign of a zero is another series.
TEST(PositionThreads, EqualSeriesAreComputedOnceForEveryPositionThatHasThem) {
  const std::vector<double> a = series(25, 0.1);
  std::vector<double> a_negative_zero = a;
  const auto zero = std::find(a_negative_zero.begin(), a_negative_zero.end(), 0.0);
  ASSERT_NE(zero, a_negative_zero.end());
  *zero = -0.0;
  const std::vector<double> b = series(25, 0.2);
  const std::vector<double> huge = series(25, 1e307);
  const std::vector<std::vector<double>> of_position = {a, b, a, a_negative_zero, huge, b, huge};
  const std::vector<long> repeat_of = {-1, -1, 0, -1, -1, 1, 4};

  std::vector<std::pair<double, double>> values(of_position.size(), {NAN, NAN});
  std::vector<int> times(of_position.size(), 0);
  PositionJob job;
  job.method = 1;
  job.ep1 = 2;
  job.ep2 = 1;
  job.series = [&](long t, std::vector<double>& x) { x = of_position[std::size_t(t)]; };
  job.finished = [&](long t, std::span<const double> x, double first, double second) {
    EXPECT_TRUE(std::equal(x.begin(), x.end(), of_position[std::size_t(t)].begin(),
                           of_position[std::size_t(t)].end()));
    values[std::size_t(t)] = {first, second};
    ++times[std::size_t(t)];
  };
  PositionThreads threads;
  // Latest first: the first of equal series in the list is the one computed.
  threads.start(reference(), 2, {6, 5, 4, 3, 2, 1, 0}, job);
  threads.join();
  EXPECT_EQ(threads.repeats(), 3);
  EXPECT_EQ(threads.failed(), (std::vector<long>{4, 6}));
  EXPECT_NE(threads.failures_text().find("too large"), std::string::npos);

  BatchEngine engine(reference());
  const std::vector<std::span<const double>> alone = {a, b, a_negative_zero};
  const auto expected = compute_entropy_batch(engine, alone, 1, {2, 1});
  const std::vector<int> alone_of = {0, 1, 0, 2, -1, 1, -1};
  for (std::size_t t = 0; t < of_position.size(); ++t) {
    if (alone_of[t] < 0) {
      EXPECT_EQ(times[t], 0) << t;
      continue;
    }
    const BatchEntropy& e = expected[std::size_t(alone_of[t])];
    EXPECT_EQ(times[t], 1) << t;
    EXPECT_EQ(values[t].first, *e.values[0]) << t;
    EXPECT_EQ(values[t].second, *e.values[1]) << t;
    if (repeat_of[t] >= 0) {
      EXPECT_EQ(values[t], values[std::size_t(repeat_of[t])]) << t;
    }
  }
}

TEST(ThreadExecutor, AFullDiskWhileCheckpointingSaysWhy) {
  const fs::path dir = folder("full");
  std::atomic<int> loads{0};
  ThreadExecutor executor(1, never_loaded(loads), at(dir / "checkpoint.txt"));
  executor.prepare(plan_of(2));
  for (long t = 0; t < 2; ++t) executor.add_series(t, series(25, 0.1));
  // prepare() has already written the head of the checkpoint; file_size would throw if the file
  // were not there.
  const auto size = fs::file_size(dir / "checkpoint.txt");
  {
    // Four more bytes cannot hold a result line, so recording the first result fails. The scope
    // lifts the limit before results() is asked.
    testing::FullDisk full(size + 4);
    executor.start();
    wait_for(executor);
  }
  try {
    executor.results();
    ADD_FAILURE() << "a checkpoint that could not be written went unsaid";
  } catch (const ResultsMissing& missing) {
    const std::string what = missing.what();
    EXPECT_NE(what.find("Cannot write the checkpoint"), std::string::npos) << what;
    // "Success" is the system's text for error number 0, which would appear if the cause had been
    // lost before the message was made.
    EXPECT_EQ(what.find("Success"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace varkon
