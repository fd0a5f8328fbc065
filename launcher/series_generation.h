#pragma once
// "Generating files": one series file per kernel position, in the DATA folders of the workers.

#include <array>
#include <filesystem>
#include <functional>

#include "launcher/kernel.h"
#include "launcher/matrix_file.h"
#include "launcher/positions.h"

namespace varkon {

// The folder of worker k beside the Launcher: "ALL_DATA/" k "_Potok".
std::filesystem::path worker_folder(const std::filesystem::path& exe_dir, int k);

// Writes series file n (n = 1..N_Files) as worker_folder(k)/DATA/n_Data.txt, the files handed
// out in consecutive blocks of Files_per_worker; each holds the kernel's cells around position
// n, mirrored at the borders, one value per line. Creates each DATA folder; the worker folders
// themselves must exist. `progress` hears each position written. Returns the counts per worker
// (Files_per_worker_saved). Throws std::runtime_error naming the folder or file on failure.
// REQUIRES: an estimate without refusal for this matrix.
WorkerCounts generate_series_files(const MatrixStore& store, const Kernel& kernel,
                                   const Estimate& estimate, const std::filesystem::path& exe_dir,
                                   char separator,
                                   const std::function<void(long n)>& progress = nullptr);

}  // namespace varkon
