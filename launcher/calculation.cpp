// One 2D calculation, top to bottom. Sections: set-up, preparing (plan, clone, generate,
// start), waiting, finishing (read, save the list, clear, assemble, draw, save), run_to_end.

#include "launcher/calculation.h"

#include <unistd.h>

#include <thread>

#include "calculator/engine.h"
#include "common/column_reading.h"
#include "common/init_file.h"
#include "common/number_format.h"
#include "common/parse_real.h"
#include "common/result_line.h"
#include "common/text_lines.h"
#include "common/whole_number.h"
#include "launcher/series_generation.h"
#include "platform/worker_pool.h"

namespace varkon {

namespace {

using Clock = std::chrono::steady_clock;

// Taken on the steady clock, so a change of the system's time during a run cannot distort a
// phase's duration.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Swaps the last four characters for ".png", so the name must end in a dot and a three-letter
// extension: "map.bmp" gives "map.png".
std::string png_name(const std::string& bitmap) {
  return bitmap.substr(0, bitmap.size() - 4) + ".png";
}

}  // namespace

// Works on its own copy of the lines. The first four are overwritten whatever the template held,
// the fifth and sixth are filled in only when empty, and lines beyond the sixth are kept. A
// template of three lines thus grows to six and ends with N=19625 and Path=, while one that
// already has a fifth line keeps its own length.
std::vector<std::string> init_lines_for_run(std::vector<std::string> lines, const std::string& ep1,
                                            const std::string& ep2, int method) {
  // Always all six lines, with AUTO=YES: a worker whose init file is short, emptied or says
  // anything else on line 3 would wait for a click nobody can make.
  lines.resize(std::max<std::size_t>(lines.size(), 6));
  lines[0] = ep1;
  lines[1] = ep2;
  lines[2] = "AUTO=YES";
  lines[3] = "METHOD=" + std::to_string(method);
  if (lines[4].empty()) lines[4] = "N=19625";
  if (lines[5].empty()) lines[5] = "Path=";
  return lines;
}

// ==== Set-up ==================================================================================

Calculation::Calculation(const MatrixStore& store, CalculationSettings settings,
                         std::vector<std::string> template_init, std::filesystem::path exe_dir,
                         platform::Executor& executor, CalculationHooks hooks)
    : Calculation(store, std::move(settings), std::move(template_init), std::move(exe_dir),
                  &executor, nullptr, executor.name(), std::move(hooks)) {}

Calculation::Calculation(const MatrixStore& store, CalculationSettings settings,
                         std::vector<std::string> template_init, std::filesystem::path exe_dir,
                         SeriesExecutor& executor, CalculationHooks hooks)
    : Calculation(store, std::move(settings), std::move(template_init), std::move(exe_dir), nullptr,
                  &executor, executor.name(), std::move(hooks)) {}

// Both public constructors end here with one executor pointer set and the other null; later steps
// choose between the two with in_process(). The pointers refer to the caller's object, which must
// outlive this calculation.
Calculation::Calculation(const MatrixStore& store, CalculationSettings settings,
                         std::vector<std::string> template_init, std::filesystem::path exe_dir,
                         platform::Executor* executor, SeriesExecutor* series_executor,
                         std::string executor_name, CalculationHooks hooks)
    : store_(store),
      settings_(std::move(settings)),
      init_lines_(std::move(template_init)),
      exe_dir_(std::move(exe_dir)),
      executor_(executor),
      series_executor_(series_executor),
      hooks_(std::move(hooks)),
      executor_name_(std::move(executor_name)),
      maps_(std::make_unique<ResultMaps>()),
      started_(Clock::now()) {}

// A wait of zero or less returns without calling the hook. Otherwise the hook replaces the sleep
// entirely, so it has to do the waiting itself.
void Calculation::wait(int ms) const {
  if (ms <= 0) return;
  if (hooks_.wait) {
    hooks_.wait(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Depends on what earlier steps left behind: the epochs and method come from the init lines and
// the normalised step and worker count from plan(), Int_count from the kernel loaded by
// generate(). Called sooner, it would describe another run than the one the output names stand
// for.
RunParameters Calculation::run_parameters() const {
  // A missing line reads as empty text, so a short list cannot be indexed past its end.
  auto line = [&](std::size_t i) {
    return i < init_lines_.size() ? init_lines_[i] : std::string();
  };
  RunParameters p;
  p.matrix_path = store_.path;
  p.remove_mean = settings_.remove_mean;
  p.remove_constant = settings_.remove_constant;
  p.mean_text = settings_.mean_text;
  p.constant_text = settings_.constant_text;
  p.type = settings_.kernel;
  p.Row_count = store_.Row_count;
  p.Col_count = store_.Col_count;
  p.S_text = settings_.S_text;
  p.R_text = settings_.R_text;
  p.DL_text = settings_.DL_text;
  p.Nth_text = settings_.Nth_text;
  p.Int_count = kernel_.Int_count();
  p.ep1 = line(0);
  p.ep2 = line(1);
  p.method_line = line(3);
  return p;
}

// ==== Preparing ===============================================================================

void Calculation::plan() {
  // Restarts the clock the constructor set, so the wall time leaves out the time between
  // construction and the run.
  started_ = Clock::now();
  init_lines_ = init_lines_for_run(init_lines_, settings_.ep1, settings_.ep2, settings_.method);
  // Written into the template folder before clone() copies that folder, which is how the workers
  // get this run's settings.
  if (!in_process()) write_lines(template_folder() / "Init.txt", init_lines_);
  estimate_ =
      Estimating_values({settings_.S_text, settings_.R_text, settings_.DL_text, settings_.Nth_text,
                         settings_.kernel, store_.Row_count, store_.Col_count, max_workers_});
  // Refused settings stop the run here, before the worker area is locked or cleared.
  if (!estimate_.refusal.empty()) throw CalculationFailed(estimate_.refusal);
  // The step and the worker count as the plan normalised them name the outputs.
  settings_.S_text = std::to_string(estimate_.S);
  settings_.Nth_text = std::to_string(estimate_.Nth);
}

void Calculation::clone() {
  if (in_process()) return;  // no worker folders
  const auto phase = Clock::now();
  try {
    // The lock comes before the clearing below, so that a run that cannot get it leaves the
    // folders in the area untouched. It is held past this method, until save_outputs() has cleared
    // the area, read_results() fails or cancel() is called.
    area_lock_ = std::make_unique<platform::AreaLock>(
        work_base() / "ALL_DATA.lock",
        "the run of process " + std::to_string(getpid()) + " on \"" + store_.path.string() + "\"");
  } catch (const std::exception& error) {
    throw CalculationFailed(error.what());
  }
  platform::clear_folder(worker_area());
  // Worker folders are numbered from 1 to Nth; start() and results_so_far() count the same way.
  for (int k = 1; k <= estimate_.Nth; ++k) {
    // A worker starts with nothing to compute and no results but its own.
    platform::copy_folder_tree(template_folder(), worker_folder(work_base(), k), "Varkon",
                               {"DATA", "DATA_RESULT", "Results"});
  }
  times_.clone = seconds_since(phase);
}

void Calculation::generate() {
  const auto phase = Clock::now();
  // The kernel is kept in a member because assemble() and run_parameters() need it after the
  // workers have ended.
  kernel_ = kernel_from_cache(exe_dir_ / "Kernels", settings_.kernel, estimate_.R,
                              hooks_.kernel_progress);
  if (!in_process()) {
    // The value returned here is what read_results() later uses to find the results and the
    // positions without one, so it must belong to the same estimate.
    files_per_worker_saved_ = generate_series_files(store_, kernel_, estimate_, work_base(),
                                                    settings_.separator, hooks_.series_written);
  } else {
    // Each value as a worker reads it back from its series file (15 significant digits), cut
    // to the length the worker's init file gives: the values are those of the worker folders.
    const int n = bound_series_length(leading_whole_number(n_text_from_line(init_lines_[4])),
                                      kernel_.Int_count());
    series_.assign(std::size_t(estimate_.N_Files), std::vector<double>(std::size_t(n)));
    walk_kernel_cells(
        kernel_, estimate_.S, estimate_.DL, store_.Row_count, store_.Col_count, estimate_.N_Files,
        [&](long t, int m, int r, int c) {
          // Rows and columns count from 1 here. The test stands before the length test, so a cell
          // outside the matrix fails the run even when its value would have been cut off.
          if (c < 1 || c > store_.Col_count || r < 1 || r > store_.Row_count) {
            throw std::runtime_error("A kernel cell lies beyond the matrix after mirroring");
          }
          // m counts from 0: with n = 100 the values m = 0 to 99 are stored and m = 100 onwards
          // are dropped.
          if (m < n) {
            series_[std::size_t(t)][std::size_t(m)] =
                ParseReal(format_series_value(store_.at(r, c), '.'));
          }
        },
        [&](long t) {
          // t counts from 0, so the hook receives a count: 1 for the first series, N_Files for the
          // last.
          if (hooks_.series_written) hooks_.series_written(t + 1);
        });
  }
  times_.generate = seconds_since(phase);
}

void Calculation::start() {
  const auto phase = Clock::now();
  if (in_process()) {
    SeriesTask task;
    task.method = settings_.method;
    // Epochs are read from the init lines rather than from the settings, as a worker would take
    // them from its Init.txt.
    task.ep1 = epochs_from_text(init_lines_[0]);
    task.ep2 = epochs_from_text(init_lines_[1]);
    task.calculator_folder = calculator_folder_.empty() ? template_folder() : calculator_folder_;
    task.mnist_line = init_lines_[5];
    // Taken before the executor starts, so the compute time that read_results() measures includes
    // the launch.
    workers_started_ = Clock::now();
    series_executor_->start(std::move(series_), task);
    // The series were moved into the executor. Clearing makes the member definitely empty, so
    // another start needs generate() first.
    series_.clear();
    times_.start = seconds_since(phase);
    return;
  }
  std::vector<std::filesystem::path> folders;
  for (int k = 1; k <= estimate_.Nth; ++k) folders.push_back(worker_folder(work_base(), k));
  platform::WorkerLaunch launch;
  launch.threads = platform::worker_threads(estimate_.Nth, platform::processors());
  launch.without_pauses = settings_.workers_without_pauses;
  // Stores the executor's CPU reading negated; read_results() adds the later reading, leaving this
  // run's share. With 40 s before and 100 s after, -40 + 100 gives 60 s.
  times_.worker_cpu = -executor_->cpu_seconds();
  workers_started_ = Clock::now();
  executor_->start(folders, launch);
  times_.start = seconds_since(phase);
}

// The order is fixed: clone() needs the worker count and Init.txt from plan(), generate() writes
// into the folders clone() made, and start() hands over what generate() produced. There is no
// pause between plan() and clone().
void Calculation::prepare(int wait_ms) {
  plan();
  clone();
  wait(wait_ms);
  generate();
  wait(wait_ms);
  start();
  wait(wait_ms);
}

// ==== Waiting =================================================================================

int Calculation::count_running() {
  // In-process work reports just 1 or 0, not a number of threads; worker processes report the
  // executor's own count. Zero means finished in both cases.
  running_count_ = in_process() ? (series_executor_->finished() ? 0 : 1) : executor_->running();
  return running_count_;
}

long Calculation::results_so_far() const {
  if (in_process()) return series_executor_->done();
  long count = 0;
  std::error_code ec;
  for (int k = 1; k <= estimate_.Nth; ++k) {
    // A result folder that cannot be opened gives an empty iteration because of the error code, so
    // it adds nothing to the count.
    for (const auto& f :
         std::filesystem::directory_iterator(worker_folder(work_base(), k) / "DATA_RESULT", ec)) {
      // The comparison yields true or false and adds 1 or 0; files with other endings are ignored.
      count += f.path().filename().string().ends_with("_Data_Result.txt");
    }
  }
  return count;
}

// Stops the work and gives up the area lock, but leaves the worker folders where they are; clone()
// of the next run clears them.
void Calculation::cancel() {
  if (in_process()) {
    series_executor_->cancel();
  } else {
    executor_->cancel();
  }
  running_count_ = 0;
  area_lock_.reset();
}

// ==== Finishing ===============================================================================

void Calculation::read_results() {
  times_.compute = seconds_since(workers_started_);
  if (in_process()) {
    std::vector<std::array<double, 2>> values;
    try {
      // An executor's error is turned into CalculationFailed, the same type the worker-folder path
      // throws.
      values = series_executor_->results();
    } catch (const std::exception& error) {
      throw CalculationFailed(error.what());
    }
    // The lines the worker result files would give: four decimals, the inertia from them.
    result_list_.clear();
    for (std::size_t t = 0; t < values.size(); ++t) {
      const std::string first = Engine::varkon_text(values[t][0], '.');
      const std::string second = Engine::varkon_text(values[t][1], '.');
      result_list_.push_back(
          result_list_line(estimate_, long(t),
                           make_result_line(first, second, *strict_decimal(first, '.'),
                                            *strict_decimal(second, '.'), '.')));
    }
    return;
  }
  times_.worker_cpu += executor_->cpu_seconds();
  // A calculator that ended abnormally fails the run even when its result files are there:
  // they may be partly another run's. The worker folders stay for a look; the next run clears
  // them first.
  std::string text;
  // A reading error is kept as text instead of being thrown at once, so that the missing positions
  // and the calculators' failures can join it in one message.
  try {
    result_list_ = read_result_list(work_base(), estimate_, files_per_worker_saved_);
  } catch (const std::exception& error) {
    text = error.what();
    const auto missing = positions_without_results(work_base(), estimate_, files_per_worker_saved_);
    if (missing.size() > 1) {
      text += "\n" + std::to_string(missing.size()) + " positions have no result:";
      // Names at most 20 positions: 25 missing ones give the count 25, twenty numbers and " ...".
      for (std::size_t i = 0; i < missing.size() && i < 20; ++i) {
        text += " " + std::to_string(missing[i]);
      }
      if (missing.size() > 20) text += " ...";
    }
  }
  const auto failures = executor_->take_failures();
  if (text.empty() && !failures.empty()) text = "A calculator ended abnormally:";
  for (const auto& failure : failures) text += "\n" + failure;
  if (!text.empty()) {
    // Clears the list so that position_values() shows no values of a failed run, and frees the
    // area for the next one before throwing.
    result_list_.clear();
    area_lock_.reset();
    throw CalculationFailed(text);
  }
}

// Called after a file has been written, so both the list and the hook name finished files.
void Calculation::remember_saved(const std::string& path) {
  saved_files_.push_back(path);
  if (hooks_.saved) hooks_.saved(path);
}

void Calculation::save_outputs() {
  const auto phase = Clock::now();
  const RunParameters run = run_parameters();
  const std::string list_file = result_list_file_name(run);
  // The list is written before the worker area is cleared, since clearing removes the workers' own
  // result files.
  write_lines(list_file, result_list_);
  remember_saved(list_file);

  // The results are read: a worker area that cannot be cleared must not cost the maps.
  std::string clear_error;
  try {
    if (!in_process()) platform::clear_folder(worker_area());
  } catch (const std::exception& error) {
    clear_error = error.what();
  }
  running_count_ = -1;
  area_lock_.reset();

  // Must come before the table below and the pictures: it fills the maps, both epoch words and the
  // pictures that are saved from here on.
  assemble();
  const int rows = store_.Row_count;
  const int cols = store_.Col_count;
  struct MapFile {
    std::string word;
    const Map* map;
    bool negated;
  };
  // The LI map is written twice from the same data, the second time with the negated flag, so no
  // second map is held.
  const MapFile files[] = {{ep1_word_, &maps_->Map_Ep1, false},
                           {ep2_word_, &maps_->Map_Ep2, false},
                           {"LI_2D", &maps_->Map_LI, false},
                           {"LI_2D(-1)", &maps_->Map_LI, true}};
  for (const auto& f : files) {
    const std::string path = Make_run_tag(run, f.word);
    write_map_file(path, *f.map, rows, cols, f.negated);
    remember_saved(path);
  }
  // Set before the snapshot hook, which receives this object and can read the text.
  time_text_ = elapsed_minutes_text(seconds_since(started_), settings_.separator);

  if (hooks_.snapshot) {
    const RgbImage snapshot = hooks_.snapshot(*this);
    const std::string form = bitmap_name(Make_run_tag(run, "Form"));
    write_bmp(form, snapshot);
    write_png(png_name(form), snapshot);
    remember_saved(form);
    remember_saved(png_name(form));
  }
  const std::string picture = bitmap_name(Make_run_tag(run, ep1_word_));
  write_bmp(picture, pictures_[2]);
  write_png(png_name(picture), pictures_[2]);
  remember_saved(picture);
  remember_saved(png_name(picture));

  times_.finish = seconds_since(phase);
  times_.wall = seconds_since(started_);
  // Held back until the maps and pictures are saved. The run then still counts as failed, although
  // its files exist and are listed.
  if (!clear_error.empty()) throw CalculationFailed(clear_error);
}

void Calculation::assemble() {
  const int rows = store_.Row_count;
  const int cols = store_.Col_count;
  assemble_maps(*maps_, result_list_, kernel_, estimate_, rows, cols);
  range_texts_ = varkon::range_texts(*maps_, settings_.separator);
  pictures_[2] = map_picture(maps_->Map_Ep1, rows, cols, 400, 400, false);
  pictures_[3] = map_picture(maps_->Map_Ep2, rows, cols, 170, 170, false);
  pictures_[4] = map_picture(maps_->Map_LI, rows, cols, 170, 170, false);
  pictures_[5] = map_picture(maps_->Map_LI, rows, cols, 170, 170, true);
  const RunParameters run = run_parameters();
  // The words carry the epoch text of the init line: "10" gives "Varkon2D(10)". save_outputs()
  // builds file names from them.
  ep1_word_ = "Varkon2D(" + run.ep1 + ")";
  ep2_word_ = "Varkon2D(" + run.ep2 + ")";
}

std::vector<std::array<int, 2>> Calculation::positions() const {
  std::vector<std::array<int, 2>> out;
  PositionWalk walk(estimate_.S, estimate_.DL, store_.Col_count);
  for (long t = 0; t < estimate_.N_Files; ++t) {
    // The position is read before the walk advances, so entry 0 is the walk's starting point and
    // the list has N_Files entries.
    out.push_back({walk.Pos_x, walk.Pos_y});
    walk.advance();
  }
  return out;
}

// Parsed back from the result lines, so the values have the precision of the saved list; empty
// until read_results() has succeeded.
std::vector<std::array<double, 3>> Calculation::position_values() const {
  std::vector<std::array<double, 3>> out;
  for (const auto& line : result_list_) out.push_back(list_line_values(line));
  return out;
}

// ==== All of it ===============================================================================

void Calculation::run_to_end(int wait_ms, int poll_ms,
                             const std::function<void(const Calculation&)>& waiting) {
  prepare(wait_ms);
  while (count_running() != 0) {
    // Cancelling is looked at once a round, so it takes effect after up to about poll_ms. The
    // throw skips reading and saving, and no output file is written.
    if (hooks_.cancelled && hooks_.cancelled()) {
      cancel();
      throw CalculationFailed("The calculation was cancelled");
    }
    if (waiting) waiting(*this);
    // Sleeps directly instead of through wait(), so the wait hook has no part in polling; the
    // waiting callback is the caller's turn in each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  read_results();
  save_outputs();
}

}  // namespace varkon
