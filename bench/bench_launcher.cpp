// Speed of the Launcher's algorithms: kernels, matrix files, series files and result maps.
//   bench_launcher [--large]   (--large adds the square kernel of R = 150)

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/text_lines.h"
#include "launcher/maps/matrix_file.h"
#include "launcher/maps/positions.h"
#include "launcher/maps/result_maps.h"
#include "launcher/maps/run_names.h"
#include "launcher/maps/series_generation.h"
#include "launcher/run/worker_folders.h"
#include "map/kernel.h"
#include "platform/processes/local_worker_launcher.h"
#include "tests/literal_kernel.h"

namespace {

using namespace varkon;
namespace fs = std::filesystem;

template <typename F>
double seconds(F&& f) {
  // The steady clock does not jump when the system time is set, so the difference can't go
  // negative. It is wall time, so waiting for the disk counts too.
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the path it was given, so the call can stand as an argument of open_matrix_file, with
// the file written before it is opened.
fs::path write_matrix(const fs::path& path, int size) {
  std::vector<std::string> lines;
  for (int i = 1; i <= size; ++i) {
    std::string line;
    for (int j = 1; j <= size; ++j) {
      if (j > 1) line += ' ';
      // The values stay within 0..255 and are the same in every run: row 1 begins 138, 239, 84,
      // the last from (37 + 303) % 256.
      line += std::to_string((i * 37 + j * 101) % 256);
    }
    lines.push_back(line);
  }
  write_lines(path, lines);
  return path;
}

// Maps of a size x size matrix: fake results for every position, assembled, labelled, drawn
// and saved as four map files and the bitmaps.
void bench_maps(const fs::path& dir, int size, const std::string& S) {
  auto store = std::make_unique<MatrixStore>();
  open_matrix_file(*store, write_matrix(dir / "m.txt", size), {});
  // Type and R must match those given to Estimating_values below, since assemble_maps gets both
  // the kernel and the estimate.
  const Kernel kernel = build_kernel(KernelType::CIR_R, 5);
  const Estimate e = Estimating_values({S, "5", "1", "30", KernelType::CIR_R, size, size});
  std::vector<ResultValues> list;
  // One result per position. The first value climbs from 0.1 (t = 0) to 0.9999 (t = 8999) and
  // starts again at 0.1 for t = 9000; the other two are constant.
  for (long t = 0; t < e.N_Files; ++t) list.push_back({(1000 + t % 9000) / 10000.0, 0.5, -0.1234});
  auto maps = std::make_unique<ResultMaps>();
  const double assemble = seconds([&] { assemble_maps(*maps, list, kernel, e, size, size); });
  const double save = seconds([&] {
    range_texts(*maps, '.');
    write_map_file(dir / "ep1.txt", maps->Map_Ep1, size, size, false);
    write_map_file(dir / "ep2.txt", maps->Map_Ep2, size, size, false);
    write_map_file(dir / "li.txt", maps->Map_LI, size, size, false);
    write_map_file(dir / "li-1.txt", maps->Map_LI, size, size, true);
    // Drawn once and written in both formats, so the time holds one drawing at 400 x 400 and two
    // encodings.
    const RgbImage image = map_picture(maps->Map_Ep1, size, size, 400, 400, false);
    write_bmp(dir / "ep1.bmp", image);
    write_png(dir / "ep1.png", image);
    // These three pictures are dropped: what counts is the time to draw them.
    map_picture(maps->Map_Ep2, size, size, 170, 170, false);
    map_picture(maps->Map_LI, size, size, 170, 170, false);
    map_picture(maps->Map_LI, size, size, 170, 170, true);
  });
  std::printf(
      "maps of %dx%d, %ld positions, 81-cell kernel: assemble %.3f s, save %.3f s, "
      "together %.3f s\n",
      size, size, e.N_Files, assemble, save, assemble + save);
}

}  // namespace

int main(int argc, char** argv) {
  const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
  const fs::path dir = fs::temp_directory_path() / "varkon_bench_launcher";
  // Kernels kept by an interrupted run would otherwise be found below, and the time for building
  // one would be that of reading it.
  fs::remove_all(dir);
  fs::create_directories(dir);

  struct Sweep {
    KernelType type;
    int R;
  };
  std::vector<Sweep> sweeps = {{KernelType::CIR_R, 5},
                               {KernelType::SQCi_R, 5},
                               {KernelType::CIR_R, 30},
                               {KernelType::SQCi_R, 30},
                               {KernelType::CIR_R, 150}};
  if (large) sweeps.push_back({KernelType::SQCi_R, 150});
  for (const auto& s : sweeps) {
    int count = 0;
    // The cell count is taken inside the timed call, so the kernel is used and the count can be
    // printed beside its time.
    const double t = seconds([&] { count = build_kernel(s.type, s.R).Int_count(); });
    std::printf("kernel %-6s R=%-3d %6d cells  %8.3f s\n", kernel_type_name(s.type), s.R, count, t);
  }
  const double literal = seconds([] { literal::build_kernel(KernelType::CIR_R, 5); });
  std::printf("kernel CIR_R  R=5 by the literal sweep        %8.3f s\n", literal);
  // The order matters: the first call finds no Kernels folder and has to build, the second finds
  // what the first kept.
  const double kept = seconds([&] { kernel_from_cache(dir / "Kernels", KernelType::CIR_R, 30); });
  const double reread = seconds([&] { kernel_from_cache(dir / "Kernels", KernelType::CIR_R, 30); });
  std::printf("kernel CIR_R  R=30 built and kept %.3f s, read back %.4f s\n", kept, reread);

  auto store = std::make_unique<MatrixStore>();
  const fs::path big = write_matrix(dir / "big.txt", 1000);
  // The file is written before the clock starts, so this is the time of opening and preprocessing
  // alone.
  const double open =
      seconds([&] { open_matrix_file(*store, big, preprocessing_of(true, false, "")); });
  const double picture = seconds([&] { matrix_picture(*store, 400, 400); });
  std::printf("open a 1000x1000 matrix file %.3f s, its picture %.4f s\n", open, picture);

  // 945 / 3 + 1 = 316 positions a side, and 316 x 316 = 99856.
  bench_maps(dir, 945, "3");   // 99856 positions
  // 1000 / 4 + 1 = 251 a side, and 251 x 251 = 63001.
  bench_maps(dir, 1000, "4");  // 63001 positions

  // Series files of a 64 x 64 matrix: S 6, R 5, two workers.
  store = std::make_unique<MatrixStore>();
  open_matrix_file(*store, write_matrix(dir / "small.txt", 64), {});
  const Estimate e = Estimating_values({"6", "5", "1", "2", KernelType::CIR_R, 64, 64});
  // Left empty: no calculator or dataset is put in it, as this part cuts and stores series without
  // computing any.
  fs::create_directories(dir / "Varkon_for_copy");
  WorkerFolderExecutor folders(std::make_unique<platform::LocalWorkerLauncher>(), dir);
  SeriesPlan plan;
  plan.estimate = e;
  // Preparing, like building the kernel, stays outside the timed part, which must come after it
  // because add_series relies on the plan.
  folders.prepare(plan);
  const Kernel kernel = build_kernel(KernelType::CIR_R, 5);
  // Cutting and storing are timed together: cut_series hands each series to the callback, which
  // passes it straight on to the executor under its position number t.
  const double generate = seconds([&] {
    cut_series(*store, kernel, e,
               [&](long t, std::span<const double> values) { folders.add_series(t, values); });
  });
  std::printf("series files of 64x64, %ld positions: %.3f s\n", e.N_Files, generate);
  fs::remove_all(dir);
  return 0;
}
