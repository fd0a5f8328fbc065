#pragma once
// The init file "Init.txt": one setting per line, lines numbered from 0.
//   0 Ep1, 1 Ep2, 2 "AUTO=YES" for automatic mode, 3 "METHOD=n", 4 "N=n", 5 "Path=" [folder]
// A calculator reads no further; a Launcher's template may say on line 6 whether the
// calculators of its runs show windows.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/column_reading.h"
#include "common/default_method.h"

namespace varkon {

inline constexpr const char* kInitFileName = "Init.txt";
inline constexpr int kInitFileLines = 6;

// The most epochs a training may take, wherever its count comes from.
inline constexpr int kMaxEpochs = 1000000;

// Line `index` of the init file. REQUIRES: 0 <= index < 6. Throws std::runtime_error saying the
// init file is too short when it has no such line (naming it from 1), and naming the file and the
// line when an epoch line (0 or 1) is read as more than kMaxEpochs epochs.
const std::string& init_line(const std::vector<std::string>& lines, int index);

// The refusal of a text read as more than kMaxEpochs epochs ("\"99999999999\" asks for more
// than ..."); empty when it is read as no more.
std::string epochs_refusal(std::string_view text);

// The lines of an init file that are ever read, the first 6; reading stops there, so a file of
// a million lines costs no more than one of six. Throws std::runtime_error naming the file when
// it cannot be read.
std::vector<std::string> read_init_file(const std::filesystem::path& path);

// True only for the exact text "AUTO=YES": case and blanks count.
bool is_auto_line(const std::string& line2);

// 1..6 for exactly "METHOD=1" .. "METHOD=6"; 0 for anything else (the window keeps Method 5).
int method_from_line(const std::string& line3);

// The line with every "N=" removed ("N=19625" gives "19625").
std::string n_text_from_line(const std::string& line4);

// The MNIST folder: exactly "Path=" means the calculator folder's "MNIST_10/"; otherwise the line
// with every "Path=" removed, to which the file names are appended directly.
std::string mnist_dir_from_line(const std::string& line5, const std::filesystem::path& exe_dir);

// What a run's init file tells its calculators, typed: the settings every position's series is
// computed with, whichever executor computes it.
struct InitSettings {
  int ep1 = 4;                   // epochs of the first run
  int ep2 = 1;                   // epochs of the second run
  int method = kLauncherMethod;  // reservoir filling method 1..6
  // The series length asked for: each series is cut to its first N values, as a calculator
  // reads N lines of a series file (at most its length and 19625, at least 5, zeros beyond).
  int N = kMaxSeriesLength;
  // Where the reference data is, as an init file's MNIST line says it to a calculator: "Path="
  // for the calculator folder's MNIST_10/, "Path=" and a folder otherwise.
  std::string mnist_line = "Path=";
};

// The init file of a run of calculators in automatic mode: line 0 Ep1, line 1 Ep2, line 2
// "AUTO=YES" (a calculator without it would wait for a click nobody can make), line 3 "METHOD="
// and the method, line 4 "N=" and N, line 5 the MNIST line; then every line of `template_lines`
// beyond the sixth as it is.
std::vector<std::string> init_file_lines(const InitSettings& settings,
                                         const std::vector<std::string>& template_lines);

// Line 6 of a Launcher's template init file, beyond what a calculator reads: exactly
// "WINDOWS=NO" starts the calculators of its runs on this machine without windows (headless, as
// without a display); "WINDOWS=YES", any other text or no such line, each with its window.
inline constexpr int kWindowsLine = 6;
inline constexpr const char* kWithoutWindows = "WINDOWS=NO";
inline constexpr const char* kWithWindows = "WINDOWS=YES";
bool calculator_windows(const std::vector<std::string>& template_lines);

// `template_lines` with line 6 saying `windows`; lines missing before it are added empty (a run
// writes lines 0 to 5 anew in any case).
std::vector<std::string> with_calculator_windows(std::vector<std::string> template_lines,
                                                 bool windows);

// The series length a template's line 4 asks for; 19625 when the line is empty.
int n_from_template_line(const std::string& line4);

// The MNIST line of a template's line 5; "Path=" when the line is empty.
std::string mnist_from_template_line(const std::string& line5);

// Every occurrence of `what` removed from `text` (case-sensitive).
std::string remove_all(std::string text, const std::string& what);

}  // namespace varkon
