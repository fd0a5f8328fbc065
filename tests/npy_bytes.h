#pragma once
// NumPy files for tests, byte by byte as numpy writes them: any type, order and version, and the
// broken ones numpy never writes.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace varkon {

// The bytes of `values`, each in little-endian order or, with `big`, big-endian.
template <typename T>
std::string npy_data(const std::vector<T>& values, bool big = false) {
  std::string bytes;
  for (const T& value : values) {
    char b[sizeof(T)];
    std::memcpy(b, &value, sizeof(T));
    if (big) std::reverse(b, b + sizeof(T));
    bytes.append(b, sizeof(T));
  }
  return bytes;
}

// A whole .npy file: the header of `descr` (quoted unless `raw_descr`: a structured type's
// list), the order and `shape` (a Python tuple, "(6, 3)"), padded as numpy pads it, then `data`.
inline std::string npy_file(const std::string& descr, bool fortran, const std::string& shape,
                            const std::string& data, int major = 1, bool raw_descr = false) {
  std::string header = "{'descr': " + (raw_descr ? descr : "'" + descr + "'") +
                       ", 'fortran_order': " + (fortran ? "True" : "False") +
                       ", 'shape': " + shape + ", }";
  const std::size_t preamble = major == 1 ? 10 : 12;
  const std::size_t padded = (preamble + header.size() + 1 + 63) / 64 * 64;
  header.append(padded - preamble - header.size() - 1, ' ');
  header += '\n';
  std::string bytes = "\x93NUMPY";
  bytes += char(major);
  bytes += char(0);
  for (std::size_t k = 0; k < preamble - 8; ++k) bytes += char((header.size() >> (8 * k)) & 0xff);
  return bytes + header + data;
}

}  // namespace varkon
