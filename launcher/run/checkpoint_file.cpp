/*
 * Keeps the results of a run in one text file, so that an interrupted run can go on where it
 * stopped. The file holds the lines of the plan, a mark line, then one line per result: the
 * position counted from 0, a tab and the values. Opening takes the lock, sifts the recorded
 * results when resuming, rewrites the file and leaves it open for appending; adding a result needs
 * that open file. The journal and the lock are shared state, and they are given up in that order.
 */
#include "launcher/run/checkpoint_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/result_line.h"
#include "common/text_lines.h"

namespace varkon {

namespace {

// Divides the plan from the results; it must be a whole line by itself and must not occur among
// the plan's lines.
constexpr const char* kResultsMark = "results";

// The lines of a file that end with a line end (a CR before the LF is no part of the line).
std::vector<std::string> complete_lines(const std::string& bytes) {
  // What follows the last line end is dropped, because a write cut short leaves such a rest:
  // "0\tA\n1\tB" yields one line, and position 1 is computed again.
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
  // Twelve digits at most keep the sum below far from overflowing a 64-bit long. With 100
  // positions, "99" is taken, while "100", "-1" and an empty text are refused.
  if (text.empty() || text.size() > 12) return std::nullopt;
  long t = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    t = t * 10 + (c - '0');
  }
  if (t >= positions) return std::nullopt;
  return t;
}

// What the recorded results of a checkpoint hold: the lines kept with their values, and what was
// not kept, told once with its count and first place.
struct KeptResults {
  std::vector<std::string> lines;                   // per position; empty: none kept
  std::vector<std::optional<ResultValues>> values;  // of each line kept
  long refused = 0;
  std::string first;  // the first refused, with its place and why
};

// Sorts the recorded lines by position. A line is kept when it names a position of the plan and
// holds a possible result that no other line contradicts; the rest are counted as refused, and
// their positions stay empty so that they are computed again.
KeptResults kept_results(const std::vector<std::string>& lines, std::size_t from, long positions,
                         const std::filesystem::path& file) {
  KeptResults kept;
  kept.lines.assign(std::size_t(positions), {});
  kept.values.assign(std::size_t(positions), std::nullopt);
  std::vector<bool> contradicted(std::size_t(positions), false);
  // Remembers where each kept result stood, so that a later contradiction can name the earlier
  // line as well.
  std::vector<std::size_t> line_of(std::size_t(positions), 0);
  auto refuse = [&](std::size_t i, const std::string& why) {
    // Only the first refusal is put into words; later ones just raise the count. The index runs
    // over the whole file, plan included, so i + 1 is the line an editor shows.
    if (kept.refused++ == 0) {
      kept.first = "line " + std::to_string(i + 1) + " of \"" + file.string() + "\", \"" +
                   lines[i] + "\", " + why;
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
    const std::string result = line.substr(tab + 1);
    const std::optional<ResultValues> values = possible_result(result);
    if (!values) {
      refuse(i, "is no result a calculator writes");
      continue;
    }
    std::string& slot = kept.lines[std::size_t(*t)];
    // Asked before the slot is looked at: a contradiction empties the slot, and a third line would
    // otherwise be taken as the first. For one position, lines A, B, A count as three refusals and
    // keep nothing. A repeated identical line is passed over without being counted.
    if (contradicted[std::size_t(*t)]) {
      refuse(i, "gives position " + std::to_string(*t + 1) + " another result again");
    } else if (slot.empty()) {
      slot = result;
      kept.values[std::size_t(*t)] = values;
      line_of[std::size_t(*t)] = i;
    } else if (slot != result) {
      // Two results for one position: neither can be trusted.
      refuse(line_of[std::size_t(*t)],
             "is contradicted by line " + std::to_string(i + 1) + " for the same position");
      refuse(i, "contradicts an earlier line for the same position");
      slot.clear();
      kept.values[std::size_t(*t)].reset();
      contradicted[std::size_t(*t)] = true;
    }
  }
  return kept;
}

}  // namespace

std::vector<std::optional<ResultValues>> CheckpointFile::open(const PlanRecord& record,
                                                              long positions, bool resume,
                                                              const std::string& holder) {
  // Lets go of an earlier journal and lock first, so that opening again does not meet its own
  // lock.
  release();
  const std::filesystem::path& file = where_.file;
  std::error_code ec;
  // Done before the lock is taken, since by default the lock file lies in the same folder.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  lock_ = std::make_unique<platform::AreaLock>(
      where_.lock_file.empty() ? std::filesystem::path(file.string() + ".lock") : where_.lock_file,
      holder);
  std::vector<std::string> results(static_cast<std::size_t>(positions));
  std::vector<std::optional<ResultValues>> values(static_cast<std::size_t>(positions));
  resume_note_.clear();
  if (resume) {
    if (!std::filesystem::exists(file, ec)) {
      // The object outlives the exception, so the lock has to be dropped by hand, or it would stay
      // held after a refused open.
      lock_.reset();
      throw std::runtime_error("Nothing to resume: no checkpoint \"" + file.string() + "\"");
    }
    if (!std::filesystem::is_regular_file(file, ec)) {
      lock_.reset();
      throw std::runtime_error("Cannot resume: the checkpoint \"" + file.string() +
                               "\" is not a file");
    }
    const auto lines = complete_lines(read_file_bytes(file));
    std::size_t mark = 0;
    while (mark < lines.size() && lines[mark] != kResultsMark) ++mark;
    // Without a mark, all lines count as plan and the search for results starts past the end, so
    // none are kept.
    const std::vector<std::string> recorded(lines.begin(), lines.begin() + std::ptrdiff_t(mark));
    const std::string difference = plan_difference(parse_plan(recorded), record);
    if (!difference.empty()) {
      lock_.reset();
      throw std::runtime_error("Cannot resume from the checkpoint \"" + file.string() +
                               "\": " + difference);
    }
    KeptResults found = kept_results(lines, mark + 1, positions, file);
    results = std::move(found.lines);
    values = std::move(found.values);
    if (found.refused > 0) {
      resume_note_ = std::to_string(found.refused) + " recorded result" +
                     (found.refused == 1 ? " is" : "s are") +
                     " not kept, their positions computed again; the first: " + found.first;
    }
  } else if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec)) {
    lock_.reset();
    throw std::runtime_error("The checkpoint \"" + file.string() +
                             "\" is not a file: it cannot be written");
  }
  // Anew: the plan, and the results kept (a line cut short is left behind).
  std::string text = plan_text(record) + kResultsMark + "\n";
  // Positions without a result get no line, so the rewritten file holds only what was kept, in the
  // order of the positions.
  for (std::size_t t = 0; t < results.size(); ++t) {
    if (!results[t].empty()) text += std::to_string(t) + "\t" + results[t] + "\n";
  }
  try {
    write_file_atomically(file, text);
  } catch (...) {
    lock_.reset();
    throw;
  }
  // Opened after the rewrite, so the descriptor belongs to the file now in place. O_APPEND puts
  // each entry at the end, and O_CLOEXEC keeps programs started later from inheriting the
  // descriptor.
  journal_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (journal_ < 0) {
    // The text is taken before the lock is dropped, because that may change errno.
    const std::string why = std::strerror(errno);
    lock_.reset();
    throw std::runtime_error("Cannot write the checkpoint \"" + file.string() + "\": " + why);
  }
  return values;
}

void CheckpointFile::add(long t, const ResultValues& values) {
  // The same form that kept_results() reads. The line end comes last, so an entry counts on a
  // resume only once it was written whole.
  const std::string entry = std::to_string(t) + "\t" + result_line(values) + "\n";
  if (const int error = write_all(journal_, entry); error != 0) {
    throw std::runtime_error("Cannot write the checkpoint \"" + where_.file.string() +
                             "\": " + std::strerror(error));
  }
}

void CheckpointFile::finish() {
  // The file is removed only by the holder of the lock, and while it is still held; without it,
  // the file could belong to another run.
  if (lock_ && !where_.keep_at_end) {
    if (journal_ >= 0) ::close(journal_);
    journal_ = -1;
    std::error_code ec;
    std::filesystem::remove(where_.file, ec);
  }
  release();
}

// May be called repeatedly: a closed journal is marked by -1. The journal is closed before the
// lock goes, so the next holder meets no descriptor of this run.
void CheckpointFile::release() {
  if (journal_ >= 0) ::close(journal_);
  journal_ = -1;
  lock_.reset();
}

}  // namespace varkon
