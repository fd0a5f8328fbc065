// `varkon map`. Sections: the options; the names of the outputs; the values table; one
// image mapped and saved (map_one); the run over every image (run_map).

#include "cli/map/map_command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>

#include "calculator/engine/batch_threads.h"
#include "calculator/engine/layout_repeats.h"
#include "calculator/engine/reference_data.h"
#include "cli/map/map_picture.h"
#include "cli/map/map_progress.h"
#include "common/cli_options.h"
#include "common/init_file.h"
#include "common/map_options.h"
#include "common/npy_file.h"
#include "common/number_format.h"
#include "common/output_set.h"
#include "common/processors.h"
#include "common/text_lines.h"
#include "common/writable_folder.h"
#include "launcher/maps/grey_image.h"
#include "launcher/maps/matrix_input.h"
#include "map/map_memory.h"
#include "map/map_run.h"
#include "platform/processes/area_lock.h"
#include "platform/processes/stop_signals.h"

namespace varkon::map {

namespace fs = std::filesystem;

namespace {

struct MapOptions {
  std::vector<fs::path> images;
  std::optional<fs::path> prefix;
  MapSeriesSettings series;
  int method = kMethodOption.fallback;
  int ep1 = kEp1Option.fallback;
  int ep2 = kEp2Option.fallback;
  int threads = kThreadsOption.fallback;  // 0: one per processor
  fs::path checkpoint;
  fs::path folder;
};

MapOptions parse_map(const std::vector<std::string>& args) {
  MapOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "-o") {
      o.prefix = value();
      // An empty name would put the outputs in the current folder, named only by their suffix.
      if (o.prefix->empty()) {
        throw UsageError(
            "-o needs a PREFIX or a folder, not an empty name (\".\" is the current "
            "folder)");
      }
    } else if (a == "--kernel") {
      o.series.kernel = kernel_option(a, value());
    } else if (a == "--S") {
      o.series.S = int_option(a, value(), kStepOption);
    } else if (a == "--R") {
      o.series.R = int_option(a, value(), kRadiusOption);
    } else if (a == "--DL") {
      o.series.DL = int_option(a, value(), kOffsetOption);
    } else if (a == "--method") {
      o.method = int_option(a, value(), kMethodOption);
    } else if (a == "--ep1") {
      o.ep1 = int_option(a, value(), kEp1Option);
    } else if (a == "--ep2") {
      o.ep2 = int_option(a, value(), kEp2Option);
    } else if (a == "--remove-mean") {
      o.series.preprocessing.remove_mean = true;  // whatever --remove-constant came before
    } else if (a == "--remove-constant") {
      // Kept as the shortest text that reads back as the value, as Python's map2d keeps it, so
      // both subtract the same double.
      const bool mean = o.series.preprocessing.remove_mean;
      o.series.preprocessing =
          preprocessing_of(mean, true, format_shortest(constant_option(a, value())));
    } else if (a == "--threads") {
      o.threads = int_option(a, value(), kThreadsOption);
    } else if (a == "--checkpoint") {
      o.checkpoint = value();
      if (o.checkpoint.empty()) throw UsageError("--checkpoint needs a file name");
    } else if (a == "--folder") {
      o.folder = value();
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a +
                       did_you_mean(a, {"-o", "--kernel", "--S", "--R", "--DL", "--method", "--ep1",
                                        "--ep2", "--remove-mean", "--remove-constant", "--threads",
                                        "--checkpoint", "--folder"}));
    } else {
      o.images.emplace_back(a);
    }
  }
  if (o.images.empty()) throw UsageError("map needs at least one IMAGE");
  check_radius_option("--R", o.series.R, o.series.kernel);
  if (o.images.size() > 1 && !o.checkpoint.empty()) {
    throw UsageError("--checkpoint keeps the positions of one map: give one IMAGE with it");
  }
  if (o.images.size() > 1 && o.prefix && !fs::is_directory(*o.prefix)) {
    throw UsageError("-o " + o.prefix->string() +
                     " names one map's outputs: with several IMAGEs, -o must be a folder");
  }
  if (o.folder.empty()) o.folder = executable_dir() / "Varkon";
  return o;
}

// The outputs' common start: the input's path with the dot of its extension made "_" (photo.png
// gives photo_png, so that photo.tif beside it keeps maps of its own), or -o's.
fs::path output_prefix(const fs::path& image, const std::optional<fs::path>& prefix) {
  std::string name = image.filename().string();
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name[dot] = '_';
  if (!prefix) return image.parent_path() / name;
  if (fs::is_directory(*prefix)) return *prefix / name;
  return *prefix;
}

