#include "launcher/series_generation.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "common/series_file.h"

namespace varkon {

std::filesystem::path worker_folder(const std::filesystem::path& exe_dir, int k) {
  return exe_dir / "ALL_DATA" / (std::to_string(k) + "_Potok");
}

namespace {

std::filesystem::path make_data_folder(const std::filesystem::path& exe_dir, int k) {
  const auto worker = worker_folder(exe_dir, k);
  std::error_code ec;
  if (!std::filesystem::is_directory(worker, ec)) {
    throw std::runtime_error("The worker folder \"" + worker.string() +
                             "\" does not exist: it is made by Clone");
  }
  const auto data = worker / "DATA";
  std::filesystem::create_directory(data, ec);
  if (ec) {
    throw std::runtime_error("Cannot create the folder \"" + data.string() + "\": " + ec.message());
  }
  return data;
}

}  // namespace

WorkerCounts generate_series_files(const MatrixStore& store, const Kernel& kernel,
                                   const Estimate& estimate, const std::filesystem::path& exe_dir,
                                   char separator, const std::function<void(long n)>& progress) {
  WorkerCounts remaining = estimate.Files_per_worker;
  const WorkerCounts saved = remaining;
  int k = 1;
  std::filesystem::path data = make_data_folder(exe_dir, k);
  std::vector<double> values(std::size_t(kernel.Int_count()));
  walk_kernel_cells(
      kernel, estimate.S, estimate.DL, store.Row_count, store.Col_count, estimate.N_Files,
      [&](long, int m, int r, int c) {
        if (c < 1 || c > store.Col_count || r < 1 || r > store.Row_count) {
          throw std::runtime_error("A kernel cell lies beyond the matrix after mirroring");
        }
        values[std::size_t(m)] = store.at(r, c);
      },
      [&](long t) {
        const long n = t + 1;
        if (progress) progress(n);
        write_series_file(data / (std::to_string(n) + "_Data.txt"), values, separator);
        if (--remaining[std::size_t(k)] == 0 && n < estimate.N_Files) {
          ++k;
          data = make_data_folder(exe_dir, k);
        }
      });
  return saved;
}

}  // namespace varkon
