#include "map/checkpoint_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/checksum.h"
#include "common/result_line.h"
#include "common/text_lines.h"
#include "map/quoted_line.h"

namespace varkon {

namespace {

// The lines of a file that end with a line end (a CR before the LF is no part of the line).
std::vector<std::string> complete_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    std::size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    lines.push_back(bytes.substr(start, stop - start));
  }
  return lines;
}

// A position as the checkpoint writes it: digits only, within the plan.
std::optional<long> position_text(std::string_view text, long positions) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  long t = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    t = t * 10 + (c - '0');
  }
  if (t >= positions) return std::nullopt;
  return t;
}

// A line as a message quotes it.
std::string shown_line(std::string_view line) {
  return quoted_line(line, 80);
}

// What a checkpoint's results hold: the lines read as results of positions of the plan, and
// what could not be one, told once with its count and first place.
struct FoundResults {
  struct Found {
    ResultValues values;
    std::string result;   // the result line
    std::string binding;  // empty: the line had none
    std::size_t line = 0;
  };
  std::vector<std::optional<Found>> found;  // per position
  long refused = 0;
  std::string first;  // the first refused, with its place and why
};

FoundResults found_results(const std::vector<std::string>& lines, std::size_t from, long positions,
                           const std::filesystem::path& file) {
  FoundResults kept;
  kept.found.assign(std::size_t(positions), std::nullopt);
  std::vector<bool> contradicted(std::size_t(positions), false);
  auto refuse = [&](std::size_t i, const std::string& why) {
    if (kept.refused++ == 0) {
      kept.first = "line " + std::to_string(i + 1) + " of \"" + file.string() + "\", " +
                   shown_line(lines[i]) + ", " + why;
    }
  };
  for (std::size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const auto tab = line.find('\t');
    const auto t = tab == std::string::npos
                       ? std::nullopt
                       : position_text(std::string_view(line).substr(0, tab), positions);
    if (!t) {
      refuse(i, "names no position of the plan's " + std::to_string(positions));
      continue;
    }
    // The binding after a second tab; lines written before results were bound have none.
    const auto second_tab = line.find('\t', tab + 1);
    const std::string result = line.substr(
        tab + 1, second_tab == std::string::npos ? std::string::npos : second_tab - tab - 1);
    const std::string binding =
        second_tab == std::string::npos ? std::string() : line.substr(second_tab + 1);
    const std::optional<ResultValues> values = possible_result(result);
    if (!values) {
      refuse(i, "is no result a calculator writes");
      continue;
    }
    std::optional<FoundResults::Found>& slot = kept.found[std::size_t(*t)];
    if (contradicted[std::size_t(*t)]) {
      refuse(i, "gives position " + std::to_string(*t + 1) + " another result again");
    } else if (!slot) {
      slot = FoundResults::Found{*values, result, binding, i + 1};
    } else if (slot->result != result || slot->binding != binding) {
      // Two results for one position: neither can be trusted.
      refuse(slot->line - 1,
             "is contradicted by line " + std::to_string(i + 1) + " for the same position");
      refuse(i, "contradicts an earlier line for the same position");
      slot.reset();
      contradicted[std::size_t(*t)] = true;
    }
  }
  return kept;
}

// Why `lines` (the file's whole lines, of `bytes`) are not a checkpoint; empty when they are:
// an empty file, or one whose first line is not a setting of a plan, or that has no line
// "results", is none.
std::string not_a_checkpoint(const std::string& bytes, const std::vector<std::string>& lines,
                             std::size_t mark) {
  if (bytes.empty()) return "it is empty";
  if (lines.empty()) return "it holds no whole line";
  if (lines[0].find('=') == std::string::npos) {
    return "it is not a checkpoint: line 1 reads " + shown_line(lines[0]);
  }
  if (mark == lines.size()) return "it is not a checkpoint: it holds no line \"results\"";
  return {};
}

}  // namespace

std::string series_binding(std::span<const double> series, const ResultValues& values) {
  Fnv1a hash;
  for (const double v : series) hash.add_value(v);
  return hash.add("\t").add(result_line(values)).hex();
}