fs::path with_suffix(const fs::path& prefix, const std::string& suffix) {
  return fs::path(prefix.string() + suffix);
}

// Refuses two IMAGEs whose outputs would have the same names (one given twice, or two of one
// name in other folders with -o a folder): the second's maps would replace the first's.
void refuse_shared_outputs(const MapOptions& o) {
  for (std::size_t i = 0; i < o.images.size(); ++i) {
    const fs::path mine = fs::absolute(output_prefix(o.images[i], o.prefix)).lexically_normal();
    for (std::size_t k = 0; k < i; ++k) {
      if (fs::absolute(output_prefix(o.images[k], o.prefix)).lexically_normal() == mine) {
        throw UsageError("\"" + o.images[k].string() + "\" and \"" + o.images[i].string() +
                         "\" would both save their maps as " + mine.string() +
                         "_...: give each IMAGE once, or map them with -o folders of their own");
      }
    }
  }
}

// The lock a run holds on its outputs' names while it computes and saves them: a hidden file
// beside them (.photo_png.lock), gone when the run ends.
fs::path outputs_lock_file(const fs::path& prefix) {
  const fs::path folder = prefix.has_parent_path() ? prefix.parent_path() : fs::path(".");
  return folder / ("." + prefix.filename().string() + ".lock");
}

// The table of the positions' values: two comment lines (what the map is of, the columns'
// names), then per position its number, column, row, Ep1, Ep2 and inertia, separated by tabs,
// each value in the shortest text that reads back exactly. numpy.loadtxt reads it as it is.
std::string values_table(const MapSeries& series, const MapOptions& o, const fs::path& image,
                         const std::vector<double>& values) {
  std::string text = "# varkon map \"" + image.string() +
                     "\": " + std::to_string(series.layout().rows) + " x " +
                     std::to_string(series.layout().cols) + ", kernel " +
                     kernel_type_name(o.series.kernel) + ", S " + std::to_string(o.series.S) +
                     ", R " + std::to_string(o.series.R) + ", DL " + std::to_string(o.series.DL) +
                     ", method " + std::to_string(o.method) + ", Ep1 " + std::to_string(o.ep1) +
                     ", Ep2 " + std::to_string(o.ep2) + "\n# position\tcolumn\trow\tEp1\tEp2\tLI\n";
  for (long t = 0; t < series.positions(); ++t) {
    const auto [column, row] = series.position(t);
    text += std::to_string(t + 1) + '\t' + std::to_string(column) + '\t' + std::to_string(row);
    for (std::size_t k = 0; k < 3; ++k)
      text += '\t' + format_shortest(values[std::size_t(t) * 3 + k]);
    text += '\n';
  }
  return text;
}

// Each line of `text` after the first carries the program's name too, so that every line of
// standard error says where it comes from.
std::string continued(const std::string& text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += "varkon map: ";
  }
  return out;
}

void tell(const fs::path& image, const std::string& text) {
  std::fprintf(stderr, "varkon map: \"%s\": %s\n", image.c_str(), continued(text).c_str());
}

// Loaded once for every input, when the first one needs it.
class ReferenceOnce {
 public:
  explicit ReferenceOnce(fs::path folder) : folder_(std::move(folder)) {}
  const Reference& get() {
    if (!reference_) {
      const auto init = read_init_file(folder_ / kInitFileName);
      reference_ = load_reference(folder_, init_line(init, 5));
      if (!reference_->prepared_note.empty()) {
        std::fprintf(stderr, "varkon map: warning: %s\n", reference_->prepared_note.c_str());
      }
    }
    return reference_;
  }

 private:
  fs::path folder_;
  Reference reference_;
};

// Why an input's map failed, and with what status.
struct Failed {
  int status;
  std::string text;
  // The text quotes another run's IMAGE, not a reader's refusal of this one: it is told under
  // this IMAGE's name all the same.
  bool names_another = false;
};

// A stop signal ended the run: what it lost, said once; no other IMAGE is mapped.
struct Stopped {
  int signal;
  std::string text;
};

// What a map stopped by `signal` lost: the positions `computed` by this run (of `done` with
// values, of `positions`), kept in the checkpoint or gone.
std::string stopped_text(int signal, long computed, long done, long positions,
                         const fs::path& checkpoint) {
  std::string text = std::string("stopped by ") + platform::stop_signal_name(signal) + " after " +
                     std::to_string(done) + " of " + std::to_string(positions) + " positions: ";
  if (!checkpoint.empty()) {
    return text + "they are kept in the checkpoint \"" + checkpoint.string() +
           "\"; the same command again computes only the other " + std::to_string(positions - done);
  }
  return text + "the " + std::to_string(computed) + " computed are lost, and no map was saved. " +
         "--checkpoint FILE keeps every position as it finishes, and the same command again then "
         "computes only those FILE lacks";
}

