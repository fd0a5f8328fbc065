#include "common/npy_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/text_lines.h"
#include "tests/npy_bytes.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_npy_test", name);
}

// What is no series or matrix of real numbers is refused, naming the file and why.
TEST(NpyFile, RefusesWhatIsNoArrayOfRealNumbers) {
  const fs::path dir = fresh_dir("refused");
  const std::string six = npy_data(std::vector<double>{1, 2, 3, 4, 5, 6});
  std::vector<double> with_nan = {1, 2, 3, 4, 5, 6};
  with_nan[4] = std::numeric_limits<double>::quiet_NaN();
  std::vector<float> with_inf = {1, 2, 3, 4, 5, 6};
  with_inf[5] = -std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"complex.npy", npy_file("<c16", false, "(3,)", six),
       "its values are complex numbers (dtype <c16); a series or a matrix is an array of real "
       "numbers"},
      {"objects.npy", npy_file("|O", false, "(6,)", six), "its values are Python objects"},
      {"texts.npy", npy_file("<U1", false, "(6,)", six), "its values are texts"},
      {"dates.npy", npy_file("<M8[ns]", false, "(6,)", six), "its values are dates or times"},
      {"long_double.npy", npy_file("<f16", false, "(3,)", six),
       "floating-point numbers of 16 bytes"},
      {"structured.npy", npy_file("[('a', '<f8'), ('b', '<f8')]", false, "(3,)", six, 1, true),
       "structured type"},
      {"three_d.npy", npy_file("<f8", false, "(1, 2, 3)", six),
       "holds an array of 3 dimensions (1 x 2 x 3); a series or a matrix has one or two"},
      {"scalar.npy", npy_file("<f8", false, "()", six.substr(0, 8)), "holds a single value"},
      {"truncated.npy", npy_file("<f8", false, "(2, 3)", six.substr(0, 40)),
       "is cut short: its 2 x 3 values of 8 bytes need 48 bytes, it holds 40"},
      {"huge.npy", npy_file("<f8", false, "(4611686018427387904, 8)", six),
       "is cut short: its 4611686018427387904 x 8 values of 8 bytes need more bytes, it holds 48"},
      {"cut_in_header.npy", npy_file("<f8", false, "(6,)", six).substr(0, 30),
       "is cut short: it ends within its header"},
      {"two_arrays.npy", npy_file("<f8", false, "(3,)", six),
       "holds 24 bytes after its array of 3: another array saved after it"},
      {"nan.npy", npy_file("<f8", false, "(3, 2)", npy_data(with_nan)),
       "the value at row 3, column 1 is NaN; only finite values can be computed with"},
      {"inf.npy", npy_file("<f4", true, "(2, 3)", npy_data(with_inf)),
       "the value at row 2, column 3 is infinite"},
      {"version.npy", npy_file("<f8", false, "(6,)", six, 4), "format version 4.0"},
      {"not_npy.npy", "1.5\n2.5\n", "is no NumPy file"},
      {"bad_header.npy", npy_file("<f8", false, "[6]", six), "its header cannot be read"},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.bytes);
    expect_refusal([&] { read_npy(dir / c.name); }, dir / c.name, c.message);
  }
}

// A header that promises more values than the memory holds is refused by its size, naming it
// and the memory it needs, before anything is allocated: a sparse file of any size costs no
// disk, and a single value more than the memory would end the program.
TEST(NpyFile, AnArrayBeyondTheMemoryIsRefusedByItsHeader) {
  const fs::path dir = fresh_dir("beyond_memory");
  const std::string header = npy_file("<f8", false, "(200000, 200000)", "");
  const std::string fortran = npy_file("<i2", true, "(200000, 200000)", "");
  struct Case {
    const char* name;
    std::string header;
    std::uint64_t value_bytes;
    const char* message;
  };
  const Case cases[] = {
      {"sparse.npy", header, 8,
       "holds 200000 x 200000 values of float64: reading it needs 298.0 GB of memory and "},
      {"sparse_fortran.npy", fortran, 2,
       "holds 200000 x 200000 values of int16: reading it needs 670.6 GB of memory and "},
  };
  for (const Case& c : cases) {
    write_file_atomically(dir / c.name, c.header);
    fs::resize_file(dir / c.name, c.header.size() + std::uint64_t(200000) * 200000 * c.value_bytes);
    expect_refusal([&] { read_npy(dir / c.name); }, dir / c.name, c.message);
    expect_refusal([&] { read_npy_matrix(dir / c.name); }, dir / c.name, c.message);
  }
  // A few rows of it are read as any others.
  EXPECT_EQ(read_npy(dir / "sparse.npy", 2).values.size(), 400000u);
}