std::vector<std::optional<ResultValues>> CheckpointFile::open(const PlanRecord& record,
                                                              long positions, bool resume,
                                                              const std::string& holder) {
  release();
  const std::filesystem::path& file = where_.file;
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // A lock of its own is this file's alone: a refusal names the checkpoint, and the lock goes
  // with the claim. One beside a worker area is the area's.
  if (where_.lock_file.empty()) {
    lock_ = std::make_unique<platform::AreaLock>(
        std::filesystem::path(file.string() + ".lock"), holder,
        platform::AreaLock::Claimed{"The checkpoint \"" + file.string() + "\"",
                                    "or name another checkpoint file"},
        true);
  } else {
    lock_ = std::make_unique<platform::AreaLock>(where_.lock_file, holder);
  }
  std::vector<std::optional<ResultValues>> values(static_cast<std::size_t>(positions));
  recorded_.clear();
  refused_ = 0;
  first_refused_.clear();
  plan_ = plan_text(record);
  auto refused = [&](const std::string& why) {
    lock_.reset();
    return std::runtime_error(why);
  };
  if (resume) {
    if (!std::filesystem::exists(file, ec)) {
      throw refused("Nothing to resume: no checkpoint \"" + file.string() + "\"");
    }
    if (!std::filesystem::is_regular_file(file, ec)) {
      throw refused("Cannot resume: the checkpoint \"" + file.string() + "\" is not a file");
    }
    const std::string bytes = read_file_bytes(file);
    const auto lines = complete_lines(bytes);
    std::size_t mark = 0;
    while (mark < lines.size() && lines[mark] != kResultsMark) ++mark;
    const std::string garbage = not_a_checkpoint(bytes, lines, mark);
    const std::vector<std::string> recorded(lines.begin(), lines.begin() + std::ptrdiff_t(mark));
    const std::string difference =
        garbage.empty() ? plan_difference(parse_plan(recorded), record) : garbage;
    if (!difference.empty()) {
      lock_.reset();
      // A file that is no checkpoint holds no position a fresh start would compute again.
      throw CheckpointNotResumed(
          "Cannot resume from the checkpoint \"" + file.string() + "\": " + difference,
          "; removing \"" + file.string() + "\" starts afresh" +
              (garbage.empty() ? " (its positions are computed again)" : "") +
              ", or name another file");
    }
    FoundResults found = found_results(lines, mark + 1, positions, file);
    refused_ = found.refused;
    first_refused_ = std::move(found.first);
    recorded_.resize(std::size_t(positions));
    for (std::size_t t = 0; t < found.found.size(); ++t) {
      if (!found.found[t]) continue;
      values[t] = found.found[t]->values;
      recorded_[t] = Recorded{found.found[t]->values, std::move(found.found[t]->binding),
                              found.found[t]->line, false};
    }
  } else if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    throw refused("The checkpoint \"" + file.string() + "\" is not a file: it cannot be written");
  }
  return values;
}

void CheckpointFile::refuse(const std::string& place_and_why) {
  if (refused_++ == 0) first_refused_ = place_and_why;
}

bool CheckpointFile::bound_to(long t, std::span<const double> series) {
  Recorded& r = *recorded_.at(std::size_t(t));
  const std::string place = "line " + std::to_string(r.line) + " of \"" + where_.file.string() +
                            "\" (position " + std::to_string(t + 1) + ")";
  if (r.binding.empty()) {
    refuse(place + " holds no checksum binding it to its series (an older version wrote it)");
  } else if (r.binding != series_binding(series, r.values)) {
    refuse(place + " was computed from another series than this position's");
  } else {
    r.kept = true;
  }
  return r.kept;
}

std::string CheckpointFile::resume_note() const {
  if (refused_ == 0) return {};
  return std::to_string(refused_) + " recorded result" + (refused_ == 1 ? " is" : "s are") +
         " not kept, their positions computed again; the first: " + first_refused_;
}

void CheckpointFile::begin() {
  if (journal_ >= 0) return;
  const std::filesystem::path& file = where_.file;
  std::string text = plan_ + kResultsMark + "\n";
  for (std::size_t t = 0; t < recorded_.size(); ++t) {
    const std::optional<Recorded>& r = recorded_[t];
    if (r && r->kept) {
      text += std::to_string(t) + "\t" + result_line(r->values) + "\t" + r->binding + "\n";
    }
  }
  recorded_.clear();
  recorded_.shrink_to_fit();
  try {
    write_file_atomically(file, text);
  } catch (...) {
    lock_.reset();
    throw;
  }
  journal_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (journal_ < 0) {
    const std::string why = std::strerror(errno);
    lock_.reset();
    throw std::runtime_error("Cannot write the checkpoint \"" + file.string() + "\": " + why);
  }
}

void CheckpointFile::add(long t, std::span<const double> series, const ResultValues& values) {
  const std::string entry =
      std::to_string(t) + "\t" + result_line(values) + "\t" + series_binding(series, values) + "\n";
  if (const int error = write_all(journal_, entry); error != 0) {
    throw std::runtime_error("Cannot write the checkpoint \"" + where_.file.string() +
                             "\": " + std::strerror(error));
  }
}

void CheckpointFile::finish() {
  if (lock_ && !where_.keep_at_end) {
    if (journal_ >= 0) ::close(journal_);
    journal_ = -1;
    std::error_code ec;
    std::filesystem::remove(where_.file, ec);
  }
  release();
}

void CheckpointFile::release() {
  if (journal_ >= 0) ::close(journal_);
  journal_ = -1;
  lock_.reset();
}

}  // namespace varkon
