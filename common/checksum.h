#pragma once
// FNV-1a, 64 bits: a cheap checksum in which any changed byte, and any other order of them,
// shows. Not a defence against anyone who means harm: a guard against slips, copies and
// files cut short.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace varkon {

class Fnv1a {
 public:
  static constexpr std::uint64_t kOffset = 14695981039346656037ULL;

  // `start`: the usual offset; files written with another keep theirs.
  explicit Fnv1a(std::uint64_t start = kOffset) : hash_(start) {}

  Fnv1a& add(std::string_view bytes) {
    for (const char c : bytes) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 1099511628211ULL;
    }
    return *this;
  }
  // The bytes of a value as it lies in memory.
  template <typename T>
  Fnv1a& add_value(const T& value) {
    return add(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
  }

  std::uint64_t value() const { return hash_; }
  // 16 lower-case hexadecimal digits.
  std::string hex() const;

 private:
  std::uint64_t hash_;
};

// Fnv1a(...).hex() of `bytes`.
std::string bytes_checksum(std::string_view bytes);

// The same of a whole file's bytes, read in pieces; empty when it cannot be read.
std::string file_checksum(const std::filesystem::path& path);

}  // namespace varkon
