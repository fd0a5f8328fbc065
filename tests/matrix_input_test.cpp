/*
 * Checks that one matrix written as a picture, a NumPy array or text is read back with the same
 * values, and that what cannot be a matrix is refused with a message naming the file. Each test
 * makes its own folder, writes its inputs there from the formula in level(), and compares what the
 * readers return with that formula. The first three tests go through read_matrix_values(), which
 * gives rows, cols, values and the notes in `told`. The last goes through open_matrix_input(),
 * which fills a MatrixStore and reports an outcome. Expected messages are spelled out, so a change
 * of wording in the readers shows up here.
 */
#include "launcher/maps/matrix_input.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/npy_file.h"
#include "common/text_lines.h"
#include "tests/npy_bytes.h"
#include "tests/test_files.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// Each test passes a name of its own, because file names such as m.png and m.txt recur between
// tests and must not meet in one folder.
fs::path fresh_dir(const std::string& name) {
  return fresh_test_dir("varkon_matrix_input_test", name);
}

// Other literals depend on these sizes: the shape "(8, 11)", the eleven-name headers, the count of
// 88 values in messages, and the labels that put a single digit after a "0". Change them together,
// and keep at least 6 rows, the fewest a matrix may have.
constexpr int kRows = 8, kCols = 11;  // not square: rows and columns must not be mixed up

// A whole number from 0 to 255, so that a byte, decimal text and a double all hold it exactly and
// the tests can compare without a tolerance. Swapping the indices shows: level(1, 2) is 37 + 202 +
// 2 = 241, while level(2, 1) is 74 + 101 + 2 = 177.
double level(int i, int j) {
  return double((i * 37 + j * 101 + (i * j) % 23) % 256);
}

// Row after row: the value of row i, column j is at i * cols + j, the order in which
// MatrixValues::values is compared.
std::vector<double> levels(int rows = kRows, int cols = kCols) {
  std::vector<double> values;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) values.push_back(level(i, j));
  }
  return values;
}

// The levels as text, each row's values parted by `separator`, under `header` when not empty.
std::string text_of(const std::vector<double>& values, int cols, const std::string& separator,
                    const std::string& header = "") {
  std::string text = header.empty() ? "" : header + "\n";
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Through int, since to_string() of a double would write 101.000000 instead of 101.
    text += std::to_string(int(values[k]));
    // A row's last value is followed by a line end in place of the separator, so no row ends in an
    // empty value. With 11 columns, k = 10 closes the first row. The last row gets its line end
    // too, which the label loop below relies on.
    text += (k + 1) % std::size_t(cols) == 0 ? "\n" : separator;
  }
  return text;
}

