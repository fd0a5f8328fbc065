#include "common/init_file.h"

#include <stdexcept>

namespace varkon {

const std::string& init_line(const std::vector<std::string>& lines, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) {
    throw std::runtime_error("The init file has " + std::to_string(lines.size()) + " lines; line " +
                             std::to_string(index) +
                             " is missing (it needs at least 6 lines, counted from 0)");
  }
  return lines[static_cast<std::size_t>(index)];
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
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) text.erase(pos, what.size());
  return text;
}

std::string n_text_from_line(const std::string& line4) {
  return remove_all(line4, "N=");
}

std::string mnist_dir_from_line(const std::string& line5, const std::filesystem::path& exe_dir) {
  if (line5 == "Path=") return (exe_dir / "MNIST_10").string() + "/";
  return remove_all(line5, "Path=");
}

}  // namespace varkon
