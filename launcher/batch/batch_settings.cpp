/*
 * Works out the settings one matrix is computed with and explains them to the user. An option wins
 * over the template's init lines, which win over the built-in default, though not every setting
 * looks at the template. batch_settings makes the choice; setting_rows, given the run's estimate
 * as well, retraces it to name each source, so a change of precedence in one must be made in the
 * other. Both address the init lines by fixed index: 0 and 1 for the epochs, 3 for the method, 4
 * for N, 5 for MNIST.
 */
#include "launcher/batch/batch_settings.h"

#include <algorithm>
#include <cstdio>

#include "calculator/engine/batch_threads.h"
#include "common/cli_options.h"
#include "common/init_file.h"
#include "common/map_options.h"
#include "common/processors.h"
#include "platform/processes/worker_pool.h"

namespace varkon::batch {

// The settings of a batch: the options, and for what they leave open the template's init file
// as the window would show it.
CalculationSettings batch_settings(const BatchOptions& o, const std::vector<std::string>& init,
                                   const MatrixStore& store, char separator) {
  // A line beyond the end reads as empty, so a short init file falls through to the defaults
  // instead of being indexed out of range.
  auto line = [&](std::size_t i) { return i < init.size() ? init[i] : std::string(); };
  CalculationSettings s;
  // The kernel, S, R, DL and Nth never consult the template: without an option they take the
  // Launcher's defaults.
  s.kernel = o.kernel.value_or(KernelType::CIR_R);
  s.S_text = o.S.value_or(std::to_string(kStepOption.fallback));
  s.R_text = o.R.value_or(std::to_string(kRadiusOption.fallback));
  s.DL_text = o.DL.value_or(std::to_string(kOffsetOption.fallback));
  s.Nth_text = o.Nth.value_or(std::to_string(default_nth(o.executor)));
  // A result of 0 or less means the line names no method, and the table's fallback is used.
  const int template_method = method_from_line(line(3));
  s.method = o.method.value_or(template_method > 0 ? template_method : kMethodOption.fallback);
  // A template's line is read as every calculator reads it; what that changes the settings tell.
  s.ep1 = o.ep1 ? *o.ep1 : epochs_from_text(line(0));
  s.ep2 = o.ep2 ? *o.ep2 : epochs_from_text(line(1));
  s.remove_mean = o.remove_mean;
  s.remove_constant = o.constant.has_value();
  // The mean is read from the store, so the matrix must have been opened before this is called.
  s.mean_text = mean_label(store.Val_mean, separator);
  s.constant_text = o.constant.value_or("0");
  s.separator = separator;
  return s;
}

// What a run of this batch computes with, and where each value came from: an option, the
// Launcher's default, or the template's init file, which keeps whatever the last run used. A
// value the run changes (Nth and threads above the positions there are) says so here.
std::vector<SettingRow> setting_rows(const BatchOptions& o, const std::vector<std::string>& init,
                                     const CalculationSettings& s, const Estimate& e) {
  auto line = [&](std::size_t i) { return i < init.size() ? init[i] : std::string(); };
  const std::string from_template = "the template's Init.txt";
  auto given = [](bool option, const std::string& name) {
    return option ? "--" + name : std::string("default");
  };
  // run_batch compares these rows by index with the ones it printed first, so the order in which
  // they are added matters.
  std::vector<SettingRow> rows;
  rows.push_back({"kernel", kernel_type_name(s.kernel), given(o.kernel.has_value(), "kernel")});
  rows.push_back({"S", s.S_text, given(o.S.has_value(), "S")});
  rows.push_back({"R", s.R_text, given(o.R.has_value(), "R")});
  rows.push_back({"DL", s.DL_text, given(o.DL.has_value(), "DL")});
  std::string nth_source =
      o.Nth ? "--Nth"
            : "default: one per processor (the window's 30 would run more calculators than "
              "there are processors to run them)";
  // With Nth 8 and a matrix of 5 positions the estimate holds 5, and the source reads "--Nth 8,
  // lowered: the matrix has only 5 positions". A refused estimate is not consulted, and the number
  // asked for is shown.
  if (e.refusal.empty() && std::to_string(e.Nth) != s.Nth_text) {
    nth_source += " " + s.Nth_text + ", lowered: the matrix has only " + std::to_string(e.N_Files) +
                  " positions";
  }
  rows.push_back({"Nth", e.refusal.empty() ? std::to_string(e.Nth) : s.Nth_text, nth_source});
  rows.push_back({"method", std::to_string(s.method),
                  o.method ? "--method"
                  : method_from_line(line(3)) > 0
                      ? from_template
                      : "default (the template's Init.txt names none)"});
  auto epochs = [&](const std::string& name, const std::optional<int>& option, int value,
                    std::size_t index) {
    const std::string used = std::to_string(value);
    if (option) return SettingRow{name, used, "--" + std::string(name == "Ep1" ? "ep1" : "ep2")};
    std::string source = from_template;
    // A line that differs from the number used, even an empty one, is quoted, so the user sees
    // what was made of it.
    if (used != line(index))
      source += ", whose line " + std::to_string(index + 1) + " reads \"" + line(index) + "\"";
    return SettingRow{name, used, source};
  };
  rows.push_back(epochs("Ep1", o.ep1, s.ep1, 0));
  rows.push_back(epochs("Ep2", o.ep2, s.ep2, 1));
  const std::string n_line = line(4);
  rows.push_back({"N", n_line.empty() ? "19625" : n_text_from_line(n_line),
                  n_line.empty() ? "default" : from_template});
  if (o.mnist) {
    rows.push_back({"MNIST", *o.mnist, "--mnist"});
  } else {
    rows.push_back(
        {"MNIST", mnist_from_template_line(line(5)), line(5).empty() ? "default" : from_template});
  }
  rows.push_back({"preprocessing", preprocessing_text(s),
                  o.remove_mean || o.constant ? "--remove-mean, --remove-constant" : "default"});
  // The kind does not record whether it was typed, so local is told as the default either way.
  const bool executor_given = o.executor.kind != "local";
  rows.push_back({"executor", o.executor.kind, given(executor_given, "executor")});
  if (o.executor.kind == "threads") {
    const int asked = o.executor.threads > 0 ? o.executor.threads : processors();
    std::string source = o.executor.threads > 0 ? "--threads" : "default: one per processor";
    int used = asked;
    if (e.refusal.empty() && threads_used(asked, e.N_Files) < asked) {
      used = threads_used(asked, e.N_Files);
      source += " " + std::to_string(asked) + ", lowered: " + threads_lowered_reason(e.N_Files);
    }
    std::string why;
    // A second lowering, after the one for positions. If 16 are asked, 10 are left by the
    // positions and 6 fit, the source gives "16, lowered" once, then both reasons, and the row
    // shows 6.
    if (const int fit = threads_within_memory(used, &why); fit < used) {
      source += (used == asked ? " " + std::to_string(asked) + ", lowered" : std::string()) + ": " +
                std::to_string(fit) + " fit in memory, " + why;
      used = fit;
    }
    rows.push_back({"threads", std::to_string(used), source});
  } else {
    if (o.executor.kind == "local" && e.refusal.empty()) {
      // The calculators share the processors: each trains on its part of them.
      const int each = platform::worker_threads(e.Nth, processors());
      // With 16 processors, Nth 5 and 3 threads each, this ends in "16 / 5, 15 in all". The
      // minimum of 1 can push the total above the processors: 4 / 8 gives 8 in all.
      rows.push_back({"threads each", std::to_string(each),
                      "processors / Nth, at least 1, at most " +
                          std::to_string(kMaxCalculatorThreads) + ": " +
                          std::to_string(processors()) + " / " + std::to_string(e.Nth) + ", " +
                          std::to_string(each * e.Nth) + " in all"});
    }
    rows.push_back(
        {"work area",
         (o.executor.work_dir.empty() ? executable_dir() : o.executor.work_dir).string() +
             "/ALL_DATA",
         given(!o.executor.work_dir.empty(), "work-dir")});
  }
  if (o.executor.kind == "slurm") rows.push_back({"sbatch", o.executor.sbatch, "--sbatch"});
  rows.push_back(
      {"pauses", o.no_pause ? "none" : "the fixed waits", given(o.no_pause, "no-pause")});
  return rows;
}

void print_rows(const std::vector<SettingRow>& rows) {
  for (const auto& r : rows) {
    // The widths only pad; a longer name or value is printed whole and shifts the rest of its
    // line.
    std::fprintf(stderr, "  %-14s %-10s  %s\n", r.name.c_str(), r.value.c_str(), r.source.c_str());
  }
}

}  // namespace varkon::batch
