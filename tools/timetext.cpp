#include "tools/timetext.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

namespace {

// True when text has pattern's shape, '9' standing for any digit: scanf
// alone would also take blanks, signs and single digits.
bool HasShape(const std::string &text, const char *pattern) {
  size_t i = 0;
  for (; pattern[i]; ++i) {
    if (i >= text.size()) return false;
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return i == text.size();
}

}  // namespace

bool ParseEntryTime(const std::string &text, uint32_t *seconds) {
  if (text.empty()) return false;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    if (text.size() > 10) return false;
    unsigned long long value = strtoull(text.c_str(), nullptr, 10);
    if (value > 0xFFFFFFFFull) return false;
    *seconds = uint32_t(value);
    return true;
  }
  if (!HasShape(text, "9999-99-99") && !HasShape(text, "9999-99-99T99:99:99Z")) return false;
  int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
  bool dateOnly = text.size() == 10;
  int fields = dateOnly ? sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used)
                        : sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &year, &month, &day, &hour,
                                 &minute, &second, &used);
  if (fields != (dateOnly ? 3 : 6) || size_t(used) != text.size()) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  struct tm parts = {};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  time_t value = timegm(&parts);
  // timegm normalises 31 February; a date that moved was not a date.
  if (parts.tm_mday != day || value < 0 || (long long)value > 0xFFFFFFFFll) return false;
  *seconds = uint32_t(value);
  return true;
}

std::string FormatEntryTime(uint32_t seconds) {
  time_t value = time_t(seconds);
  struct tm parts;
  gmtime_r(&value, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}
