// One 2D calculation, top to bottom. Sections: set-up, preparing (plan, clone, generate,
// start), waiting, finishing (read, save the list, clear, assemble, draw, save), run_to_end.

#include "launcher/run/calculation.h"

#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/init_file.h"
#include "common/result_line.h"
#include "common/text_lines.h"
#include "common/writable_folder.h"
#include "launcher/maps/series_generation.h"
#include "launcher/run/run_progress.h"
#include "map/run_plan.h"

namespace varkon {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The last four characters are dropped unread, so the name must end in a dot and three letters:
// "map.bmp" gives "map.png".
std::string png_name(const std::string& bitmap) {
  return bitmap.substr(0, bitmap.size() - 4) + ".png";
}

}  // namespace

// ==== Set-up ==================================================================================

Calculation::Calculation(const MatrixStore& store, CalculationSettings settings,
                         std::vector<std::string> template_init, std::filesystem::path exe_dir,
                         std::unique_ptr<SeriesExecutor> executor, CalculationHooks hooks)
    : store_(store),
      settings_(std::move(settings)),
      template_init_(std::move(template_init)),
      init_lines_(template_init_),
      exe_dir_(std::move(exe_dir)),
      executor_(std::move(executor)),
      hooks_(std::move(hooks)),
      maps_(std::make_unique<ResultMaps>()),
      began_(Clock::now()) {}

Calculation::~Calculation() = default;

