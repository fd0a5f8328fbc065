/*
 * Builds result file names, either from a series file's name or from a time.
 */
#include "common/result_names.h"

#include <cstdio>
#include <string_view>

#include "common/init_file.h"

namespace varkon {

bool has_txt_extension(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string_view end = std::string_view(name).substr(name.size() - 4);
  // Setting bit 0x20 lowers an ASCII letter ('T' 0x54 becomes 't' 0x74), so ".TXT" matches too.
  return end[0] == '.' && (end[1] | 0x20) == 't' && (end[2] | 0x20) == 'x' &&
         (end[3] | 0x20) == 't';
}

std::string result_file_name(const std::string& series_file_name) {
  std::string stem = remove_all(series_file_name, ".txt");
  if (has_txt_extension(stem)) stem.resize(stem.size() - 4);
  return stem + kResultFileSuffix;
}

std::string last_result_file_name(const std::tm& t) {
  char buffer[64];
  // tm_mon counts from 0 and tm_year from 1900; 5 March 2024, 14:07:09 gives
  // "last_result_03-05-2024-140709.txt".
  std::snprintf(buffer, sizeof buffer, "last_result_%02d-%02d-%04d-%02d%02d%02d.txt", t.tm_mon + 1,
                t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

}  // namespace varkon