// Only the first rows asked are read, in either order; a value beyond them is not looked at.
TEST(NpyFile, ReadsTheFirstRowsInEitherOrder) {
  const fs::path dir = fresh_dir("rows");
  // A (5, 2) array whose last row holds a NaN: rows 1 to 4 are what a series of 4 reads.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  write_file_atomically(
      dir / "c.npy", npy_file("<f8", false, "(5, 2)",
                              npy_data(std::vector<double>{1, 10, 2, 20, 3, 30, 4, 40, nan, 50})));
  write_file_atomically(
      dir / "f.npy", npy_file("<f8", true, "(5, 2)",
                              npy_data(std::vector<double>{1, 2, 3, 4, nan, 10, 20, 30, 40, 50})));
  for (const char* name : {"c.npy", "f.npy"}) {
    const NpyArray array = read_npy(dir / name, 4);
    EXPECT_EQ(array.shape, (std::vector<std::int64_t>{5, 2})) << name;
    EXPECT_EQ(array.rows_read, 4) << name;
    EXPECT_EQ(array.values, (std::vector<double>{1, 10, 2, 20, 3, 30, 4, 40})) << name;
    EXPECT_THROW(read_npy(dir / name), std::runtime_error) << name;
  }
}

// A 64-bit integer a double cannot hold is kept as the nearest one, and noted with its place.
TEST(NpyFile, NotesIntegersBeyondTwoToThe53) {
  const fs::path dir = fresh_dir("rounded");
  const std::int64_t big = (std::int64_t(1) << 53) + 1;
  write_file_atomically(dir / "i8.npy",
                        npy_file("<i8", false, "(2, 2)",
                                 npy_data(std::vector<std::int64_t>{
                                     1, 2, -big, std::numeric_limits<std::int64_t>::max()})));
  write_file_atomically(
      dir / "u8.npy",
      npy_file(">u8", false, "(3,)",
               npy_data(std::vector<std::uint64_t>{std::uint64_t(1) << 53,
                                                   std::numeric_limits<std::uint64_t>::max(), 7},
                        true)));
  const NpyArray i8 = read_npy(dir / "i8.npy");
  EXPECT_EQ(i8.values, (std::vector<double>{1, 2, -0x1p53, 0x1p63}));
  ASSERT_NE(i8.notes.find(kNpyRounded), nullptr);
  EXPECT_EQ(i8.notes.count(kNpyRounded), 2);
  EXPECT_EQ(first_place(*i8.notes.find(kNpyRounded)), "line 2, column 1: \"-9007199254740993\"");
  const NpyArray u8 = read_npy(dir / "u8.npy");
  EXPECT_EQ(u8.values, (std::vector<double>{0x1p53, 0x1p64, 7}));
  EXPECT_EQ(u8.notes.count(kNpyRounded), 1);
  EXPECT_EQ(u8.notes.find(kNpyRounded)->text, "18446744073709551615");
}

// What write_npy writes, read_npy reads back bit for bit, under a header numpy writes alike.
TEST(NpyFile, WritesFloat64ArraysBackBitForBit) {
  const fs::path dir = fresh_dir("written");
  const std::vector<double> values = {0.1, -0.0, 1e-310, -1.7976931348623157e308, 3, 1.0 / 3};
  write_npy(dir / "map.npy", 2, 3, values.data());
  const std::string bytes = read_file_bytes(dir / "map.npy");
  // numpy's own header: version 1.0, the dict padded with blanks to 128 bytes in all, a newline.
  const std::string dict = "{'descr': '<f8', 'fortran_order': False, 'shape': (2, 3), }";
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x93NUMPY\x01\x00\x76\x00", 10));
  EXPECT_EQ(bytes.substr(10, dict.size()), dict);
  EXPECT_EQ(bytes.find_first_not_of(' ', 10 + dict.size()), 127u);
  EXPECT_EQ(bytes[127], '\n');
  EXPECT_EQ(bytes.size(), 128u + 6 * 8);
  const NpyArray array = read_npy(dir / "map.npy");
  EXPECT_EQ(array.shape, (std::vector<std::int64_t>{2, 3}));
  ASSERT_EQ(array.values.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(std::signbit(array.values[k]), std::signbit(values[k])) << k;
    EXPECT_EQ(array.values[k], values[k]) << k;
  }
  // Nothing is left under the name, nor beside it, when the folder cannot take the file.
  EXPECT_THROW(write_npy(dir / "no_such_folder" / "map.npy", 2, 3, values.data()),
               std::runtime_error);
  EXPECT_FALSE(fs::exists(dir / "no_such_folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace varkon
