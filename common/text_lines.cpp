#include "common/text_lines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace varkon {

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    ++i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  return bytes;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  return split_lines(read_file_bytes(path));
}

LinesHead read_lines_head(const std::filesystem::path& path, std::size_t most) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw std::runtime_error("Cannot open file \"" + path.string() + "\": " + std::strerror(errno));
  }
  LinesHead head;
  std::string current;
  bool in_line = false;   // text since the last break
  bool after_cr = false;  // the last byte was a CR: an LF now ends nothing more
  std::vector<char> buffer(1 << 20);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    for (std::size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n' && after_cr) {
        after_cr = false;
        continue;
      }
      after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        if (head.lines.size() < most) head.lines.push_back(std::move(current));
        current.clear();
        ++head.total;
        in_line = false;
      } else {
        in_line = true;
        if (head.lines.size() < most) current += c;
      }
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  if (in_line) {
    if (head.lines.size() < most) head.lines.push_back(std::move(current));
    ++head.total;
  }
  return head;
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  write_file_atomically(path, bytes);
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  auto fail = [&](const std::string& what, int error) {
    throw std::runtime_error(what + " \"" + path.string() + "\": " + std::strerror(error));
  };
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail("Cannot create file", errno);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  int error = 0;
  while (left > 0 && error == 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += written;
    left -= std::size_t(written);
  }
  // Files are shared with other programs: the usual permissions, not mkstemp's owner-only ones.
  if (error == 0) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("Cannot write file", error);
  }
}

}  // namespace varkon
