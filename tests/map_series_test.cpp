// Maps of any size: the series they cut and the maps they assemble are, value for value and bit
// for bit, those of the Launcher's run on the same matrix; its table of positions binds it
// alone; the threads compute each position once and a checkpoint keeps what they finished.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/text_lines.h"
#include "launcher/maps/result_maps.h"
#include "launcher/maps/series_generation.h"
#include "map/map_run.h"
#include "map/run_plan.h"
#include "map/series_read_back.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

fs::path fresh_folder(const std::string& name) {
  return fresh_test_dir("varkon_map_series_test", name);
}

const fs::path& kernels() {
  static const fs::path dir = fresh_folder("kernels");
  return dir;
}

// Values of many digits and wide range: the 15 digits a series file keeps show in every one.
std::vector<double> matrix_values(int rows, int cols) {
  std::vector<double> v;
  for (int i = 1; i <= rows; ++i) {
    for (int j = 1; j <= cols; ++j) {
      v.push_back(std::sin(i * 0.7 + j * 1.3) * std::pow(10.0, (i * j) % 7 - 3) + 1.0 / (i + j));
    }
  }
  return v;
}

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Shape {
  const char* name;
  int rows, cols;
  KernelType type;
  int R, S, DL;
  bool remove_mean;
  const char* constant;  // empty: none
};

const Shape kShapes[] = {
    {"square, one cell radius", 12, 12, KernelType::CIR_R, 1, 6, 1, false, ""},
    {"wide, rows of squares", 9, 17, KernelType::SQRo_R, 2, 3, 0, false, ""},
    {"tall, offsets before the matrix", 25, 11, KernelType::SQCi_R, 3, 4, -2, true, ""},
    {"mean and constant removed", 14, 13, KernelType::SQCo_R, 2, 5, 2, true, "0.125"},
    {"step of one", 8, 9, KernelType::CIR_R, 2, 1, 1, false, "-3"},
};

MapSeriesSettings settings_of(const Shape& s) {
  MapSeriesSettings settings;
  settings.kernel = s.type;
  settings.S = s.S;
  settings.R = s.R;
  settings.DL = s.DL;
  settings.preprocessing = preprocessing_of(s.remove_mean, s.constant[0] != '\0', s.constant);
  return settings;
}

// The Launcher's way: the store, the plan and the series as the threads executor keeps them.
struct LauncherRun {
  MatrixStore store;
  Estimate estimate;
  Kernel kernel;
  std::vector<std::vector<double>> series;
};

std::unique_ptr<LauncherRun> launcher_run(const Shape& s, const std::vector<double>& values) {
  auto run = std::make_unique<LauncherRun>();
  const MapSeriesSettings settings = settings_of(s);
  EXPECT_EQ(matrix_from_values(run->store, values, s.rows, s.cols, settings.preprocessing, "m", "m")
                .outcome,
            OpenOutcome::Opened);
  run->estimate = Estimating_values({std::to_string(s.S), std::to_string(s.R), std::to_string(s.DL),
                                     "1", s.type, s.rows, s.cols});
  EXPECT_EQ(run->estimate.refusal, "") << s.name;
  run->kernel = kernel_from_cache(kernels() / "Kernels", s.type, s.R);
  cut_series(run->store, run->kernel, run->estimate, [&](long, std::span<const double> cells) {
    run->series.push_back(series_as_read(cells, kMaxSeriesLength));
  });
  return run;
}

// The Launcher's walk as it was first written: columns DL, DL + S, ... up to and including the
// first that is at least the column count, then the next row of positions S further down.
struct PositionWalk {
  int S;
  int DL;
  int Col_count;
  int Pos_x;
  int Pos_y;
  PositionWalk(int s, int dl, int col_count)
      : S(s), DL(dl), Col_count(col_count), Pos_x(dl), Pos_y(dl) {}
  void advance() {
    if (Pos_x >= Col_count) {
      Pos_x = DL;
      Pos_y += S;
    } else {
      Pos_x += S;
    }
  }
};

