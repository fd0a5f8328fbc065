// Prints the time and the peak memory of a map of any size computed on threads of this process
// (cutting each position's series, putting its values onto the maps) with a stand-in for the
// network that costs next to nothing, so that what is measured is the machinery around it:
//   bench_maps [ROWS COLS S R [THREADS]]     (default: 3000 4000 2 5, one thread per processor)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/processors.h"
#include "map/map_run.h"
#include "platform/processes/worker_pool.h"

namespace {

using namespace varkon;

// A field of /proc/self/status in MB: VmHWM is the peak of the resident memory.
double status_mb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0.0;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Two values from a series' sum: next to nothing beside the network's seconds.
std::vector<BatchEntropy> stand_in(std::span<const std::span<const double>> batch) {
  std::vector<BatchEntropy> out(batch.size());
  for (std::size_t k = 0; k < batch.size(); ++k) {
    double sum = 0.0;
    for (const double v : batch[k]) sum += v;
    out[k].values = {0.5 + 0.4 * std::sin(sum), 0.5 + 0.4 * std::cos(sum)};
  }
  return out;
}

void one_map(long rows, long cols, int S, int R, int threads) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> values(std::size_t(rows) * std::size_t(cols));
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = std::sin(double(k) * 0.001) * 100.0;
  const double matrix_mb = double(values.size()) * 8.0 / 1048576.0;
  const double before = status_mb("VmRSS");

  const auto t0 = std::chrono::steady_clock::now();
  MapSeriesSettings settings;
  settings.S = S;
  settings.R = R;
  const std::filesystem::path kernels = std::filesystem::temp_directory_path() / "varkon_bench";
  const MapSeries series(values, rows, cols, "bench", settings, kernels);
  const double prepare = seconds_since(t0);

  const auto t1 = std::chrono::steady_clock::now();
  MapRun run(series, 1, 4, 1);
  run.start(Reference{}, threads, stand_in);
  run.finish();
  const double compute = seconds_since(t1);

  const long positions = series.positions();
  const double all_series_mb = double(positions) * series.length() * 8.0 / 1048576.0;
  std::printf(
      "%ld x %ld at S %d, R %d (%d cells): %ld positions on %d threads\n"
      "  the matrix given %.0f MB; resident before the map %.0f MB, peak %.0f MB\n"
      "  preparing the matrix %.1f s; cutting and assembling %.1f s (%.2f us a position)\n"
      "  all its series at once would take %.0f MB\n",
      rows, cols, S, R, series.kernel().Int_count(), positions, threads, matrix_mb, before,
      status_mb("VmHWM"), prepare, compute, compute / double(positions) * 1e6, all_series_mb);
  std::printf("  whole run %.1f s\n", seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 4 ? std::atol(argv[1]) : 3000;
  const long cols = argc > 4 ? std::atol(argv[2]) : 4000;
  const int S = argc > 4 ? std::atoi(argv[3]) : 2;
  const int R = argc > 4 ? std::atoi(argv[4]) : 5;
  const int threads = argc > 5 ? std::atoi(argv[5]) : varkon::processors();
  one_map(rows, cols, S, R, threads);
  return 0;
}