// The format is given to save() explicitly, so the path may have any extension. A failed ASSERT
// here leaves only this helper, not the calling test, which goes on without the picture.
void write_png(const fs::path& path, int rows = kRows, int cols = kCols) {
  // QImage takes the width first, hence cols before rows.
  QImage image(cols, rows, QImage::Format_Grayscale8);
  for (int i = 0; i < rows; ++i) {
    // scanLine() is asked for each row because QImage pads rows to a multiple of 4 bytes: 11
    // pixels take 12 bytes, so one running index over the image would drift.
    for (int j = 0; j < cols; ++j) image.scanLine(i)[j] = uchar(level(i, j));
  }
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// The same values in every kind of file are the same matrix, read by the kind's one reader
// whatever the file is named: a picture, a NumPy array, a text matrix with blanks, tabs, commas
// or semicolons and a header, as the Launcher reads it.
TEST(MatrixInput, EveryKindOfFileGivesTheSameValues) {
  const fs::path dir = fresh_dir("kinds");
  const std::vector<double> values = levels();
  write_png(dir / "m.png");
  // PNG content under a foreign extension: the kind must come from the bytes, not from the name.
  write_png(dir / "m_png_named.dat");
  std::vector<std::uint8_t> bytes(values.begin(), values.end());
  // `false` means not Fortran order: the bytes are laid out row by row, just as levels() gives
  // them.
  write_file_atomically(dir / "m.npy", npy_file("|u1", false, "(8, 11)", npy_data(bytes)));
  write_file_atomically(dir / "blanks.txt", text_of(values, kCols, " "));
  write_file_atomically(dir / "tabs.txt", text_of(values, kCols, "\t"));
  write_file_atomically(dir / "commas.csv", text_of(values, kCols, ",", "a,b,c,d,e,f,g,h,i,j,k"));
  write_file_atomically(dir / "semicolons.txt", text_of(values, kCols, ";"));
  write_file_atomically(dir / "mark.txt", "\xEF\xBB\xBF" + text_of(values, kCols, " "));
  // As pandas' to_csv() writes a frame: an index (or dates) under an empty corner.
  auto labelled = [&](const std::string& header, auto label) {
    std::string text = header + "\n";
    std::string rows = text_of(values, kCols, ",");
    for (int i = 0; i < kRows; ++i) {
      const std::size_t end = rows.find('\n');
      text += label(i) + "," + rows.substr(0, end + 1);
      rows.erase(0, end + 1);
    }
    return text;
  };
  write_file_atomically(dir / "index.csv", labelled(",0,1,2,3,4,5,6,7,8,9,10",
                                                    [](int i) { return std::to_string(i); }));
  write_file_atomically(dir / "dates.csv", labelled("date,0,1,2,3,4,5,6,7,8,9,10", [](int i) {
                          return "2024-01-0" + std::to_string(i + 1);
                        }));
  write_file_atomically(dir / "months.csv", labelled("month,0,1,2,3,4,5,6,7,8,9,10", [](int i) {
                          return "1958-0" + std::to_string(i + 1);
                        }));
  write_file_atomically(dir / "ids.csv", labelled("sample,a,b,c,d,e,f,g,h,i,j,k",
                                                  [](int i) { return "S" + std::to_string(i); }));
  // The separator closes one quote and opens the next, so only the quotes at the ends of lines are
  // still lacking: 0","101","202 and so on.
  std::string quoted = text_of(values, kCols, "\",\"");
  // Each line end becomes quote, line end, quote. The step of 3 passes the whole replacement; a
  // smaller one could find the line end just inserted and never finish.
  for (std::size_t at = 0; (at = quoted.find('\n', at)) != std::string::npos; at += 3) {
    quoted.replace(at, 1, "\"\n\"");
  }
  // The first value lacks its opening quote, and the loop left one opening quote too many after
  // the last line end, so one is added in front and one dropped at the back.
  write_file_atomically(dir / "quoted.csv", "\"" + quoted.substr(0, quoted.size() - 1));
  struct Case {
    const char* name;
    MatrixKind kind;
    std::vector<std::string> told;  // parts of each line told, in order
  };
  const Case cases[] = {
      {"m.png", MatrixKind::Picture, {}},
      {"m_png_named.dat", MatrixKind::Picture, {}},
      {"m.npy", MatrixKind::Npy, {}},
      {"blanks.txt", MatrixKind::Text, {}},
      {"tabs.txt", MatrixKind::Text, {}},
      {"commas.csv",
       MatrixKind::Text,
       {"values separated by commas; line 1 is a header, skipped: \"a,b,c,d,e,f,g,h,i,j,k\""}},
      {"semicolons.txt", MatrixKind::Text, {"values separated by semicolons"}},
      {"mark.txt", MatrixKind::Text, {"a UTF-8 byte-order mark at its start left out"}},
      {"index.csv",
       MatrixKind::Text,
       {"column 1 holds row labels, labels under an empty header corner, left out: the matrix "
        "begins at the file's column 2"}},
      {"dates.csv",
       MatrixKind::Text,
       {"line 1 is a header, skipped: \"date,0,1,2,3,4,5,6,7,8,9,10\"; column 1 holds row "
        "labels, dates or times (\"2024-01-01\" the first)"}},
      {"months.csv",
       MatrixKind::Text,
       {"line 1 is a header, skipped: \"month,0,1,2,3,4,5,6,7,8,9,10\"; column 1 holds row "
        "labels, dates or times (\"1958-01\" the first)"}},
      {"ids.csv",
       MatrixKind::Text,
       {"line 1 is a header, skipped: \"sample,a,b,c,d,e,f,g,h,i,j,k\"; column 1 holds row "
        "labels, text beside columns of numbers (\"S0\" the first)"}},
      {"quoted.csv",
       MatrixKind::Text,
       {"values separated by commas",
        "88 values are in double quotes, read inside them as CSV readers read them; the first is "
        "at line 1, column 1: \"0\""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matrix_kind(dir / c.name), c.kind) << c.name;
    const MatrixValues m = read_matrix_values(dir / c.name);
    EXPECT_EQ(m.rows, kRows) << c.name;
    EXPECT_EQ(m.cols, kCols) << c.name;
    EXPECT_EQ(m.values, values) << c.name;
    // The count is exact, so a file with an empty list must be read without any note. It is an
    // ASSERT because the loop below indexes m.told by it.
    ASSERT_EQ(m.told.size(), c.told.size()) << c.name;
    for (std::size_t k = 0; k < c.told.size(); ++k) {
      EXPECT_NE(m.told[k].find(c.told[k]), std::string::npos) << c.name << ": " << m.told[k];
    }
  }
}

// Without the Launcher's store a text matrix has no bound but memory, and is read by the
// Launcher's rules: a longer row's values are no part of it (and nothing counts them), an empty
// value is a 0 that moves the rest of its row, a mark without digits a 0; each told once.
TEST(MatrixInput, ATextMatrixOfAnySizeIsReadByTheLaunchersRules) {
  const fs::path dir = fresh_dir("any_size");
  // Both are above the 1000 that the Launcher's store takes in either direction, as the last test
  // shows.
  constexpr int kWide = 1100, kLong = 1003;
  std::vector<std::string> lines;
  for (int i = 0; i < kLong; ++i) {
    std::string line;
    for (int j = 0; j < kWide; ++j) line += (j ? " " : "") + std::to_string(int(level(i, j)));
    lines.push_back(line);
  }
  lines[3].replace(lines[3].find(' '), 1, "  ");  // an empty value: the row moves one on
  // Only the first value, 185, is exchanged for the mark, so this row keeps its 1100 values and
  // nothing in it moves.
  lines[5] = "-. " + lines[5].substr(lines[5].find(' ') + 1);
  write_lines(dir / "m.txt", lines);
  const MatrixValues m = read_matrix_values(dir / "m.txt");
  ASSERT_EQ(m.rows, kLong);
  ASSERT_EQ(m.cols, kWide);
  EXPECT_EQ(m.values[std::size_t(kLong) * kWide - 1], level(kLong - 1, kWide - 1));
  EXPECT_EQ(m.values[3 * kWide + 1], 0.0);
  EXPECT_EQ(m.values[3 * kWide + 2], level(3, 1));
  EXPECT_EQ(m.values[5 * kWide], 0.0);
  // All three irregularities are told in a single note, which is then searched for each part.
  ASSERT_EQ(m.told.size(), 1u);
  const std::string& told = m.told[0];
  for (const char* part :
       {"1 line holds more values than the 1100 of line 1: those after column 1100 are not part "
        "of the matrix; the first is line 4, with 1101 values",
        "1 value is empty (two blanks in a row, or a blank at the start or the end of a line) and "
        "counts as 0; the first is at line 4, column 2",
        "1 value is a mark without digits and counts as 0; the first is at line 6, column 1: "
        "\"-.\""}) {
    EXPECT_NE(told.find(part), std::string::npos) << part << "\nin: " << told;
  }
  EXPECT_EQ(told.find("smallest"), std::string::npos) << told;
}

// What is no matrix is refused naming the file and why, whatever its kind.
TEST(MatrixInput, WhatIsNoMatrixIsRefusedNamingTheFile) {
  const fs::path dir = fresh_dir("refused");
  write_file_atomically(dir / "series.npy",
                        npy_file("<f8", false, "(6,)", npy_data(std::vector<double>(6, 1.0))));
  write_file_atomically(dir / "cube.npy",
                        npy_file("<f8", false, "(2, 2, 2)", npy_data(std::vector<double>(8, 1.0))));
  write_lines(dir / "short.txt", {"1 2", "3 4", "5 6"});
  // Six lines, enough for a matrix, so that the refusal is about the values and not about the
  // number of lines.
  write_lines(dir / "words.txt", std::vector<std::string>(6, "a b c"));
  std::string wide;
  // Each character followed by a zero byte is its little-endian UTF-16 form. The braces matter:
  // std::string(c, '\0') would instead make a string of as many zero bytes as the code of c.
  for (const char c : std::string("1 2\n3 4\n5 6\n7 8\n9 1\n2 3\n")) wide += std::string{c, '\0'};
  write_file_atomically(dir / "wide.txt", "\xFF\xFE" + wide);
  fs::create_directories(dir / "folder.png");
  for (const char* ext : {".png", ".npy", ".txt"}) {
    // The first argument is the target, the second the link. The target need not exist yet, which
    // lets two links point at each other.
    fs::create_symlink(dir / (std::string("back") + ext), dir / (std::string("loop") + ext));
    fs::create_symlink(dir / (std::string("loop") + ext), dir / (std::string("back") + ext));
  }
  fs::create_symlink(dir / "gone.npy", dir / "dangling.npy");
  struct Case {
    const char* name;
    std::string message;
  };
  const Case cases[] = {
      {"series.npy", "holds an array of 1 dimension (6); a matrix has two (rows, columns)"},
      {"cube.npy", "holds an array of 3 dimensions (2 x 2 x 2); a matrix has two"},
      {"short.txt", "has 3 lines; a matrix needs at least 6"},
      {"words.txt", "No value of the matrix file"},
      {"wide.txt", "is UTF-16 text (little-endian, with a byte-order mark), which is not read"},
      {"folder.png", "is a folder"},
      {"missing.png", "does not exist"},
      {"loop.png", "Cannot open file \"" + (dir / "loop.png").string() +
                       "\": it is a loop of symbolic links (\"" + (dir / "loop.png").string() +
                       "\" -> \"" + (dir / "back.png").string() + "\" -> \"" +
                       (dir / "loop.png").string() + "\"), which leads to no file"},
      {"loop.npy", "is a loop of symbolic links"},
      {"loop.txt", "is a loop of symbolic links"},
      {"dangling.npy",
       "it is a symbolic link to \"" + (dir / "gone.npy").string() + "\", which does not exist"},
  };
  for (const Case& c : cases) {
    expect_refusal([&] { read_matrix_values(dir / c.name); }, dir / c.name, c.message);
  }
  // Each reader says so of a loop on its own: the series' and the Launcher's batch too.
  const std::string loop = "is a loop of symbolic links";
  expect_refusal([&] { read_npy(dir / "loop.npy"); }, dir / "loop.npy", loop);
  expect_refusal([&] { read_lines(dir / "loop.txt"); }, dir / "loop.txt", loop);
  expect_refusal([&] { read_lines_head(dir / "loop.txt", 3); }, dir / "loop.txt", loop);
  MatrixStore store;
  // A loop is refused here as the readers refuse it, whereas a matrix of the wrong size comes back
  // as an OpenResult with its outcome.
  expect_refusal([&] { open_matrix_input(store, dir / "loop.png", {}); }, dir / "loop.png", loop);
}

// The Launcher opens a picture or an array into its store as the text matrix of its values,
// cell for cell and with its statistics, so that its maps are those of the text; beyond the
// store it is refused by its size, pointing where any size is taken.
TEST(MatrixInput, TheLauncherOpensAPictureAsTheTextOfItsValues) {
  const fs::path dir = fresh_dir("launcher");
  const std::vector<double> values = levels();
  write_png(dir / "m.png");
  write_file_atomically(dir / "m.txt", text_of(values, kCols, " "));
  std::vector<std::int64_t> huge(values.begin(), values.end());
  // 2^53 + 1 is the first positive integer a double cannot hold, hence the int64 vector. Index 13
  // is 1 * 11 + 2, told counting from 1 as row 2, column 3.
  huge[13] = (std::int64_t(1) << 53) + 1;
  write_file_atomically(dir / "huge.npy", npy_file("<i8", false, "(8, 11)", npy_data(huge)));
  // The text and the picture are opened with the same preprocessing; otherwise their cells and
  // statistics could not be compared.
  const Preprocessing centred = preprocessing_of(true, false, "0");
  MatrixStore text;
  ASSERT_EQ(open_matrix_input(text, dir / "m.txt", centred).outcome, OpenOutcome::Opened);
  MatrixStore png;
  const OpenResult opened = open_matrix_input(png, dir / "m.png", centred);
  ASSERT_EQ(opened.outcome, OpenOutcome::Opened) << opened.message;
  EXPECT_EQ(opening_note(opened), "");
  EXPECT_EQ(png.path, dir / "m.png");
  EXPECT_EQ(png.Row_count, kRows);
  EXPECT_EQ(png.Col_count, kCols);
  EXPECT_EQ(png.Val_min, text.Val_min);
  EXPECT_EQ(png.Val_max, text.Val_max);
  EXPECT_EQ(png.Val_mean, text.Val_mean);
  EXPECT_EQ(png.Arr_2D.cells, text.Arr_2D.cells);

  // A colour picture's conversion is how the file was read.
  QImage colour(kCols, kRows, QImage::Format_RGB32);
  colour.fill(qRgb(10, 200, 30));
  ASSERT_TRUE(colour.save(QString::fromStdString((dir / "colour.png").string())));
  MatrixStore coloured;
  const OpenResult converted = open_matrix_input(coloured, dir / "colour.png", {});
  ASSERT_EQ(converted.outcome, OpenOutcome::Opened);
  // rfind() with position 0 finds the text only at the very start, so this checks how the layout
  // note begins and leaves its end open.
  EXPECT_EQ(converted.layout.rfind("The picture \"" + (dir / "colour.png").string() +
                                       "\": a colour picture (8 bits a channel), converted",
                                   0),
            0u)
      << converted.layout;
  // Every pixel has the same colour, so one cell stands for all. The weighted sum is 2.99 + 117.4
  // + 3.42 = 123.81, and it must be kept as a fraction, not rounded to a whole level.
  EXPECT_EQ(coloured.at(kRows, kCols), 0.299 * 10 + 0.587 * 200 + 0.114 * 30);

  // This store stays in use for the refusals below: huge.npy has to be open in it first, so that
  // the loop can see that a refused file does not replace it.
  MatrixStore store;
  const OpenResult rounded = open_matrix_input(store, dir / "huge.npy", {});
  ASSERT_EQ(rounded.outcome, OpenOutcome::Opened);
  EXPECT_EQ(rounded.message, "The NumPy file \"" + (dir / "huge.npy").string() +
                                 "\": 1 of the 88 values read is an integer beyond 2^53, kept as "
                                 "the nearest double, the first at row 2, column 3: "
                                 "9007199254740993");

  // Each file breaks one limit only: 1001 columns, then 1001 rows (1001 * 6 = 6006 bytes), then 5
  // rows. The last has 8 columns, so a reader that took columns for rows would let it through.
  write_png(dir / "wide.png", 6, 1001);
  write_file_atomically(dir / "long.npy", npy_file("|u1", false, "(1001, 6)",
                                                   npy_data(std::vector<std::uint8_t>(6006, 1))));
  write_png(dir / "short.png", 5, 8);
  struct Case {
    const char* name;
    OpenOutcome outcome;
    std::string message;
  };
  const std::string any_size = " fit (varkon map and Python's varkon.map2d take any size)";
  const Case cases[] = {
      {"wide.png", OpenOutcome::TooLarge,
       "The picture \"" + (dir / "wide.png").string() + "\" is 6 x 1001; at most 1000 x 1000" +
           any_size},
      {"long.npy", OpenOutcome::TooLarge,
       "The NumPy file \"" + (dir / "long.npy").string() + "\" is 1001 x 6; at most 1000 x 1000" +
           any_size},
      {"short.png", OpenOutcome::TooShort,
       "The picture \"" + (dir / "short.png").string() +
           "\" has 5 rows; a matrix needs at least 6"},
  };
  for (const Case& c : cases) {
    const OpenResult r = open_matrix_input(store, dir / c.name, {});
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(store.path, dir / "huge.npy");  // the open matrix stays
  }
}

}  // namespace
}  // namespace varkon
