#pragma once
// The names of result files: a series file's result file, the ".txt" test of a calculator's
// listing, and the time-stamped name of the last result list.

#include <ctime>
#include <string>

namespace varkon {

// The result file of a series file: every ".txt" removed, then "_Result.txt"
// ("12_Data.txt" gives "12_Data_Result.txt", "a.txt.txt" gives "a_Result.txt"). A name that
// still ends in ".TXT" or another letter case of it loses that ending too ("X.TXT" gives
// "X_Result.txt").
std::string result_file_name(const std::string& series_file_name);

// How every result file's name ends.
inline constexpr const char* kResultFileSuffix = "_Result.txt";

// Whether a file name ends in ".txt" in any letter case: the series files a calculator lists.
bool has_txt_extension(const std::string& file_name);

// "last_result_" + mm-dd-yyyy-hhnnss (local time, 24-hour clock) + ".txt".
std::string last_result_file_name(const std::tm& local_time);

}  // namespace varkon
