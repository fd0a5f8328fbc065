/*
 * Checks the text files the programs exchange: how lines are split and written, the init file, the
 * series file, the result line and the names of result files. Tests that touch the disk write a
 * file under one directory in the system's temporary folder, read it back and compare whole texts
 * or bytes, so line breaks count too. Those files stay behind between runs, so each such test
 * first writes or clears what it depends on. Two tests hold a FullDisk in an inner block; it
 * changes a limit of the whole process, so the block must end before later checks write again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/init_file.h"
#include "common/result_line.h"
#include "common/result_line_parts.h"
#include "common/result_names.h"
#include "common/series_file.h"
#include "common/text_lines.h"
#include "tests/full_disk.h"

namespace varkon {
namespace {

namespace fs = std::filesystem;

// Creates the directory on each call but not the file, so a test can also ask for a path where
// nothing exists. The names share one directory: "no_such_file.txt" must never be written by a
// test, and two tests using one name would overwrite each other.
fs::path temp_file(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / "varkon_exchange_test";
  fs::create_directories(dir);
  return dir / name;
}

TEST(TextLines, SplitsAtEveryKindOfLineBreak) {
  using L = std::vector<std::string>;
  // CR LF counts as one break, and a break ends a line rather than separating two: the final CR LF
  // here gives no third, empty line.
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (L{"a", "b"}));
  EXPECT_EQ(split_lines("a\nb"), (L{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb\r"), (L{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\n\r\nb"), (L{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\n\rb"), (L{"a", "", "b"}));  // LF then a lone CR
  EXPECT_EQ(split_lines(""), L{});
  EXPECT_EQ(split_lines("\r\n"), L{""});
}

TEST(TextLines, WritesCrLfAfterEveryLine) {
  const fs::path path = temp_file("lines.txt");
  write_lines(path, {"x", "", "y"});
  // The last line and the empty one get their CR LF as well; reading the file back then gives the
  // same three lines.
  EXPECT_EQ(read_file_bytes(path), "x\r\n\r\ny\r\n");
  EXPECT_EQ(read_lines(path), (std::vector<std::string>{"x", "", "y"}));
  EXPECT_THROW(read_lines(temp_file("no_such_file.txt")), std::runtime_error);
}

TEST(TextLines, TheHeadOfAFileSplitsAsTheWholeDoes) {
  const fs::path path = temp_file("head.txt");
  const char* texts[] = {"a\r\nb\r\n", "a\nb", "a\rb\r", "a\r\n\r\nb", "a\n\rb", "", "\r\n", "x"};
  for (const char* text : texts) {
    write_file_atomically(path, text);
    const auto whole = split_lines(text);
    // The three limits ask for no lines, for fewer than some texts have, and for more than any of
    // them has. The total must count the whole file in each case: "a\nb" with a limit of 0 keeps
    // nothing but still reports 2.
    for (std::size_t most : {std::size_t(0), std::size_t(1), std::size_t(10)}) {
      const LinesHead head = read_lines_head(path, most);
      EXPECT_EQ(head.total, long(whole.size())) << '"' << text << '"';
      const std::size_t kept = std::min(most, whole.size());
      EXPECT_EQ(head.lines, std::vector<std::string>(whole.begin(), whole.begin() + long(kept)))
          << '"' << text << '"' << most;
    }
  }
  // A break split across the reads of a large file counts once.
  std::string big(std::size_t(1) << 20, 'x');
  // The CR is the last byte of the first 1,048,576 and the LF comes right after, so a reader whose
  // block size divides that number meets them in separate reads. Counting both would give 3 lines
  // instead of 2.
  big[(std::size_t(1) << 20) - 1] = '\r';
  big += "\nlast";
  write_file_atomically(path, big);
  EXPECT_EQ(read_lines_head(path, 5).total, 2);
  // A CR, then text, at the end of one read and an LF at the start of the next: the LF ends the
  // text's line; it is no part of a CR LF.
  std::string split(std::size_t(1) << 20, 'y');
  // The lines are 1,048,574 times y, then "x", then "last". A reader that remembered the CR past
  // the x would drop the LF as its second half and report 2 lines, with "xlast" as one.
  split[split.size() - 2] = '\r';
  split[split.size() - 1] = 'x';
  split += "\nlast";
  write_file_atomically(path, split);
  const LinesHead head = read_lines_head(path, 5);
  EXPECT_EQ(head.total, 3);
  ASSERT_EQ(head.lines.size(), 3u);
  EXPECT_EQ(head.lines[1], "x");
  EXPECT_EQ(head.lines[2], "last");
  EXPECT_THROW(read_lines_head(temp_file("no_such_file.txt"), 5), std::runtime_error);
}

TEST(TextLines, TheFirstLinesAloneSplitAsTheWholeDoes) {
  const fs::path path = temp_file("first.txt");
  const char* texts[] = {"a\r\nb\r\nc", "a\rb\r", "\r\n\r\n", "x", "", "a\n\rb"};
  for (const char* text : texts) {
    write_file_atomically(path, text);
    const auto whole = split_lines(text);
    // The limits fall before, inside, at the end of and beyond the texts: 2 cuts "a\r\nb\r\nc"
    // short, equals the two lines of "a\rb\r", and exceeds the single line of "x".
    for (std::size_t most : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(6)}) {
      // Keeps the end of the expected range inside the vector when more lines are asked for than
      // the text has.
      const std::size_t kept = std::min(most, whole.size());
      EXPECT_EQ(read_first_lines(path, most),
                std::vector<std::string>(whole.begin(), whole.begin() + long(kept)))
          << '"' << text << '"' << most;
    }
  }
  EXPECT_THROW(read_first_lines(temp_file("no_such_file.txt"), 6), std::runtime_error);
}

TEST(TextLines, ACopyOnAFullDiskSaysSoAndLeavesNothing) {
  const fs::path dir = fs::temp_directory_path() / "varkon_exchange_test" / "copy";
  // Copies left by an earlier run have to go first, because copying onto an existing file throws,
  // as checked below.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string bytes(300000, 'z');
  write_file_atomically(dir / "program", bytes);
  // An unusual mode, 0740, so that the comparison after the copy shows the permissions were
  // carried over rather than set to a common default.
  fs::permissions(dir / "program", fs::perms::owner_all | fs::perms::group_read);
  copy_file_contents(dir / "program", dir / "copy");
  EXPECT_EQ(read_file_bytes(dir / "copy"), bytes);
  EXPECT_EQ(fs::status(dir / "copy").permissions(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_THROW(copy_file_contents(dir / "program", dir / "copy"), std::runtime_error);  // exists
  {
    // The program has 300,000 bytes, so the copy fails partway, after some of it may already have
    // been written. The limit holds only inside this block, and the original was written before it
    // began.
    testing::FullDisk full(100000);
    try {
      copy_file_contents(dir / "program", dir / "partial");
      ADD_FAILURE() << "a copy past the end of the disk succeeded";
    } catch (const std::runtime_error& e) {
      // The system's own reason, not a made-up input/output error.
      EXPECT_NE(std::string(e.what()).find(std::strerror(EFBIG)), std::string::npos) << e.what();
      // The message must also name the file that could not be written.
      EXPECT_NE(std::string(e.what()).find("partial"), std::string::npos) << e.what();
    }
  }
  // The part that did fit must have been removed, or a later look at the folder would find a file
  // that seems complete.
  EXPECT_FALSE(fs::exists(dir / "partial"));
}

TEST(TextLines, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
  const fs::path dir = fs::temp_directory_path() / "varkon_exchange_test" / "full_disk";
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Written before the limit applies: this is the old content that must survive the failed write.
  write_lines(dir / "Init.txt", {"4", "1", "AUTO=YES"});
  const std::string big(5000, 'x');
  {
    testing::FullDisk full(1000);
    // The 5,000 characters exceed the limit of 1,000 bytes. One write would replace an existing
    // file and the other would create a new one; both have to throw.
    EXPECT_THROW(write_lines(dir / "Init.txt", {big}), std::runtime_error);
    EXPECT_THROW(write_file_atomically(dir / "new.txt", big), std::runtime_error);
  }
  EXPECT_EQ(read_lines(dir / "Init.txt"), (std::vector<std::string>{"4", "1", "AUTO=YES"}));
  std::vector<std::string> left;
  // Lists the directory itself, so a leftover under any name in it would show, as would a partly
  // written new.txt.
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"Init.txt"});
  // A file created with owner-only permissions and then moved into place would fail here: other
  // users must be able to read the init file.
  EXPECT_EQ(fs::status(dir / "Init.txt").permissions() & fs::perms::others_read,
            fs::perms::others_read);
}

TEST(InitFile, ReadsItsLinesExactly) {
  EXPECT_TRUE(is_auto_line("AUTO=YES"));
  EXPECT_FALSE(is_auto_line("AUTO=YES "));
  EXPECT_FALSE(is_auto_line("auto=yes"));
  struct Case {
    const char* line;
    int method;
  };
  // Only 1 to 6 are methods; 0 stands for no valid method. The match is exact, so a trailing space
  // or lower case also gives 0.
  const Case methods[] = {{"METHOD=1", 1},  {"METHOD=6", 6}, {"METHOD=7", 0},
                          {"METHOD=5 ", 0}, {"method=5", 0}, {"METHOD=", 0}};
  for (const auto& c : methods) EXPECT_EQ(method_from_line(c.line), c.method) << c.line;
  EXPECT_EQ(n_text_from_line("N=19625"), "19625");
  // Every "N=" is dropped, not just the leading one, so the doubled prefix still leaves "5".
  EXPECT_EQ(n_text_from_line("N=N=5"), "5");
  // With nothing after "Path=" the folder is built from the second argument. A path that is given
  // wins over it, and the prefix may be missing altogether.
  EXPECT_EQ(mnist_dir_from_line("Path=", "/opt/Varkon"), "/opt/Varkon/MNIST_10/");
  EXPECT_EQ(mnist_dir_from_line("Path=/data/mnist/", "/opt/Varkon"), "/data/mnist/");
  EXPECT_EQ(mnist_dir_from_line("/data/x/", "/opt/Varkon"), "/data/x/");
  const std::vector<std::string> short_init = {"4", "1", "AUTO=NO"};
  EXPECT_EQ(init_line(short_init, 2), "AUTO=NO");
  try {
    init_line(short_init, 5);
    ADD_FAILURE() << "a missing line was read";
  } catch (const std::runtime_error& e) {
    // Counted from 1, as the lines of the file are.
    EXPECT_EQ(std::string(e.what()),
              "The init file has 3 lines; line 6 is missing (it needs at "
              "least 6)");
  }
}

// An epoch count beyond what a training may take would run for ever: the init file's epoch lines
// are refused with their place, read as they always were up to the limit, other lines untouched.
TEST(InitFile, RefusesEpochLinesBeyondTheLimit) {
  struct Case {
    std::vector<std::string> lines;
    int index;
    std::string refusal;  // "" when the line is given
  };
  const std::string too_many = " asks for more than the 1000000 epochs a training may take";
  // The limit itself is accepted and one more is refused. Text around the number does not hide it:
  // " 2000000.5" is refused and quoted with its space. Only the first two lines are bounded, so
  // the huge N in the last case passes at index 4.
  const Case cases[] = {
      {{"1000000", "1"}, 0, ""},
      {{"4", "1000000x"}, 1, ""},
      {{"abc", "-99999999999"}, 1, ""},  // read as 1, as before
      {{"1000001", "1"}, 0, "Init.txt, line 1, \"1000001\"" + too_many},
      {{"4", "99999999999"}, 1, "Init.txt, line 2, \"99999999999\"" + too_many},
      {{"4", " 2000000.5"}, 1, "Init.txt, line 2, \" 2000000.5\"" + too_many},
      {{"4", "1", "AUTO=YES", "METHOD=5", "N=99999999999"}, 4, ""},
  };
  for (const Case& c : cases) {
    const std::string& line = c.lines[std::size_t(c.index)];
    // Both outcomes are checked: a line that is returned must be unchanged and have no refusal
    // expected, and one that throws must give exactly the expected message.
    try {
      EXPECT_EQ(init_line(c.lines, c.index), line);
      EXPECT_EQ(c.refusal, "") << line;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.refusal) << line;
    }
  }
}

TEST(InitFile, RemovesEveryOccurrenceInOnePass) {
  struct Case {
    std::string text, what, left;
  };
  // What a removal joins together is not searched again: taking the inner "N=" out of "NN=="
  // leaves "N=", and that stays. An empty search text changes nothing.
  const Case cases[] = {{"N=19625", "N=", "19625"},
                        {"N=N=5", "N=", "5"},
                        {"NN==", "N=", "N="},
                        {"19625", "N=", "19625"},
                        {"", "N=", ""},
                        {"Path=", "Path=", ""},
                        {"a", "", "a"},
                        {"N=x=N", "N=", "x=N"}};
  for (const auto& c : cases) EXPECT_EQ(remove_all(c.text, c.what), c.left) << c.text;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "N=";
  EXPECT_EQ(remove_all(many + "7", "N="), "7");
}

// Line 6 of a template, beyond a calculator's reading: only the exact "WINDOWS=NO" starts the
// calculators headless; setting it keeps every other line, and a short template grows to it.
TEST(InitFile, TheWindowsLineOfATemplate) {
  const std::vector<std::string> six = {"4", "1", "AUTO=YES", "METHOD=5", "N=19625", "Path="};
  struct Case {
    std::vector<std::string> extra;  // lines after the sixth
    bool windows;
  };
  const Case cases[] = {{{}, true},
                        {{"WINDOWS=NO"}, false},
                        {{"WINDOWS=YES"}, true},
                        {{"WINDOWS=NO "}, true},
                        {{"windows=no"}, true},
                        {{"WINDOWS=NO", "more"}, false}};
  for (const Case& c : cases) {
    auto lines = six;
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(calculator_windows(lines), c.windows) << lines.size();
    // Sets both values on each template, so the call is also tried where the line already says the
    // same or the opposite.
    for (const bool windows : {false, true}) {
      const auto set = with_calculator_windows(lines, windows);
      EXPECT_EQ(calculator_windows(set), windows);
      // The setting sits at index 6, the seventh line, and is replaced there, not inserted: six
      // lines become 7, seven stay 7 and eight stay 8.
      ASSERT_EQ(set.size(), std::max<std::size_t>(lines.size(), 7));
      EXPECT_TRUE(std::equal(six.begin(), six.end(), set.begin()));
      if (lines.size() > 7) {
        EXPECT_EQ(set[7], "more");
      }
      // A run's init file keeps it beyond its own six lines.
      EXPECT_EQ(calculator_windows(init_file_lines(InitSettings{}, set)), windows);
    }
  }
  // The gap is filled with empty lines: one line plus five empty ones puts the setting at index 6.
  EXPECT_EQ(with_calculator_windows({"4"}, false),
            (std::vector<std::string>{"4", "", "", "", "", "", "WINDOWS=NO"}));
}

TEST(InitFile, OnlyItsFirstSixLinesAreRead) {
  const fs::path path = temp_file("Init.txt");
  std::string text = "4\r\n1\r\nAUTO=YES\r\nMETHOD=5\r\nN=19625\r\nPath=\r\n";
  write_file_atomically(path, text + "more\r\nand more\r\n");
  EXPECT_EQ(read_init_file(path),
            (std::vector<std::string>{"4", "1", "AUTO=YES", "METHOD=5", "N=19625", "Path="}));
  // A short file comes back as it is, neither padded nor refused; a missing line is only reported
  // when init_line asks for it.
  write_file_atomically(path, "4\n1\n");
  EXPECT_EQ(read_init_file(path), (std::vector<std::string>{"4", "1"}));
}

TEST(SeriesFile, OneValuePerLineInTheExponentForm) {
  const fs::path path = temp_file("1_Data.txt");
  const double values[] = {0.1, -255.0, 0.0};
  write_series_file(path, values, '.');
  // One digit before the point, fourteen after it, and an exponent with a sign and four digits:
  // -255 is -2.55 times 10 to the 2, hence E+0002. Positive values carry no plus sign of their
  // own.
  EXPECT_EQ(read_file_bytes(path),
            "1.00000000000000E-0001\r\n-2.55000000000000E+0002\r\n0.00000000000000E+0000\r\n");
}

TEST(ResultLine, BuildsWithCommasWhateverTheSeparator) {
  // The third number is (second - first) / second: (0.55 - 0.5463) / 0.55 = 0.0067, and (0.5 -
  // 0.9) / 0.5 = -0.8. A second value of 0 gives 0 instead of a division by zero. Two spaces
  // precede it.
  EXPECT_EQ(make_result_line("0.5463", "0.5500", 0.5463, 0.55, '.'), "0,5463 0,5500  0,0067");
  EXPECT_EQ(make_result_line("0,5463", "0,5500", 0.5463, 0.55, ','), "0,5463 0,5500  0,0067");
  EXPECT_EQ(make_result_line("0.9000", "0.5000", 0.9, 0.5, '.'), "0,9000 0,5000  -0,8000");
  EXPECT_EQ(make_result_line("0.9000", "0.0000", 0.9, 0.0, '.'), "0,9000 0,0000  0,0000");
}

TEST(ResultLine, StrictConversionOfEntropyTexts) {
  EXPECT_EQ(strict_decimal("0.5463", '.'), 0.5463);
  EXPECT_EQ(strict_decimal("0,5463", ','), 0.5463);
  // Only the separator passed in is accepted; the other one gives no value rather than a number
  // cut off at the comma.
  EXPECT_EQ(strict_decimal("0,5463", '.'), std::nullopt);
  EXPECT_EQ(strict_decimal("", '.'), std::nullopt);
  EXPECT_EQ(strict_decimal("1.0000", '.'), 1.0);
}

TEST(ResultLine, OnlyALineACalculatorCanWriteIsAPossibleResult) {
  struct Case {
    const char* line;
    bool possible;
  };
  // Several refused lines have an inertia that does fit their values, such as (9 - 7) / 9 =
  // 0.2222, so only the range or the form can rule them out. The form needs four decimals, commas,
  // two spaces before the inertia and nothing after it.
  const Case cases[] = {
      {"0,5463 0,5500  0,0067", true},
      {"0,9000 0,0000  0,0000", true},  // no inertia without a second value: written as 0
      {"1,0000 0,5000  -1,0000", true},
      {"0,0000 1,0000  1,0000", true},
      {"7,0000 9,0000  0,2222", false},  // values a test accuracy cannot be
      {"0,5463 0,5500  0,5000", false},  // an inertia that does not follow from the values
      {"0 0  0", false},                 // the placeholder of a series never computed
      {"0,54", false},
      {"garbage", false},
      {"", false},
      {"0.5463 0.5500  0.0067", false},  // dots: not what a calculator writes
      {"0,5463 0,5500  0,0067 ", false},
      {"0,5463 0,5500 0,0067", false},
      {"0,546 0,5500  0,0073", false},
      {"-0,5463 0,5500  1,9933", false},
      {"0,5463 0,5500  0,0067\r", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(possible_result(c.line).has_value(), c.possible) << '"' << c.line << '"';
  }
  const auto values = possible_result("0,9000 0,5000  -0,8000");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->first, 0.9);
  EXPECT_EQ(values->second, 0.5);
  EXPECT_EQ(values->inertia, -0.8);
}

TEST(ResultLine, ReadsItBack) {
  struct Case {
    const char* line;
    double first, second, inertia;
  };
  // Reading is lenient where possible_result is strict: dots and commas both work, the placeholder
  // is read, and values that are missing become 0.
  const Case cases[] = {
      {"0,5463 0,5500  0,0067", 0.5463, 0.55, 0.0067},
      {"0 0  0", 0, 0, 0},
      {"0,9000 0,5000  -0,8000", 0.9, 0.5, -0.8},
      {"0.9 0.5  -0.8", 0.9, 0.5, -0.8},
      {"0,7", 0.7, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ResultValues v = read_result_line(c.line);
    EXPECT_EQ(v.first, c.first) << c.line;
    EXPECT_EQ(v.second, c.second) << c.line;
    EXPECT_EQ(v.inertia, c.inertia) << c.line;
  }
}

TEST(ResultNames, FollowTheSeriesFileAndTheClock) {
  // Endings are stripped repeatedly and in any case before "_Result.txt" is added: "b.Txt.txt"
  // loses both and becomes "b_Result.txt".
  EXPECT_EQ(result_file_name("12_Data.txt"), "12_Data_Result.txt");
  EXPECT_EQ(result_file_name("a.txt.txt"), "a_Result.txt");
  EXPECT_EQ(result_file_name("notes"), "notes_Result.txt");
  EXPECT_EQ(result_file_name("X.TXT"), "X_Result.txt");
  EXPECT_EQ(result_file_name("b.Txt.txt"), "b_Result.txt");
  EXPECT_TRUE(has_txt_extension("X.TXT"));
  // A name that is nothing but the ending counts, although the standard path class would report no
  // extension for it.
  EXPECT_TRUE(has_txt_extension(".tXt"));
  EXPECT_FALSE(has_txt_extension("a.txt~"));
  EXPECT_FALSE(has_txt_extension("txt"));
  std::tm t{};
  // The fields of std::tm count years from 1900 and months from 0, so month 2 is March and prints
  // as 03. The name puts the month before the day and pads each part to two digits.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  EXPECT_EQ(last_result_file_name(t), "last_result_03-07-2026-090503.txt");
  t.tm_hour = 23;
  EXPECT_EQ(last_result_file_name(t), "last_result_03-07-2026-230503.txt");
}

}  // namespace
}  // namespace varkon
