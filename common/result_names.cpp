#include "common/result_names.h"

#include <cstdio>

#include "common/init_file.h"

namespace varkon {

std::string result_file_name(const std::string& series_file_name) {
  return remove_all(series_file_name, ".txt") + "_Result.txt";
}

std::string last_result_file_name(const std::tm& t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "last_result_%02d-%02d-%04d-%02d%02d%02d.txt", t.tm_mon + 1,
                t.tm_mday, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

}  // namespace varkon