// A wait of zero or less returns before the hook is looked at, so hooks_.wait is handed positive
// times only. A hook replaces the sleep altogether and has to do the waiting itself.
void Calculation::wait(int ms) const {
  if (ms <= 0) return;
  if (hooks_.wait) {
    hooks_.wait(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// Collects what the output names and headers are made from. Int_count is taken from kernel_, which
// generate() fills, and the step and worker texts are the normalised ones only after plan(), so
// the names of the outputs must not be built earlier.
RunParameters Calculation::run_parameters() const {
  RunParameters p;
  // Copies just the RunSettings base of the settings; the epochs and the method, which lie outside
  // that base, are turned into text below.
  static_cast<RunSettings&>(p) = settings_;
  p.matrix_path = store_.path;
  p.Row_count = store_.Row_count;
  p.Col_count = store_.Col_count;
  p.Int_count = kernel_.Int_count();
  // Named as the init file says them.
  p.ep1 = std::to_string(settings_.ep1);
  p.ep2 = std::to_string(settings_.ep2);
  p.method_line = "METHOD=" + std::to_string(settings_.method);
  return p;
}

// ==== Preparing ===============================================================================

Estimate run_estimate(const CalculationSettings& settings, const MatrixStore& store,
                      int max_workers) {
  // The values are matched by place, not by name: a new field in the middle of the list shifts all
  // that follow it.
  return Estimating_values({settings.S_text, settings.R_text, settings.DL_text, settings.Nth_text,
                            settings.kernel, store.Row_count, store.Col_count, max_workers});
}

void Calculation::plan() {
  began_ = Clock::now();
  // Indexes count from 0, so line(4) is the fifth line. A template with fewer lines yields an
  // empty string here instead of a read past its end.
  auto line = [&](std::size_t i) {
    return i < template_init_.size() ? template_init_[i] : std::string();
  };
  task_.method = settings_.method;
  task_.ep1 = settings_.ep1;
  task_.ep2 = settings_.ep2;
  task_.N = n_from_template_line(line(4));
  task_.mnist_line = mnist_from_template_line(line(5));
  // Both epoch counts are checked before the init lines are made from the task; 0 and kMaxEpochs +
  // 1 are refused, 1 and kMaxEpochs pass.
  for (const int epochs : {task_.ep1, task_.ep2}) {
    if (epochs < 1 || epochs > kMaxEpochs) {
      throw CalculationFailed(std::to_string(epochs) + " epochs: a training takes 1 to " +
                              std::to_string(kMaxEpochs));
    }
  }
  // Built from template_init_, which stays as it was given, and not from the previous init_lines_,
  // so planning twice does not pile one run's changes on another's.
  init_lines_ = init_file_lines(task_, template_init_);
  estimate_ = run_estimate(settings_, store_, executor_->max_workers());
  if (!estimate_.refusal.empty()) throw CalculationFailed(estimate_.refusal);
  // Hours of computing must not end in a folder that takes no file.
  if (saves_outputs_) {
    if (const std::string why = folder_refuses_files(store_.path.parent_path()); !why.empty()) {
      throw CalculationFailed("The maps cannot be saved beside the matrix file: " + why);
    }
  }
  // The step and the worker count as the plan normalised them name the outputs.
  settings_.S_text = std::to_string(estimate_.S);
  settings_.Nth_text = std::to_string(estimate_.Nth);
}

// Needs the estimate and the task of plan(). Everything that decides the results goes into the
// record, because a resume compares the recorded plan with this one before it keeps anything.
void Calculation::clone() {
  const auto phase = Clock::now();
  SeriesPlan plan;
  plan.estimate = estimate_;
  plan.task = task_;
  plan.holder =
      "the run of process " + std::to_string(getpid()) + " on \"" + store_.path.string() + "\"";
  plan.separator = settings_.separator;
  plan.resume = resume_;
  plan.init_template = template_init_;
  // The process id alone would be the same for two calculations of one process; the clock count
  // tells them apart.
  plan.run_id = std::to_string(getpid()) + "-" +
                std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  PlanSettings recorded;
  recorded.matrix = store_.path.string();
  recorded.preprocessing = preprocessing_text(settings_);
  recorded.matrix_checksum = matrix_checksum(store_);
  recorded.rows = store_.Row_count;
  recorded.columns = store_.Col_count;
  recorded.kernel = settings_.kernel;
  recorded.S = estimate_.S;
  recorded.R = estimate_.R;
  recorded.DL = estimate_.DL;
  recorded.positions = estimate_.N_Files;
  recorded.task = task_;
  // Files_per_worker is read from index 1, while the recorded list starts at 0: with Nth = 3,
  // entries 1, 2 and 3 become elements 0, 1 and 2.
  for (int k = 1; k <= estimate_.Nth; ++k) {
    recorded.positions_per_worker.push_back(estimate_.Files_per_worker[std::size_t(k)]);
  }
  plan.record = plan_record(recorded);
  try {
    // This count is provisional: start() replaces it once the series have been handed over.
    kept_ = executor_->prepare(plan);
  } catch (const std::exception& error) {
    throw CalculationFailed(error.what());
  }
  times_.clone = seconds_since(phase);
}

void Calculation::generate() {
  const auto phase = Clock::now();
  // The kernel is chosen by the planned R of the estimate, not by the user's text, so plan() must
  // have run.
  kernel_ = kernel_from_cache(exe_dir_ / "Kernels", settings_.kernel, estimate_.R,
                              hooks_.kernel_progress);
  // Each series goes straight from the cutting to the executor. The executor gets the position
  // counted from 0 and the hook gets it counted from 1, just before the series is handed over.
  cut_series(store_, kernel_, estimate_, [&](long t, std::span<const double> values) {
    if (hooks_.series_written) hooks_.series_written(t + 1);
    executor_->add_series(t, values);
  });
  times_.generate = seconds_since(phase);
}

void Calculation::start() {
  const auto phase = Clock::now();
  computing_since_ = Clock::now();
  // What prepare() found recorded is kept only where add_series() found it computed from the
  // same series: what has a result before anything is computed is what was kept.
  kept_ = executor_->done();
  // A failure leaves started_ false, so progress() goes on reporting no computing time. The hook
  // is called last and therefore sees a calculation whose started() is already true.
  try {
    executor_->start();
  } catch (const std::exception& error) {
    throw CalculationFailed(error.what());
  }
  times_.start = seconds_since(phase);
  started_ = true;
  if (hooks_.started) hooks_.started(*this);
}

// The order is fixed: clone() records the estimate that plan() makes, generate() feeds the
// executor that clone() prepared, and start() counts the kept results only after all series were
// added.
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

int Calculation::running() {
  running_count_ = executor_->running();
  return running_count_;
}

// Two clocks are used: the time since plan() and the time since start(). The second is given as 0
// until started_ is set, since computing_since_ means nothing before that. Failures, if there are
// some, follow on a line of their own.
std::string Calculation::progress() const {
  const std::string failures = executor_->failures_so_far();
  return progress_text(results_so_far(), estimate_.N_Files, kept_, seconds_since(began_),
                       started_ ? seconds_since(computing_since_) : 0.0) +
         (failures.empty() ? "" : "\n" + failures);
}

void Calculation::cancel() {
  executor_->cancel();
  // 0 rather than -1: the workers have been ended, so the count is known without asking the
  // executor again.
  running_count_ = 0;
}

// ==== Finishing ===============================================================================

bool Calculation::read_results() {
  // computing_since_ is not set anew by a restart, so after a retry this time spans all rounds
  // from start() on, not just the last one.
  times_.compute = seconds_since(computing_since_);
  // Emptied before the executor is asked, so a read that fails leaves no values of an earlier one
  // behind.
  result_list_.clear();
  values_.clear();
  std::vector<ResultValues> values;
  try {
    values = executor_->results();
  } catch (const ResultsMissing& missing) {
    times_.worker_cpu = executor_->cpu_seconds();
    // retried_ is never reset, so the retries are a budget for the whole calculation. With
    // retries_ = 2, the first and second incomplete reads restart the missing positions and return
    // false; the third cancels and throws.
    if (retried_ < retries_) {
      ++retried_;
      if (hooks_.retrying) hooks_.retrying(missing.what(), retried_, retries_);
      try {
        executor_->restart_missing();
      } catch (const std::exception& error) {
        executor_->cancel();
        throw CalculationFailed(error.what());
      }
      // The last count was that of the round just ended; -1 marks it as unknown until running() is
      // asked about the restarted workers.
      running_count_ = -1;
      return false;
    }
    executor_->cancel();
    throw CalculationFailed(missing.what());
  } catch (const std::exception& error) {
    // Errors other than missing results are not retried: computing positions again is the answer
    // only to ResultsMissing.
    times_.worker_cpu = executor_->cpu_seconds();
    executor_->cancel();
    throw CalculationFailed(error.what());
  }
  times_.worker_cpu = executor_->cpu_seconds();
  values_ = std::move(values);
  // Line t of the list belongs to element t of values_; positions() and position_values() rely on
  // the same order.
  for (std::size_t t = 0; t < values_.size(); ++t) {
    result_list_.push_back(result_list_line(estimate_, long(t), values_[t]));
  }
  return true;
}

// Called after a write has returned, so saved_files_ names finished files only. save_outputs()
// also searches this list to avoid writing the same map twice.
void Calculation::remember_saved(const std::string& path) {
  saved_files_.push_back(path);
  if (hooks_.saved) hooks_.saved(path);
}

void Calculation::save_outputs() {
  const auto phase = Clock::now();
  const RunParameters run = run_parameters();
  // The executor's places hold every result until all the outputs are saved: a save that fails
  // (a full disk) or a kill while saving leaves them for --resume, which then only saves.
  try {
    // Comes first because the file words and the pictures used below are set by assemble().
    assemble();
    const std::string list_file = result_list_file_name(run);
    write_lines(list_file, result_list_);
    remember_saved(list_file);
    const int rows = store_.Row_count;
    const int cols = store_.Col_count;
    struct MapFile {
      std::string word;
      const Map* map;
      bool negated;
    };
    // The last two entries share one map and differ in the flag: the negation is made while
    // writing, and Map_LI itself stays unchanged.
    const MapFile files[] = {{ep1_word_, &maps_->Map_Ep1, false},
                             {ep2_word_, &maps_->Map_Ep2, false},
                             {"LI_2D", &maps_->Map_LI, false},
                             {"LI_2D(-1)", &maps_->Map_LI, true}};
    for (const auto& f : files) {
      const std::string path = Make_run_tag(run, f.word);
      // With Ep1 equal to Ep2 both runs train alike and the two maps are one: saved once.
      if (std::find(saved_files_.begin(), saved_files_.end(), path) != saved_files_.end()) continue;
      write_map_file(path, *f.map, rows, cols, f.negated);
      remember_saved(path);
    }
    // Set before the snapshot is taken, so the hook can already read it through time_text(). It
    // therefore leaves out the time spent on the pictures.
    time_text_ = elapsed_minutes_text(seconds_since(began_), settings_.separator);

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
  } catch (const std::exception& error) {
    executor_->cancel();
    running_count_ = -1;
    throw CalculationFailed(std::string(error.what()) +
                            "\nEvery result is kept in the worker area: once the outputs can be "
                            "saved, --resume (\"Resume the last run\") saves them without "
                            "computing anything again");
  }

  // Only now that everything is saved may the results go.
  std::string clear_error;
  try {
    executor_->finish();
  } catch (const std::exception& error) {
    // Held back instead of thrown at once, so that the count and the times below are set even when
    // the places could not be freed.
    clear_error = error.what();
  }
  running_count_ = -1;
  times_.finish = seconds_since(phase);
  times_.wall = seconds_since(began_);
  if (!clear_error.empty()) throw CalculationFailed(clear_error);
}

// Works from values_ and kernel_, so it needs generate() and a read_results() that returned true.
// It writes no file and may be called on its own when only the maps are wanted.
void Calculation::assemble() {
  const int rows = store_.Row_count;
  const int cols = store_.Col_count;
  assemble_maps(*maps_, values_, kernel_, estimate_, rows, cols);
  // The qualification is needed: inside the class, the plain name would find the member
  // range_texts() and not the free function.
  range_texts_ = varkon::range_texts(*maps_, settings_.separator);
  // The saved picture: whole pixels a cell in 400, or one pixel a cell for a larger matrix,
  // whatever size the window shows the map at.
  const int saved_side = std::max({400, rows, cols});
  // The side is the largest of 400, rows and columns: a 120 x 250 matrix gets 400, a 600 x 900 one
  // gets 900. The other pictures stay within 170.
  pictures_[2] = map_picture(maps_->Map_Ep1, rows, cols, saved_side, saved_side, false);
  pictures_[3] = map_picture(maps_->Map_Ep2, rows, cols, 170, 170, false);
  pictures_[4] = map_picture(maps_->Map_LI, rows, cols, 170, 170, false);
  pictures_[5] = map_picture(maps_->Map_LI, rows, cols, 170, 170, true);
  const RunParameters run = run_parameters();
  ep1_word_ = "Varkon2D(" + run.ep1 + ")";
  ep2_word_ = "Varkon2D(" + run.ep2 + ")";
}

// The layout is worked out again from the planned S and DL instead of being stored, so it matches
// the results only as long as the estimate is that of the run.
std::vector<std::array<int, 2>> Calculation::positions() const {
  std::vector<std::array<int, 2>> out;
  const MapLayout layout =
      map_layout(store_.Row_count, store_.Col_count, estimate_.S, estimate_.DL);
  for (long t = 0; t < estimate_.N_Files; ++t) out.push_back(layout.position(t));
  return out;
}

// Empty until read_results() has returned true, since values_ is filled only then.
std::vector<std::array<double, 3>> Calculation::position_values() const {
  std::vector<std::array<double, 3>> out;
  for (const ResultValues& v : values_) out.push_back({v.first, v.second, v.inertia});
  return out;
}

// ==== All of it ===============================================================================

void Calculation::run_to_end(int wait_ms, int poll_ms,
                             const std::function<void(const Calculation&)>& waiting) {
  prepare(wait_ms);
  do {
    // When everything was kept from an earlier run and no worker runs, the loop is skipped and the
    // results are read at once. After a restart, read_results() returns false and the polling
    // begins again. Cancellation is asked about at each poll, before the sleep.
    while (running() != 0) {
      if (hooks_.cancelled && hooks_.cancelled()) {
        cancel();
        throw CalculationFailed("The calculation was cancelled");
      }
      if (waiting) waiting(*this);
      std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
  } while (!read_results());
  save_outputs();
}

}  // namespace varkon
