// The headless batch. Sections: opening one matrix file; run_batch (the
// template, the folder's list, resume, then each file a Calculation run to its end, its
// settings stated, its progress and times told).

#include "launcher/batch/headless_batch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/cli_options.h"
#include "common/decimal_separator.h"
#include "common/init_file.h"
#include "common/text_lines.h"
#include "launcher/batch/batch_settings.h"
#include "launcher/maps/file_list.h"
#include "launcher/maps/matrix_input.h"
#include "launcher/run/calculation.h"
#include "launcher/run/executors.h"
#include "launcher/run/run_progress.h"
#include "launcher/window/Unit1.h"
#include "platform/processes/area_lock.h"
#include "platform/processes/stop_signals.h"
#include "platform/processes/worker_pool.h"
#include "platform/window/pacing.h"

namespace varkon::batch {

namespace {

// One file of the list opened as "Open file N=" opens a matrix file (a picture or a .npy file as
// its values); nothing when it is no matrix (told why).
bool open_matrix(MatrixStore& store, const std::string& path, const BatchOptions& o) {
  const Preprocessing preprocessing =
      preprocessing_of(o.remove_mean, o.constant.has_value(), o.constant.value_or("0"));
  try {
    const OpenResult result = open_matrix_input(store, path, preprocessing);
    // How the file was read (commas found, a header skipped) is said first: it may explain
    // what follows.
    if (!result.layout.empty()) std::fprintf(stderr, "Launcher: %s\n", result.layout.c_str());
    if (result.outcome == OpenOutcome::Opened && !result.message.empty()) {
      std::fprintf(stderr, "Launcher: warning: %s\n", result.message.c_str());
    }
    if (result.outcome == OpenOutcome::Opened) return true;
    std::fprintf(stderr, "Launcher: %s\n", result.message.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
  }
  return false;
}

// What failed of a batch of `tried` files, named above one by one: how many, and the first few.
std::string failed_files_text(const std::vector<std::string>& failed, int tried) {
  constexpr std::size_t kNamed = 5;
  std::string text = std::to_string(failed.size()) + " of the " + std::to_string(tried) +
                     " matrix files of the batch failed (each is told above with the reason): ";
  for (std::size_t k = 0; k < failed.size() && k < kNamed; ++k) {
    text += (k > 0 ? ", \"" : "\"") + failed[k] + "\"";
  }
  if (failed.size() > kNamed) text += " and " + std::to_string(failed.size() - kNamed) + " more";
  return text;
}

// Why a fresh batch must not start: the worker area holds results that a run stopped, killed or
// failed kept for --resume, which a fresh run would clear without a word; or another run holds
// it. Empty when it may start: a run that left no result (every position failed, or it was
// stopped before the first) has nothing to lose, and is only told as cleared.
std::string unfinished_run_refusal(const BatchOptions& o, const std::filesystem::path& exe_dir) {
  const std::string matrix = unfinished_matrix(o.executor, exe_dir);
  if (matrix.empty()) return {};
  const std::filesystem::path area = worker_area(o.executor, exe_dir);
  try {
    // A run under way records its plan too: it is named as the holder, not as unfinished.
    const platform::AreaLock probe(area.parent_path() / "ALL_DATA.lock", "a Launcher starting");
  } catch (const std::exception& error) {
    return error.what();
  }
  const long results = unfinished_results(o.executor, exe_dir);
  if (results == 0) {
    std::fprintf(stderr,
                 "Launcher: the worker area \"%s\" holds the unfinished run of \"%s\", which left "
                 "no result: it is cleared for this run\n",
                 area.c_str(), matrix.c_str());
    return {};
  }
  return "the worker area \"" + area.string() + "\" holds the unfinished run of \"" + matrix +
         "\" with the results of " + std::to_string(results) +
         (results == 1 ? " position" : " positions") +
         ", which a fresh run would discard: --resume finishes it (with the same settings" +
         // Each executor keeps its own record: a resume is read by the kind that wrote it.
         (recorded_matrix(o.executor, exe_dir).empty()
              ? std::string(o.executor.kind == "threads" ? " and --executor local or slurm"
                                                         : " and --executor threads")
              : std::string()) +
         "), computing only what it lacks; to start afresh, remove \"" + area.string() + "\" first";
}

// What a stopped batch tells: what the worker area keeps, and how it is finished.
std::string stopped_text(const Calculation& run, const BatchOptions& o,
                         const std::filesystem::path& exe_dir) {
  const std::string matrix = recorded_matrix(o.executor, exe_dir);
  if (matrix.empty()) return "nothing was computed that a later run could keep";
  return "the worker area \"" + worker_area(o.executor, exe_dir).string() + "\" keeps " +
         std::to_string(run.results_so_far()) + " of the " +
         std::to_string(run.estimate().N_Files) + " positions of \"" + matrix +
         "\": the same command with --resume finishes it, computing only the others";
}

}  // namespace

// The batch: the folder's matrix files from file N on (all of them with --all), each a
// Calculation run to its end. No window exists until a run wants its "Form" snapshot.
int run_batch(const BatchOptions& o) {
  // Held back while the batch runs, and taken between its steps.
  platform::hold_stop_signals();
  const std::filesystem::path exe_dir = executable_dir();
  const char separator = user_decimal_separator();
  const platform::Pacing pacing = o.no_pause ? platform::Pacing::no_pause() : platform::Pacing{};
  std::vector<std::string> init;
  try {
    init = read_lines(exe_dir / "Varkon_for_copy" / kInitFileName);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
    return 1;
  }
  if (o.mnist) {
    if (init.size() < kInitFileLines) init.resize(kInitFileLines);
    init[5] = *o.mnist;
  }

  std::error_code ec;
  if (!std::filesystem::exists(*o.folder, ec)) {
    std::fprintf(stderr, "Launcher: the folder \"%s\" does not exist\n", o.folder->c_str());
    return 1;
  }
  if (!std::filesystem::is_directory(*o.folder, ec)) {
    std::fprintf(stderr,
                 "Launcher: \"%s\" is a file, not a folder: --folder takes the folder of the "
                 "matrix files (every .txt file in it and its subfolders is one)\n",
                 o.folder->c_str());
    return 1;
  }
  std::vector<std::string> list;
  find_matrix_files(std::filesystem::path(*o.folder), o.images, list);
  if (const std::string passed = other_data_files(*o.folder, o.images); !passed.empty()) {
    std::fprintf(stderr, "Launcher: %s\n", passed.c_str());
  }
  // Beside the worker area, never in the caller's folder, where a file of that name may be
  // anybody's.
  const std::filesystem::path work_base =
      o.executor.work_dir.empty() ? exe_dir : o.executor.work_dir;
  try {
    // A --work-dir not made yet is made here, as the worker area in it would be.
    std::filesystem::create_directories(work_base);
    write_lines(work_base / kLastFilesName, list);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Launcher: %s\n", error.what());
  }
  const int count = static_cast<int>(list.size());
  const char* kinds = o.images ? ".txt, pictures and .npy" : ".txt";
  if (count == 0) {
    std::fprintf(stderr,
                 "Launcher: no matrix file could be opened in \"%s\": matrix files are the %s "
                 "files of the folder and its subfolders, and it holds none\n",
                 o.folder->c_str(), o.images ? ".txt files, pictures and .npy" : ".txt");
    return 1;
  }
  if (o.file.value_or(1) > count) {
    std::fprintf(stderr,
                 "Launcher: --file %d is beyond the list: \"%s\" holds %d matrix file%s (%s)\n",
                 *o.file, o.folder->c_str(), count, count == 1 ? "" : "s", kinds);
    return 2;
  }
  int n = o.file.value_or(1);
  if (!o.resume) {
    if (const std::string refusal = unfinished_run_refusal(o, exe_dir); !refusal.empty()) {
      std::fprintf(stderr, "Launcher: %s\n", refusal.c_str());
      return 1;
    }
  }
  if (o.resume && o.all) {
    // The batch was interrupted at the file its worker area recorded: the files before it have
    // their maps, and a run of any other file would discard that file's results.
    const std::string recorded = recorded_matrix(o.executor, exe_dir);
    int at = 0;
    for (int k = 1; k <= count && at == 0; ++k) {
      std::error_code ec;
      if (!recorded.empty() &&
          std::filesystem::equivalent(list[std::size_t(k - 1)], recorded, ec)) {
        at = k;
      }
    }
    if (at == 0) {
      std::fprintf(
          stderr, "Launcher: nothing to resume in the list of \"%s\": %s\n", o.folder->c_str(),
          recorded.empty()
              ? "the worker area records no run"
              : ("the worker area records the run of \"" + recorded + "\", which is not in it")
                    .c_str());
      return 1;
    }
    if (at != n) {
      std::fprintf(stderr, "Launcher: resuming at file %d of the list, \"%s\", the run recorded\n",
                   at, recorded.c_str());
    }
    n = at;
  }
  // The settings are stated as the template gave them, not as the runs before rewrote it.
  const std::vector<std::string> template_init = init;
  std::vector<SettingRow> stated;  // the settings printed before the first run

  auto store = std::make_unique<MatrixStore>();
  ReferenceCache reference(exe_dir / "Varkon_for_copy");
  std::unique_ptr<launcher::TForm1> form;  // made for the first snapshot
  std::vector<std::string> failed_files;   // not opened, or their run failed
  const int first = n;
  bool opened_any = false;
  bool resumed_one = false;
  int stopped_by = 0;
  for (; n <= count; ++n) {
    if (!open_matrix(*store, list[std::size_t(n - 1)], o)) {
      failed_files.push_back(list[std::size_t(n - 1)]);
      if (!o.all) break;
      continue;
    }
    opened_any = true;
    CalculationHooks hooks;
    hooks.cancelled = [&] {
      if (stopped_by == 0) stopped_by = platform::stop_signal_taken();
      return stopped_by != 0;
    };
    hooks.series_written = [&](long) {
      if (hooks.cancelled()) throw CalculationFailed("The calculation was cancelled");
    };
    hooks.saved = [](const std::string& path) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
    };
    std::string last_status;  // the executor's status as last told
    hooks.started = [&last_status](const Calculation& c) {
      if (c.kept() > 0) {
        std::fprintf(stderr, "Launcher: %s\n",
                     resumed_text(c.kept(), c.estimate().N_Files).c_str());
      }
      if (const std::string note = c.resume_note(); !note.empty()) {
        std::fprintf(stderr, "Launcher: %s\n", note.c_str());
      }
      last_status = c.executor_status();
      if (!last_status.empty()) std::fprintf(stderr, "Launcher: %s\n", last_status.c_str());
    };
    hooks.retrying = [](const std::string& why, int attempt, int most) {
      std::fprintf(stderr, "Launcher: %s\n", retry_text(why, attempt, most).c_str());
    };
    hooks.snapshot = [&](const Calculation& c) {
      if (!form) {
        launcher::TForm1::Options window;
        window.pacing = pacing;
        window.decimal_separator = separator;
        form = std::make_unique<launcher::TForm1>(window);
        form->show();
      }
      return form->snapshot_of(c, list, n);
    };
    const CalculationSettings settings = batch_settings(o, init, *store, separator);
    auto executor = make_executor(o.executor, exe_dir, std::ref(reference));
    const std::vector<SettingRow> rows = setting_rows(
        o, template_init, settings, run_estimate(settings, *store, executor->max_workers()));
    if (stated.empty()) {
      std::fprintf(stderr,
                   "Launcher: the settings of this batch, and where each comes from (the "
                   "template's Init.txt, %s, keeps the last run's):\n",
                   (exe_dir / "Varkon_for_copy" / kInitFileName).c_str());
      print_rows(rows);
      stated = rows;
    } else {
      std::vector<SettingRow> changed;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i >= stated.size() || !(rows[i] == stated[i])) changed.push_back(rows[i]);
      }
      if (!changed.empty()) {
        std::fprintf(stderr, "Launcher: %s runs with:\n", store->path.filename().c_str());
        print_rows(changed);
      }
    }
    Calculation run(*store, settings, init, exe_dir, std::move(executor), hooks);
    // Only the run that was interrupted can be resumed: the first of the batch.
    const bool resuming = o.resume && !resumed_one;
    run.set_resume(resuming);
    resumed_one = true;
    run.set_retries(o.retries);
    const std::string name = store->path.filename().string();
    auto last_shown = std::chrono::steady_clock::now();
    try {
      run.run_to_end(pacing.launcher_wait_ms, pacing.finish_interval_ms, [&](const Calculation& c) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_shown < std::chrono::seconds(1)) return;
        last_shown = now;
        // The executor's status when it says something new: a cluster's queue changes, a
        // threads executor's word on its memory does not.
        std::string status = c.executor_status();
        if (status == last_status) {
          status.clear();
        } else {
          last_status = status;
        }
        std::fprintf(stderr, "%s: %s%s%s\n", name.c_str(), c.progress().c_str(),
                     status.empty() ? "" : "; ", status.c_str());
      });
      const RunTimes& t = run.times();
      std::fprintf(stderr,
                   "%s: %ld positions in %.2f s (%.3f s each): clone %.2f s, generate %.2f s, "
                   "start %.2f s, compute %.2f s (the calculators' processor time %.2f s), "
                   "finish %.2f s; executor %s\n",
                   name.c_str(), run.estimate().N_Files, t.wall,
                   t.wall / double(run.estimate().N_Files), t.clone, t.generate, t.start, t.compute,
                   t.worker_cpu, t.finish, run.executor_name().c_str());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Launcher: %s\n", error.what());
      failed_files.push_back(list[std::size_t(n - 1)]);
      // A resume refused (another plan recorded) must not go on to the next file, whose fresh
      // run would discard the recorded results.
      if (resuming && !run.started()) {
        init = run.init_lines();
        break;
      }
    }
    init = run.init_lines();
    if (stopped_by != 0) {
      std::fprintf(stderr, "Launcher: stopped by signal %d; the calculators were ended; %s\n",
                   stopped_by, stopped_text(run, o, exe_dir).c_str());
      return 128 + stopped_by;
    }
    if (!o.all) break;
  }
  if (!opened_any) {
    std::fprintf(stderr,
                 "Launcher: no matrix file could be opened in \"%s\": of its %s files, "
                 "those tried are named above with the reason\n",
                 o.folder->c_str(), o.images ? "matrix" : ".txt");
    return 1;
  }
  if (failed_files.empty()) return 0;
  // n is the file the batch ended at: past the last one, or the one whose refusal stopped it.
  if (o.all)
    std::fprintf(stderr, "Launcher: %s\n",
                 failed_files_text(failed_files, std::min(n, count) - first + 1).c_str());
  return 1;
}

}  // namespace varkon::batch
