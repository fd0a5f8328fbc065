#include "common/init_file.h"

#include <stdexcept>

#include "common/reading_notes.h"
#include "common/text_lines.h"
#include "common/whole_number.h"

namespace varkon {

const std::string& init_line(const std::vector<std::string>& lines, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
    // Lines are counted from 1 here, as a person counts them in the file.
    throw std::runtime_error("The init file has " + std::to_string(lines.size()) + " lines; line " +
                             std::to_string(index + 1) + " is missing (it needs at least " +
                             std::to_string(kInitFileLines) + ")");
  }
  const std::string& line = lines[static_cast<std::size_t>(index)];
  // Every reader of the epoch lines takes them through here, the batch of a worker and the
  // window's alike, so a count that would train for ever is refused before either starts.
  if (index <= 1) {
    if (const std::string refusal = epochs_refusal(line); !refusal.empty()) {
      throw std::runtime_error(std::string(kInitFileName) + ", line " + std::to_string(index + 1) +
                               ", " + refusal);
    }
  }
  return line;
}

std::string epochs_refusal(std::string_view text) {
  if (leading_whole_number(text) <= kMaxEpochs) return {};
  return quoted_excerpt(text) + " asks for more than the " + std::to_string(kMaxEpochs) +
         " epochs a training may take";
}

std::vector<std::string> read_init_file(const std::filesystem::path& path) {
  return read_first_lines(path, kInitFileLines);
}

bool is_auto_line(const std::string& line2) {
  return line2 == "AUTO=YES";
}

int method_from_line(const std::string& line3) {
  if (line3.size() == 8 && line3.compare(0, 7, "METHOD=") == 0 && line3[7] >= '1' &&
      line3[7] <= '6') {
    return line3[7] - '0';
  }
  return 0;
}

std::string remove_all(std::string text, const std::string& what) {
  if (what.empty()) return text;
  // One pass, copying what stays: a line of a million "N=" costs a million steps, not their
  // square. The search goes on after each removal, never back over what was kept.
  std::string kept;
  kept.reserve(text.size());
  std::size_t from = 0;
  std::size_t pos = 0;
  while ((pos = text.find(what, from)) != std::string::npos) {
    kept.append(text, from, pos - from);
    from = pos + what.size();
  }
  kept.append(text, from, std::string::npos);
  return kept;
}

std::vector<std::string> init_file_lines(const InitSettings& settings,
                                         const std::vector<std::string>& template_lines) {
  std::vector<std::string> lines = {std::to_string(settings.ep1),
                                    std::to_string(settings.ep2),
                                    "AUTO=YES",
                                    "METHOD=" + std::to_string(settings.method),
                                    "N=" + std::to_string(settings.N),
                                    settings.mnist_line};
  for (std::size_t i = lines.size(); i < template_lines.size(); ++i) {
    lines.push_back(template_lines[i]);
  }
  return lines;
}

bool calculator_windows(const std::vector<std::string>& template_lines) {
  return template_lines.size() <= std::size_t(kWindowsLine) ||
         template_lines[std::size_t(kWindowsLine)] != kWithoutWindows;
}

std::vector<std::string> with_calculator_windows(std::vector<std::string> template_lines,
                                                 bool windows) {
  if (template_lines.size() <= std::size_t(kWindowsLine)) {
    template_lines.resize(std::size_t(kWindowsLine) + 1);
  }
  template_lines[std::size_t(kWindowsLine)] = windows ? kWithWindows : kWithoutWindows;
  return template_lines;
}

int n_from_template_line(const std::string& line4) {
  return line4.empty() ? kMaxSeriesLength : leading_whole_number(n_text_from_line(line4));
}

std::string mnist_from_template_line(const std::string& line5) {
  return line5.empty() ? "Path=" : line5;
}

std::string n_text_from_line(const std::string& line4) {
  return remove_all(line4, "N=");
}

std::string mnist_dir_from_line(const std::string& line5, const std::filesystem::path& exe_dir) {
  if (line5 == "Path=") return (exe_dir / "MNIST_10").string() + "/";
  return remove_all(line5, "Path=");
}

}  // namespace varkon