TEST(MapSeries, EachPositionsSeriesIsTheLaunchersToTheLastBit) {
  for (const Shape& s : kShapes) {
    const auto values = matrix_values(s.rows, s.cols);
    const auto launcher = launcher_run(s, values);
    const MapSeries map(values, s.rows, s.cols, "m", settings_of(s), kernels());
    ASSERT_EQ(map.positions(), launcher->estimate.N_Files) << s.name;
    EXPECT_EQ(map.checksum(), matrix_checksum(launcher->store)) << s.name;
    PositionWalk walk(s.S, s.DL, s.cols);
    std::vector<double> series(std::size_t(map.length()));
    for (long t = 0; t < map.positions(); ++t, walk.advance()) {
      EXPECT_EQ(map.position(t), (std::array<int, 2>{walk.Pos_x, walk.Pos_y})) << s.name << t;
      map.cut(t, series);
      const auto& expected = launcher->series[std::size_t(t)];
      ASSERT_EQ(series.size(), expected.size()) << s.name;
      for (std::size_t m = 0; m < series.size(); ++m) {
        ASSERT_TRUE(same_bits(series[m], expected[m]))
            << s.name << ", position " << t << ", cell " << m << ": " << series[m] << " against "
            << expected[m];
      }
    }
  }
}

// The values of a result line a calculator could write for position t, varied enough that
// every sum shows its order: four decimals, the inertia from them.
ResultValues line_of(long t) {
  const double first = 0.1 + double((t * 37) % 800) / 1000.0;
  const double second = 0.05 + double((t * 53) % 900) / 1000.0;
  return computed_result(first, second);
}

TEST(MapAssembly, MapsInAnyOrderOfArrivalAreTheLaunchersToTheLastBit) {
  for (const Shape& s : kShapes) {
    const auto values = matrix_values(s.rows, s.cols);
    const auto launcher = launcher_run(s, values);
    std::vector<ResultValues> list;
    for (long t = 0; t < launcher->estimate.N_Files; ++t) list.push_back(line_of(t));
    auto expected = std::make_unique<ResultMaps>();
    assemble_maps(*expected, list, launcher->kernel, launcher->estimate, s.rows, s.cols);

    const MapSeries map(values, s.rows, s.cols, "m", settings_of(s), kernels(), false);
    MapAssembly assembly(map.layout(), map.kernel());
    // The odd positions from the last down, then the even ones: the sums still take them in
    // position order.
    const long n = map.positions();
    for (long t = (n - 1) | 1; t > 0; t -= 2) {
      if (t < n) assembly.add(t, line_of(t));
    }
    for (long t = 0; t < n; t += 2) assembly.add(t, line_of(t));
    ASSERT_EQ(assembly.done(), n) << s.name;
    assembly.finish();

    const Map* launcher_maps[] = {&expected->Map_Ep1, &expected->Map_Ep2, &expected->Map_LI};
    const std::vector<double>* ours[] = {&assembly.ep1(), &assembly.ep2(), &assembly.li()};
    const MapRange* ranges[] = {&assembly.ep1_range(), &assembly.ep2_range(), &assembly.li_range()};
    long uncovered = 0;
    for (int k = 0; k < 3; ++k) {
      for (int i = 1; i <= s.rows; ++i) {
        for (int j = 1; j <= s.cols; ++j) {
          const double got =
              (*ours[k])[std::size_t(i - 1) * std::size_t(s.cols) + std::size_t(j - 1)];
          ASSERT_TRUE(same_bits(got, launcher_maps[k]->at(i, j)))
              << s.name << ", map " << k << ", cell " << i << "," << j;
          if (k == 0 && expected->cover(i, j) == 0) ++uncovered;
        }
      }
      EXPECT_TRUE(same_bits(ranges[k]->smallest, launcher_maps[k]->range.smallest)) << s.name;
      EXPECT_TRUE(same_bits(ranges[k]->largest, launcher_maps[k]->range.largest)) << s.name;
    }
    EXPECT_EQ(assembly.uncovered(), uncovered) << s.name;
    for (long t = 0; t < n; ++t) {
      const ResultValues& l = list[std::size_t(t)];
      const double v[] = {l.first, l.second, l.inertia};
      for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(
            same_bits(assembly.values()[std::size_t(t) * 3 + std::size_t(k)], v[std::size_t(k)]))
            << s.name << ", position " << t;
      }
    }
  }
}

