#pragma once
// Text files as the two programs exchange them: single-byte, no byte-order mark.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varkon {

// Splits text into lines at CR LF, LF or CR. A break at the very end adds no empty line,
// so "a\r\nb\r\n" and "a\nb" both give {"a", "b"} and "" gives no line at all.
std::vector<std::string> split_lines(std::string_view text);

// Reads a whole file into lines. Throws std::runtime_error naming the file when it cannot be read
// (a folder in its place named as such).
std::vector<std::string> read_lines(const std::filesystem::path& path);

// The first lines of a file and how many it has in all, as read_lines would split it, without
// keeping the rest: a series file of millions of lines costs only what is used of it. A UTF-8
// byte-order mark opening the file is left out of line 1 (said by `utf8_mark`, for the caller
// to tell); a file of UTF-16 or UTF-32 text, with a byte-order mark or without, is refused by
// std::runtime_error naming the file and its encoding, since its every other byte would read
// as no number.
inline constexpr const char* kUtf8MarkTold = "a UTF-8 byte-order mark at its start left out";
struct LinesHead {
  std::vector<std::string> lines;  // at most the number asked for
  long total = 0;
  bool utf8_mark = false;
};
LinesHead read_lines_head(const std::filesystem::path& path, std::size_t most);

// Only the first `most` lines, as read_lines_head reads them: reading stops once they are
// complete, so what follows them costs nothing, however long the file.
std::vector<std::string> read_first_lines(const std::filesystem::path& path, std::size_t most);

// Writes all of `bytes` to the open file `fd`, going on after a short write or an interruption
// (a full disk shows on the write after a short one): 0, or the errno of the write that failed.
int write_all(int fd, std::string_view bytes);

// Every line followed by CR LF, the last one too: the bytes write_lines writes.
std::string lines_text(const std::vector<std::string>& lines);

// Writes every line followed by CR LF, the last one too, as write_file_atomically does.
void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// Writes `bytes` to a new temporary file beside `path` (in its folder, so that a rename gives it
// that name at once), with the usual permissions, and returns the temporary's name. On failure
// nothing is left and std::runtime_error names `path` and the reason (a full disk, or a file
// beyond the size limit, "File too large", included).
std::filesystem::path write_temporary(const std::filesystem::path& path, std::string_view bytes);

// Writes `bytes` to a temporary file in the same folder and renames it to `path` once it is
// complete and closed, so `path` holds either its old contents or all of the new ones, never a
// part. On failure the temporary file is removed, the old file stays, and std::runtime_error
// names `path` and the reason (a full disk included).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Copies the bytes of `from` into the new file `to` (which must not exist yet), with the same
// permission bits. On failure the part written is removed and std::runtime_error names the
// files and the system's own reason: a full disk says "No space left on device" (the standard
// library's copy says "Input/output error" when a disk fills in the middle of a file).
void copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads the whole file as bytes. Throws std::runtime_error naming the file.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace varkon
