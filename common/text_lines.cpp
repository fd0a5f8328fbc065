#include "common/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/file_opening.h"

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

int write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    left -= std::size_t(written);
  }
  return 0;
}

std::string read_file_bytes(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("Cannot read \"" + path.string() + "\": it is a folder, not a file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    throw std::runtime_error("Cannot open file \"" + path.string() +
                             "\": " + open_failure(path, error));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  return bytes;
}

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  return split_lines(read_file_bytes(path));
}

namespace {

// The encoding of a text that begins with `start` when it is UTF-16 or UTF-32, in words for a
// message; empty for single-byte or UTF-8 text. Without a byte-order mark, UTF-16 shows as a
// zero byte beside every character of ASCII, on the same side each time.
std::string wide_encoding(std::string_view start) {
  if (start.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    return "UTF-32 text (little-endian, with a byte-order mark)";
  }
  if (start.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    return "UTF-32 text (big-endian, with a byte-order mark)";
  }
  if (start.starts_with("\xFF\xFE")) return "UTF-16 text (little-endian, with a byte-order mark)";
  if (start.starts_with("\xFE\xFF")) return "UTF-16 text (big-endian, with a byte-order mark)";
  const std::size_t pairs = std::min<std::size_t>(start.size(), 512) / 2;
  std::size_t zero_first = 0;
  std::size_t zero_second = 0;
  for (std::size_t i = 0; i < pairs; ++i) {
    zero_first += start[2 * i] == '\0' ? 1 : 0;
    zero_second += start[2 * i + 1] == '\0' ? 1 : 0;
  }
  if (pairs == 0) return {};
  if (zero_first == 0 && zero_second * 2 >= pairs) {
    return "UTF-16 text (little-endian, without a byte-order mark)";
  }
  if (zero_second == 0 && zero_first * 2 >= pairs) {
    return "UTF-16 text (big-endian, without a byte-order mark)";
  }
  return {};
}

// Splits a file into lines as split_lines does, block by block, keeping the first `most` and
// counting all of them; with `stop_early` it stops reading once `most` lines are complete.
LinesHead scan_lines(const std::filesystem::path& path, std::size_t most, bool stop_early) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    const int error = errno;
    throw std::runtime_error("Cannot open file \"" + path.string() +
                             "\": " + open_failure(path, error));
  }
  LinesHead head;
  std::string current;
  bool in_line = false;   // text since the last break
  bool after_cr = false;  // the last byte was a CR: an LF now ends nothing more
  std::vector<char> buffer(1 << 20);
  // A line longer than a read is given room for the rest of the file at once: grown step by
  // step, a line of 50 MB would be copied again at every doubling.
  struct stat info {};
  const std::size_t file_size =
      ::fstat(fileno(file), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t read_before = 0;  // bytes of the file before the buffer
  std::size_t got = 0;
  bool done = false;
  while (!done && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    const char* p = buffer.data();
    const char* const end = p + got;
    if (read_before == 0) {
      const std::string_view start(p, got);
      if (const std::string encoding = wide_encoding(start); !encoding.empty()) {
        std::fclose(file);
        throw std::runtime_error("\"" + path.string() + "\" is " + encoding +
                                 ", which is not read: save it as UTF-8 or ASCII text");
      }
      if (start.starts_with("\xEF\xBB\xBF")) {
        head.utf8_mark = true;
        p += 3;
      }
    }
    const std::size_t line_start = read_before - current.size();
    if (current.size() >= buffer.size() && file_size > line_start &&
        current.capacity() < file_size - line_start) {
      current.reserve(file_size - line_start);  // a file that grows meanwhile just grows it more
    }
    read_before += got;
    while (p < end) {
      if (after_cr) {
        after_cr = false;
        if (*p == '\n') {  // the LF of a CR LF
          ++p;
          continue;
        }
      }
      // The text up to the next break is taken in one piece: a line of millions of characters
      // costs one pass over them.
      const char* stop = p;
      while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
      if (stop > p) {
        in_line = true;
        if (head.lines.size() < most) current.append(p, stop);
      }
      if (stop == end) break;
      after_cr = *stop == '\r';
      if (head.lines.size() < most) head.lines.push_back(std::move(current));
      current.clear();
      ++head.total;
      in_line = false;
      p = stop + 1;
      if (stop_early && head.lines.size() >= most) {
        done = true;
        break;
      }
    }
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw std::runtime_error("Cannot read file \"" + path.string() + "\"");
  if (in_line && !done) {
    if (head.lines.size() < most) head.lines.push_back(std::move(current));
    ++head.total;
  }
  return head;
}

}  // namespace

LinesHead read_lines_head(const std::filesystem::path& path, std::size_t most) {
  return scan_lines(path, most, false);
}

std::vector<std::string> read_first_lines(const std::filesystem::path& path, std::size_t most) {
  return scan_lines(path, most, true).lines;
}

std::string lines_text(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  write_file_atomically(path, lines_text(lines));
}

std::filesystem::path write_temporary(const std::filesystem::path& path, std::string_view bytes) {
  auto fail = [&](const std::string& what, int error) {
    throw std::runtime_error(what + " \"" + path.string() + "\": " + std::strerror(error));
  };
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    const int error = errno;  // before anything else can change it
    fail("Cannot create file", error);
  }
  int error = write_all(fd, bytes);
  // Files are shared with other programs: the usual permissions, not mkstemp's owner-only ones.
  if (error == 0) {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) error = errno;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("Cannot write file", error);
  }
  return temporary;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = write_temporary(path, bytes);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("Cannot write file \"" + path.string() +
                             "\": " + std::strerror(error));
  }
}

void copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Every error number is taken at once: closing and removing may change errno.
  auto fail = [&](int error) {
    throw std::runtime_error("Cannot copy \"" + from.string() + "\" to \"" + to.string() +
                             "\": " + std::strerror(error));
  };
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno);
  struct stat info {};
  if (::fstat(in, &info) != 0) {
    const int error = errno;
    ::close(in);
    fail(error);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    fail(error);
  }
  int error = 0;
  std::vector<char> buffer(1 << 20);
  while (error == 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    if (got == 0) break;
    error = write_all(out, std::string_view(buffer.data(), std::size_t(got)));
  }
  if (error == 0 && ::fchmod(out, info.st_mode & 07777) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  if (error != 0) {
    ::unlink(to.c_str());
    fail(error);
  }
}

}  // namespace varkon