TEST(MapSeries, OnlyTheLaunchersTablesAreBoundByItsSizes) {
  // 1000 x 1000 at S 1: the Launcher refuses its million positions, naming the step.
  const Estimate e = Estimating_values({"1", "1", "1", "1", KernelType::CIR_R, 1000, 1000});
  EXPECT_NE(e.refusal.find("S=1 gives 1000000 kernel positions; at most 100000 fit"),
            std::string::npos)
      << e.refusal;
  const MapLayout million = plan_map_layout(1000, 1000, KernelType::CIR_R, 1, 1, 1);
  EXPECT_EQ(million.positions(), 1000000);
  EXPECT_EQ(million.position(999999), (std::array<int, 2>{1000, 1000}));
  // Larger than the Launcher's store, and not square.
  const MapLayout large = plan_map_layout(1200, 1500, KernelType::CIR_R, 3, 5, 1);
  EXPECT_EQ(large.positions(), 401L * 501L);
  EXPECT_EQ(large.position(501), (std::array<int, 2>{1, 4}));
  const std::vector<double> wide(std::size_t(6) * 1200, 0.25);
  const MapSeries series(wide, 6, 1200, "wide", MapSeriesSettings{KernelType::CIR_R, 2, 1, 1, {}},
                         kernels());
  EXPECT_EQ(series.positions(), 4L * 601L);
}

TEST(MapSeries, RefusesWhatTheLauncherRefusesNamingIt) {
  struct Case {
    const char* name;
    long rows, cols;
    MapSeriesSettings settings;
    double bad;  // put at row 2, column 3 when not 0
    const char* message;
  };
  const double inf = HUGE_VAL;
  const Preprocessing minus_huge = preprocessing_of(false, true, "-1.7e308");
  const Case cases[] = {
      {"five rows", 5, 10, {}, 0, "m has 5 rows; a matrix needs at least 6"},
      {"no column", 8, 0, {}, 0, "m has no column"},
      // The size is refused before the missing column, as the Launcher refuses a store's.
      {"rows beyond a map's and no column",
       (1L << 31) + 10,
       0,
       {},
       0,
       "m is 2147483658 x 0; a map takes at most 1000000000 rows and as many columns"},
      {"not finite", 8, 8, {}, inf, "m: the value of row 2, column 3 is not finite"},
      {"too large once preprocessed",
       8,
       8,
       {KernelType::CIR_R, 1, 1, 1, minus_huge},
       1.7e308,
       "m: the value of row 2, column 3 is too large to compute with once the mean or the "
       "constant is removed"},
      {"R beyond its table",
       8,
       8,
       {KernelType::SQRo_R, 6, 158, 1, {}},
       0,
       "R= must be from 1 to 157 for the kernel SQRo_R"},
      {"R 0", 8, 8, {KernelType::CIR_R, 6, 0, 1, {}}, 0, "R= must be from 1 to 178"},
      {"reach beyond the mirroring",
       8,
       8,
       {KernelType::CIR_R, 6, 9, 1, {}},
       0,
       "R= and S= (with DL=) reach further beyond the border of the 8 x 8 matrix"},
  };
  for (const Case& c : cases) {
    std::vector<double> values(std::size_t(c.rows * c.cols), 0.5);
    if (c.bad != 0) values[std::size_t(1 * c.cols + 2)] = c.bad;
    try {
      const MapSeries series(values, c.rows, c.cols, "m", c.settings, kernels());
      ADD_FAILURE() << c.name << " was taken";
    } catch (const MapRefused& refused) {
      EXPECT_NE(std::string(refused.what()).find(c.message), std::string::npos)
          << c.name << ": " << refused.what();
    }
  }
}