void map_one(const fs::path& image, const MapOptions& o, ReferenceOnce& reference) {
  MatrixValues input;
  try {
    input = read_matrix_values(image);
  } catch (const std::exception& error) {
    throw Failed{2, error.what()};
  }
  for (const std::string& told : input.told) tell(image, told);
  std::unique_ptr<MapSeries> series;
  try {
    refuse_map_beyond_memory("\"" + image.string() + "\"", input.rows, input.cols, o.series, true);
    series = std::make_unique<MapSeries>(input.values, input.rows, input.cols,
                                         "\"" + image.string() + "\"", o.series, executable_dir());
  } catch (const MapRefused& refused) {
    throw Failed{2, refused.what()};
  }
  std::vector<double>().swap(input.values);  // prepared: the input's values are of no more use

  const fs::path prefix = output_prefix(image, o.prefix);
  const fs::path out_folder = prefix.has_parent_path() ? prefix.parent_path() : fs::path(".");
  // Hours of computing must not end in a folder that takes no file.
  if (const std::string why = folder_refuses_files(out_folder); !why.empty()) {
    throw Failed{2, "its maps cannot be saved: " + why};
  }
  // Two runs saving under the same names would both end well, the files holding the maps of
  // whichever saved last: the second is refused at once.
  std::unique_ptr<platform::AreaLock> outputs_lock;
  try {
    outputs_lock = std::make_unique<platform::AreaLock>(
        outputs_lock_file(prefix),
        "varkon map (process " + std::to_string(getpid()) + ") of \"" + image.string() + "\"",
        platform::AreaLock::Claimed{}, true);
  } catch (const platform::LockHeld& held) {
    throw Failed{2,
                 "its outputs " + prefix.string() + "_... are being computed by " + held.holder +
                     ": wait until it ends, or give this run another -o",
                 true};
  } catch (const std::runtime_error& error) {
    throw Failed{2, "its maps cannot be saved: " + std::string(error.what())};
  }
  const long positions = series->positions();
  const int asked = o.threads > 0 ? o.threads : processors();
  const int used = threads_used(asked, positions);
  tell(image, std::to_string(input.rows) + " x " + std::to_string(input.cols) + ", kernel " +
                  kernel_type_name(o.series.kernel) + " (" +
                  std::to_string(series->kernel().Int_count()) + " cells), S " +
                  std::to_string(o.series.S) + ", R " + std::to_string(o.series.R) + ", DL " +
                  std::to_string(o.series.DL) + ", method " + std::to_string(o.method) + ", Ep1 " +
                  std::to_string(o.ep1) + ", Ep2 " + std::to_string(o.ep2) + ": " +
                  std::to_string(positions) + " positions");
  // Every position's series has the kernel's length: one that the method lays out repeating
  // itself lowers the whole map alike.
  if (const std::string repeats = layout_repeats_text(o.method, series->kernel().Int_count());
      !repeats.empty()) {
    tell(image, "warning: " + repeats);
  }
  if (o.threads > 0 && used < o.threads) {
    tell(image, "--threads " + std::to_string(o.threads) + ": " + std::to_string(used) + " used, " +
                    threads_lowered_reason(positions));
  }

  MapRun run(*series, o.method, o.ep1, o.ep2);
  long kept = 0;
  if (!o.checkpoint.empty()) {
    std::error_code ec;
    const bool resume = fs::exists(o.checkpoint, ec);
    Checkpoint where;
    where.file = o.checkpoint;
    try {
      kept = run.open_checkpoint(
          where, resume,
          "varkon map (process " + std::to_string(getpid()) + ") of \"" + image.string() + "\"");
    } catch (const CheckpointNotResumed& refused) {
      throw Failed{2, refused.what() + refused.way_out};
    } catch (const std::runtime_error& refused) {
      throw Failed{2, refused.what()};
    }
    if (resume) {
      tell(image,
           "resumed from the checkpoint \"" + o.checkpoint.string() + "\": " +
               std::to_string(kept) + " of " + std::to_string(positions) + " positions kept, " +
               (kept < positions ? "the other " + std::to_string(positions - kept) + " computed now"
                                 : "nothing left to compute"));
    }
    if (!run.resume_note().empty()) tell(image, "checkpoint: " + run.resume_note());
  }
  // From here a Ctrl-C stops the threads between their batches and is answered with what was
  // lost, instead of ending the program without a word; a signal during the saving waits
  // until the set is saved.
  platform::hold_stop_signals();
  struct Release {
    ~Release() { platform::release_stop_signals(); }
  } release;
  try {
    if (kept < positions) run.start(reference.get(), used);
  } catch (const std::exception& error) {
    throw Failed{2, error.what()};
  }
  if (!run.memory_note().empty()) tell(image, run.memory_note());
  MapProgress progress(stderr, isatty(STDERR_FILENO) != 0, image.filename().string(), positions,
                       kept);
  int stopped_by = 0;
  while (run.running() > 0) {
    if (stopped_by == 0 && (stopped_by = platform::stop_signal_taken()) != 0) run.stop();
    progress.update(run.done());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (stopped_by == 0) stopped_by = platform::stop_signal_taken();
  // A signal that came as the last positions finished stops the run once the maps are saved.
  if (stopped_by != 0 && run.done() < positions) {
    progress.finish(run.done());
    throw Stopped{stopped_by,
                  stopped_text(stopped_by, run.done() - kept, run.done(), positions, o.checkpoint)};
  }
  try {
    run.finish();
  } catch (const MapFailed& failed) {
    progress.finish(run.done());
    throw Failed{1, std::string(failed.what()) + (o.checkpoint.empty()
                                                      ? ""
                                                      : "\nThe positions computed are kept in the "
                                                        "checkpoint \"" +
                                                            o.checkpoint.string() + "\"")};
  }
  progress.finish(run.done(), run.repeats());

  MapAssembly& maps = run.assembly();
  if (maps.uncovered() > 0) {
    tell(image, std::to_string(maps.uncovered()) +
                    " cells are covered by no kernel (the step is wider than the kernel): 0 in "
                    "the maps, grey in the pictures");
  }
  struct Output {
    const char* name;
    const std::vector<double>* values;
    MapRange range;
    std::string title;
  };
  const Output outputs[] = {
      {"ep1", &maps.ep1(), maps.ep1_range(), "Ep1=" + std::to_string(o.ep1)},
      {"ep2", &maps.ep2(), maps.ep2_range(), "Ep2=" + std::to_string(o.ep2)},
      {"li", &maps.li(), maps.li_range(), "LI"},
  };
  // Every file is written whole under a temporary name before any takes its own: a failure
  // leaves the set of before as it was, never new maps beside an older table.
  OutputSet saving;
  try {
    for (const Output& out : outputs) {
      saving.add(with_suffix(prefix, std::string("_") + out.name + ".npy"),
                 npy_bytes(input.rows, input.cols, out.values->data()));
    }
    saving.add(with_suffix(prefix, "_values.txt"), values_table(*series, o, image, maps.values()));
    for (const Output& out : outputs) {
      MapPicture picture;
      picture.values = out.values;
      picture.cover = &maps.cover();
      picture.rows = input.rows;
      picture.cols = input.cols;
      picture.range = out.range;
      picture.title = out.title;
      saving.add(with_suffix(prefix, std::string("_") + out.name + ".png"),
                 png_bytes(map_picture_with_scale(picture)));
    }
    for (const fs::path& file : saving.save()) std::printf("%s\n", file.c_str());
    std::fflush(stdout);
  } catch (const std::exception& error) {
    throw Failed{1, std::string("its maps could not be saved: ") + error.what()};
  }
  if (const int signal = stopped_by != 0 ? stopped_by : platform::stop_signal_taken();
      signal != 0) {
    throw Stopped{signal, std::string("stopped by ") + platform::stop_signal_name(signal) +
                              " once its maps were saved"};
  }
}

}  // namespace

int run_map(const std::vector<std::string>& args) {
  const MapOptions o = parse_map(args);
  ReferenceOnce reference(o.folder);
  int status = 0;
  refuse_shared_outputs(o);
  for (std::size_t k = 0; k < o.images.size(); ++k) {
    const fs::path& image = o.images[k];
    try {
      map_one(image, o, reference);
    } catch (const Stopped& stopped) {
      const std::size_t left = o.images.size() - k - 1;
      tell(image, stopped.text + (left == 0 ? ""
                                            : "; the " + std::to_string(left) +
                                                  " IMAGEs after it were not mapped"));
      return 128 + stopped.signal;
    } catch (const Failed& failed) {
      // A reader's refusal names the file itself: once is enough.
      if (!failed.names_another &&
          failed.text.find("\"" + image.string() + "\"") != std::string::npos) {
        std::fprintf(stderr, "varkon map: %s\n", continued(failed.text).c_str());
      } else {
        tell(image, failed.text);
      }
      status = std::max(status, failed.status);
    }
  }
  return status;
}

}  // namespace varkon::map
