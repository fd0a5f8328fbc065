/*
 * Turns the Launcher's arguments into a BatchOptions and builds the text that --help prints. One
 * pass over the arguments stores each value and checks what can be judged alone. The checks that
 * depend on several options wait until the pass has ended, so the options may come in any order:
 * the need for --folder, the executor with its companions, the radius against the kernel, and Nth
 * against the executor's limit. The help text, the parser and the defaults of the batch settings
 * draw on the same option tables, which keeps the ranges and defaults told equal to those applied.
 */
#include "launcher/batch/batch_options.h"

#include <algorithm>
#include <filesystem>

#include "common/cli_options.h"
#include "common/init_file.h"
#include "common/map_options.h"
#include "common/processors.h"
#include "platform/processes/worker_pool.h"

namespace varkon::batch {

namespace {

// The usage text, in the pieces between the map settings' ranges and defaults.
constexpr const char* kUsageStart =
    "Usage: Launcher [--executor local|slurm|threads] [--threads T] [--sbatch \"OPTIONS\"]\n"
    "                [--work-dir DIR] [--no-pause] [--retries N]\n"
    "       Launcher --folder DIR [--file N] [--all] [--images]\n"
    "                [--kernel ";
// Continues the synopsis line right after the kernel choices, so it opens with the bracket that
// closes them; kUsageAfterMethods does the same for the methods.
constexpr const char* kUsageAfterKernels =
    "] [--S n] [--R n] [--DL n] [--Nth n]\n"
    "                [--method ";
constexpr const char* kUsageAfterMethods =
    "] [--ep1 n] [--ep2 n] [--mnist LINE] [--remove-mean]\n"
    "                [--remove-constant C] [--no-pause] [--executor local|slurm|threads]\n"
    "                [--threads T] [--sbatch \"OPTIONS\"] [--work-dir DIR] [--resume]\n"
    "                [--retries N]\n"
    "       Launcher --help\n"
    "       Launcher --version\n"
    "\n"
    "The first opens the window; it needs a display. The second runs one batch, the maps of the\n"
    "matrix files (.txt; with --images pictures and .npy files too) of DIR and its subfolders,\n"
    "and ends; it opens no window, display or not, and its calculators run headless.\n"
    "\n"
    "  --folder DIR          the data folder, as \"Open DATA folder \" would choose it\n"
    "  --file N              start with matrix file N of the folder's list (default 1); a\n"
    "                        number beyond the list is refused\n"
    "  --all                 go on through the rest of the list (\"ALL+1\")\n"
    "  --images              list the pictures (PNG, TIFF, JPEG, BMP) and NumPy .npy files (2-D)\n"
    "                        of DIR too, each where its name falls; a greyscale picture is taken\n"
    "                        as stored, a colour one as its luminance, upright as its\n"
    "                        orientation tag turns it (told). Each must fit in\n"
    "                        1000 x 1000 values and 100000 positions: varkon map and Python's\n"
    "                        varkon.map2d take any size\n";
// The limits 30 and 1000 are typed by hand in this text, while nth_option takes its limit from
// max_workers: a change there has to be repeated here.
constexpr const char* kUsageNth =
    "  --Nth n               calculators run side by side: 1 to 30, up to 1000 with --executor\n"
    "                        slurm (default: one per processor; the window's is 30); a matrix\n"
    "                        with fewer positions than Nth runs one per position, and the\n"
    "                        batch says so\n";
constexpr const char* kUsageRest =
    "  --ep1 n  --ep2 n      epochs of the two runs (default: the template's)\n"
    "  --mnist LINE          the init file's MNIST line, e.g. Path= or Path=/data/mnist/\n"
    "  --remove-mean         subtract the matrix mean first\n"
    "  --remove-constant C   subtract the constant C first, a number written with a decimal\n"
    "                        point (12.5; 1,5 is refused, as by varkon map)\n"
    "  --resume              keep the results of the run recorded in the worker area (it must\n"
    "                        have the same plan: the matrix, every setting) and compute only\n"
    "                        the positions without one; with --all, the batch starts at the\n"
    "                        recorded file, wherever it stands in the list (in the window:\n"
    "                        \"Resume the last run\"); without it, a batch on an area holding\n"
    "                        an unfinished run is refused (remove ALL_DATA to start afresh)\n"
    "The settings not given come from the template's Init.txt (Varkon_for_copy/Init.txt), which\n"
    "keeps the last run's; the batch prints every setting it uses, and where it came from,\n"
    "before it starts.\n"
    "Executor options, for the window too:\n"
    "  --retries N           compute positions whose worker failed again, up to N times\n"
    "                        (default 0), before the run fails\n"
    "  --no-pause            no fixed waits; the calculators run without pauses too\n"
    "  --executor E          where the positions are computed: local (default), calculator\n"
    "                        processes in worker folders; slurm, the worker folders as one\n"
    "                        Slurm job array (Nth up to 1000); threads, in this process\n"
    "  --sbatch \"OPTIONS\"    with slurm: the site's sbatch options, e.g. \"--partition=short\n"
    "                        --time=00:30:00 --cpus-per-task=4\"\n"
    "  --work-dir DIR        the worker area (ALL_DATA) under DIR, a folder every node sees\n"
    "                        (a relative DIR is taken from where the Launcher starts)\n"
    "  --threads T           with --executor threads: threads side by side (default: one\n"
    "                        per processor), each computing 8 positions at once in its\n"
    "                        vector lanes (4 without AVX-512), with about 15 MB a lane\n"
    "An option that cannot apply to the executor chosen (--threads, --sbatch, --work-dir) is\n"
    "refused.\n"
    "  --help                this text\n"
    "  --version             the version of the Launcher\n"
    "\n"
    "Progress goes to standard error, the paths of the saved files to standard output.\n"
    "\n"
    "Exit status: 0 when every run has ended; 1 when a run failed or a matrix file could not be\n"
    "opened (with --all the others are mapped, and those that failed are counted and named at\n"
    "the end); 2 for a bad command line, or no --folder without a display; 128 + the signal\n"
    "when SIGINT or SIGTERM stopped it.\n";

// What --help prints; the map settings' ranges and defaults from their table.
std::string usage() {
  // The chain is evaluated from the left, and the first sum already yields a std::string, so the
  // bare literals after it can be appended; two const char* pieces side by side in front would not
  // compile.
  return kUsageStart + kernel_choices() + kUsageAfterKernels + choices_text(kMethodOption) +
         kUsageAfterMethods + "  --kernel T            " + kernel_names_text() + " (default " +
         kDefaultKernel + ")\n  --S n  --R n  --DL n  step, kernel radius and offset (defaults " +
         std::to_string(kStepOption.fallback) + ", " + std::to_string(kRadiusOption.fallback) +
         ", " + std::to_string(kOffsetOption.fallback) + ")\n" + kUsageNth + "  --method " +
         choices_text(kMethodOption) +
         "         reservoir filling method (default: the template's, else " +
         std::to_string(kMethodOption.fallback) + ")\n" + kUsageRest;
}

// The local pool and the threads executor run at most kMaxWorkers side by side; a cluster takes
// more. A value beyond is refused rather than quietly cut down.
int nth_option(const std::string& text, const ExecutorChoice& choice) {
  const std::string& executor = choice.kind;
  // The same limit caps default_nth, so a default is never larger than what the option itself
  // would accept.
  const int limit = max_workers(choice);
  try {
    return parse_int_option("--Nth", text, 1, limit);
  } catch (const UsageError&) {
    // The range error is replaced by one that names the executor, because a number refused here
    // may be fine under another. With a limit of 30, --Nth 40 under local is answered with "from 1
    // to 30 with --executor local (up to 1000 with --executor slurm)".
    throw UsageError("--Nth needs a whole number from 1 to " + std::to_string(limit) +
                     " with --executor " + executor +
                     (executor == "slurm" ? "" : " (up to 1000 with --executor slurm)") +
                     ", not \"" + text + "\"");
  }
}

}  // namespace

const char* usage_text() {
  // Built on the first call and kept until the process ends, so the pointer returned stays valid
  // for callers that hold on to it.
  static const std::string text = usage();
  return text.c_str();
}

int default_nth(const ExecutorChoice& choice) {
  // A machine with 64 processors and a limit of 30 gets 30, and a processor count of 0 would still
  // give 1. std::clamp requires the limit to be at least 1.
  return std::clamp(processors(), 1, max_workers(choice));
}

// Reads the arguments from left to right; an option given twice keeps its last value. Nothing is
// looked up on disk for --folder or --file here: whether the folder exists and the list is long
// enough is found out by run_batch.
BatchOptions parse(int argc, char** argv) {
  BatchOptions o;
  std::optional<std::string> nth_text;  // checked once the executor is known
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances the loop's own index, so the word taken as a value is not read again as an option.
    // The next word is taken whatever it looks like: "--folder --all" names a folder called
    // "--all".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    // Checks the value against the setting's table entry and writes the number back as text, since
    // S, R and DL are kept as strings. The std::stoi on R after the loop relies on this.
    auto number = [&](const MapIntOption& setting) {
      return std::to_string(int_option(a, value(), setting));
    };
    if (a == "--folder") {
      o.folder = value();
      if (o.folder->empty()) throw UsageError("--folder needs a folder");
    } else if (a == "--file") {
      // Only a rough bound; the real upper limit is the number of files found, which run_batch
      // compares with later.
      o.file = parse_int_option(a, value(), 1, 1000000);
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--images") {
      o.images = true;
    } else if (a == "--kernel") {
      o.kernel = kernel_option(a, value());
    } else if (a == "--S") {
      o.S = number(kStepOption);
    } else if (a == "--R") {
      o.R = number(kRadiusOption);
    } else if (a == "--DL") {
      o.DL = number(kOffsetOption);
    } else if (a == "--Nth") {
      // Kept as text because the executor may still follow: in "--Nth 200 --executor slurm" the
      // 200 must be measured against slurm's limit, not the local one.
      nth_text = value();
    } else if (a == "--method") {
      o.method = int_option(a, value(), kMethodOption);
    } else if (a == "--ep1") {
      o.ep1 = int_option(a, value(), kEp1Option);
    } else if (a == "--ep2") {
      o.ep2 = int_option(a, value(), kEp2Option);
    } else if (a == "--mnist") {
      // An empty value is accepted and still counts as given, so it replaces the template's MNIST
      // line.
      o.mnist = value();
    } else if (a == "--remove-mean") {
      o.remove_mean = true;
    } else if (a == "--remove-constant") {
      // Checked as every command line checks it, and kept as given: the window's field, and so
      // the outputs' names, hold the constant as it was typed.
      o.constant = value();
      // Called for its refusal of a bad number. No separate flag is set: a constant being present
      // is what turns the subtraction on in batch_settings.
      constant_option(a, *o.constant);
    } else if (a == "--no-pause") {
      o.no_pause = true;
      // The wish is stored twice: no_pause sets the pacing of the batch itself, without_pauses
      // travels with the executor choice.
      o.executor.without_pauses = true;
    } else if (a == "--resume") {
      o.resume = true;
    } else if (a == "--retries") {
      o.retries = parse_int_option(a, value(), 0, 100);
    } else if (a == "--executor") {
      // Stored unchecked, as --threads or --sbatch may come before or after it; the whole choice
      // is judged once the loop has ended.
      o.executor.kind = value();
    } else if (a == "--sbatch") {
      o.executor.sbatch = value();
    } else if (a == "--work-dir") {
      const std::string dir = value();
      // Must come before the path is stored, because an empty work_dir is read elsewhere as "not
      // given" and stands for the Launcher's own folder.
      if (dir.empty()) throw UsageError("--work-dir needs a folder");
      // The calculators start in folders of their own: a path relative to where the Launcher
      // was started would lead them nowhere.
      o.executor.work_dir = std::filesystem::absolute(dir);
    } else if (a == "--threads") {
      o.executor.threads = int_option(a, value(), kThreadsOption);
    } else {
      // A new option needs its name in this list as well as its branch above, or a misspelling of
      // it gets no suggestion.
      throw UsageError(
          "unknown option " + a +
          did_you_mean(
              a, {"--folder",   "--file",    "--all",     "--images",      "--kernel",
                  "--S",        "--R",       "--DL",      "--Nth",         "--method",
                  "--ep1",      "--ep2",     "--mnist",   "--remove-mean", "--remove-constant",
                  "--no-pause", "--resume",  "--retries", "--executor",    "--sbatch",
                  "--work-dir", "--threads", "--help",    "--version"}) +
          " (try --help)");
    }
  }
  // Retries, pauses and the executor options are left out of this test because they apply to the
  // window too. Nth is tested through its text, as o.Nth is not filled until the end.
  if (!o.folder &&
      (o.file || o.all || o.images || o.kernel || o.S || o.R || o.DL || nth_text || o.method ||
       o.ep1 || o.ep2 || o.mnist || o.constant || o.remove_mean || o.resume)) {
    throw UsageError("the batch options need --folder");
  }
  // Comes before the Nth check, so that a choice of executor that is refused is reported as such
  // and max_workers is asked only about an accepted one.
  if (const std::string refusal = executor_choice_refusal(o.executor); !refusal.empty()) {
    throw UsageError(refusal);
  }
  // As varkon map refuses a radius beyond its kernel's table: at once, not when a file is planned.
  if (o.R) check_radius_option("--R", std::stoi(*o.R), o.kernel.value_or(KernelType::CIR_R));
  // Stored as the plain decimal form of the checked number, which setting_rows depends on when it
  // compares Nth as text.
  if (nth_text) o.Nth = std::to_string(nth_option(*nth_text, o.executor));
  return o;
}

}  // namespace varkon::batch
