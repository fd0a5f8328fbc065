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

// Reads a whole file into lines. Throws std::runtime_error naming the file when it cannot be read.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// Writes every line followed by CR LF, the last one too. Throws std::runtime_error naming the file.
void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// Reads the whole file as bytes. Throws std::runtime_error naming the file.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace varkon
