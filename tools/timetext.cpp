/*
 * ParseEntryTime takes plain seconds or one of two ISO shapes. HasShape checks the shape before
 * sscanf, and a date is accepted only if it survives a round trip through DaysFromCivil and
 * CivilFromDays. FormatEntryTime splits seconds into days and time of day and goes the other way.
 */
#include "tools/timetext.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back: plain arithmetic, so that both platforms give the same answers.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = unsigned(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + int64_t(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int *year, unsigned *month, unsigned *day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned dayOfEra = unsigned(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  *month = shifted < 10 ? shifted + 3 : shifted - 9;
  *year = int(int64_t(yearOfEra) + era * 400 + (*month <= 2));
}

}  // namespace

namespace {

// True when text has pattern's shape, '9' standing for any digit: scanf
// alone would also take blanks, signs and single digits.
bool HasShape(const std::string &text, const char *pattern) {
  // "2023-11-14" matches "9999-99-99", but " 2023-11-14", "2023-1-14" and a longer text do not.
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
    // More than ten digits cannot fit 32 bits; a ten-digit value is range-checked below.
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
  // used must reach the text's end, so nothing may follow the parsed fields.
  if (fields != (dateOnly ? 3 : 6) || size_t(used) != text.size()) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  int64_t days = DaysFromCivil(year, unsigned(month), unsigned(day));
  int checkYear;
  unsigned checkMonth, checkDay;
  CivilFromDays(days, &checkYear, &checkMonth, &checkDay);
  // 31 February comes back as 3 March: a date that moved was not a date.
  if (checkDay != unsigned(day) || checkMonth != unsigned(month)) return false;
  // Computed in 64 bits because days*86400 passes 32 bits; a date before 1970 is negative and
  // refused.
  int64_t value = days * 86400 + hour * 3600 + minute * 60 + second;
  if (value < 0 || value > 0xFFFFFFFFll) return false;
  *seconds = uint32_t(value);
  return true;
}

std::string FormatEntryTime(uint32_t seconds) {
  int year;
  // For 1700000000: days 19675 and rest 80000, which is 22:13:20.
  unsigned month, day, rest = seconds % 86400;
  CivilFromDays(seconds / 86400, &year, &month, &day);
  char text[32];
  snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02uZ", year, month, day, rest / 3600, rest / 60 % 60,
           rest % 60);
  return text;
}