// A stand-in for the network: two values from a series' sum, counting the series computed.
struct StandIn {
  std::atomic<long> computed{0};
  BatchStandIn function() {
    return [this](std::span<const std::span<const double>> batch) {
      std::vector<BatchEntropy> out;
      for (const auto& series : batch) {
        double sum = 0;
        for (const double v : series) sum += v;
        BatchEntropy e;
        e.values = {0.5 + 0.4 * std::sin(sum), 0.5 + 0.4 * std::cos(sum)};
        out.push_back(e);
        ++computed;
      }
      return out;
    };
  }
};

// Computes the positions of `run` without values on `threads` threads of `stand_in`.
void compute(MapRun& run, int threads, StandIn& stand_in) {
  run.start(Reference{}, threads, stand_in.function());
  run.finish();
}

TEST(MapRun, ThreadsComputeEachPositionOnceAndACheckpointKeepsWhatTheyFinished) {
  const fs::path dir = fresh_folder("run");
  const auto values = matrix_values(40, 30);
  const MapSeries series(values, 40, 30, "m", MapSeriesSettings{KernelType::CIR_R, 2, 2, 1, {}},
                         kernels());
  ASSERT_EQ(series.positions(), 16 * 21);

  StandIn one_thread;
  MapRun serial(series, 1, 1, 1);
  compute(serial, 1, one_thread);

  Checkpoint checkpoint;
  checkpoint.file = dir / "run.vkc";
  StandIn three;
  MapRun run(series, 1, 1, 1);
  EXPECT_EQ(run.open_checkpoint(checkpoint, false, "the test"), 0);
  compute(run, 3, three);
  EXPECT_EQ(three.computed, series.positions());
  EXPECT_EQ(run.assembly().ep1(), serial.assembly().ep1());
  EXPECT_EQ(run.assembly().li(), serial.assembly().li());
  EXPECT_EQ(run.assembly().values(), serial.assembly().values());

  // The second half of the results lost, as when a run is killed: only those are computed.
  auto lines = read_lines(checkpoint.file);
  const std::size_t results = lines.size() - std::size_t(series.positions());
  lines.resize(results + std::size_t(series.positions()) / 2);
  write_lines(checkpoint.file, lines);
  StandIn again;
  MapRun resumed(series, 1, 1, 1);
  EXPECT_EQ(resumed.open_checkpoint(checkpoint, true, "the test"), series.positions() / 2);
  EXPECT_EQ(resumed.resume_note(), "");
  compute(resumed, 2, again);
  EXPECT_EQ(again.computed, series.positions() - series.positions() / 2);
  EXPECT_EQ(resumed.assembly().ep2(), serial.assembly().ep2());
  EXPECT_EQ(resumed.assembly().values(), serial.assembly().values());

  // Another plan is refused, naming the setting.
  MapRun other(series, 2, 1, 1);
  try {
    other.open_checkpoint(checkpoint, true, "the test");
    ADD_FAILURE() << "another method resumed";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("method was \"1\" and is now \"2\""), std::string::npos)
        << e.what();
  }
}

// A checkpoint's line is bound to the series its result was computed from: lines taken from the
// checkpoint of another matrix with the same settings (so the same plan but the matrix) are
// computed again and told, and the maps are those of an uninterrupted run.
TEST(MapRun, ACheckpointLineOfAnotherMatrixIsComputedAgain) {
  const fs::path dir = fresh_folder("bound");
  const auto values = matrix_values(24, 24);
  auto other_values = values;
  for (double& v : other_values) v = v * 3 + 1;
  const MapSeriesSettings settings{KernelType::CIR_R, 4, 2, 1, {}};
  const MapSeries series(values, 24, 24, "m", settings, kernels());
  const MapSeries other_series(other_values, 24, 24, "m", settings, kernels());
  const long positions = series.positions();

  StandIn plain;
  MapRun whole(series, 1, 1, 1);
  compute(whole, 1, plain);

  Checkpoint mine;
  mine.file = dir / "mine.vkc";
  Checkpoint theirs;
  theirs.file = dir / "theirs.vkc";
  for (const auto& [s, where] : {std::pair{&series, mine}, std::pair{&other_series, theirs}}) {
    StandIn stand_in;
    MapRun run(*s, 1, 1, 1);
    run.open_checkpoint(where, false, "the test");
    compute(run, 1, stand_in);  // one thread: the lines in position order
  }
  // The plan and the first half of the results from this matrix's checkpoint, the second half
  // from the other's.
  const auto own = read_lines(mine.file);
  const auto foreign = read_lines(theirs.file);
  const std::size_t plan_lines = own.size() - std::size_t(positions);
  std::vector<std::string> mixed(own.begin(), own.begin() + long(plan_lines + positions / 2));
  for (const auto& line :
       std::vector<std::string>(foreign.begin() + long(plan_lines), foreign.end())) {
    if (std::stol(line) >= positions / 2) mixed.push_back(line);
  }
  write_lines(mine.file, mixed);

  StandIn again;
  MapRun resumed(series, 1, 1, 1);
  EXPECT_EQ(resumed.open_checkpoint(mine, true, "the test"), positions / 2);
  const long foreign_lines = positions - positions / 2;
  EXPECT_EQ(resumed.resume_note().rfind(std::to_string(foreign_lines) +
                                            " recorded results are not kept, their positions "
                                            "computed again; the first: line " +
                                            std::to_string(plan_lines + positions / 2 + 1) +
                                            " of \"" + mine.file.string() + "\" (position " +
                                            std::to_string(positions / 2 + 1) +
                                            ") was computed from another series than this "
                                            "position's",
                                        0),
            0u)
      << resumed.resume_note();
  compute(resumed, 2, again);
  EXPECT_EQ(again.computed, foreign_lines);
  EXPECT_EQ(resumed.assembly().ep1(), whole.assembly().ep1());
  EXPECT_EQ(resumed.assembly().values(), whole.assembly().values());
  // What was not kept is gone from the file: the next resume keeps all and says nothing.
  MapRun third(series, 1, 1, 1);
  EXPECT_EQ(third.open_checkpoint(mine, true, "the test"), positions);
  EXPECT_EQ(third.resume_note(), "");
}

TEST(MapRun, APositionTheNetworkCannotTakeIsNamedAndTheMapsAreNotMade) {
  const auto values = matrix_values(12, 12);
  const MapSeries series(values, 12, 12, "m", MapSeriesSettings{KernelType::CIR_R, 6, 1, 1, {}},
                         kernels());
  MapRun run(series, 1, 1, 1);
  std::atomic<long> calls{0};
  run.start(Reference{}, 1, [&](std::span<const std::span<const double>> batch) {
    std::vector<BatchEntropy> out(batch.size());
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (calls++ == 4) {
        out[k].error = std::make_exception_ptr(std::runtime_error("too large for the network"));
        out[k].message = "too large for the network";
      } else {
        out[k].values = {0.25, 0.5};
      }
    }
    return out;
  });
  try {
    run.finish();
    ADD_FAILURE() << "maps made without position 5";
  } catch (const MapFailed& failed) {
    EXPECT_NE(std::string(failed.what()).find("position 5 could not be computed: too large"),
              std::string::npos)
        << failed.what();
  }
  EXPECT_EQ(run.done(), 8);
}

}  // namespace
}  // namespace varkon
