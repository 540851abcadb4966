/*
 * Parses the compiler's date text: finds the month in a packed table of three-letter names, then
 * moves one cursor through spaces, day, spaces and year with helpers that return the advanced
 * pointer or nullptr.
 */
#include "common/datetext.h"

#include <string.h>

namespace {

// Reads minDigits to maxDigits decimal digits; nullptr for more or fewer.
const char *ReadNumber(const char *p, int minDigits, int maxDigits, int *value) {
  int n = 0, digits = 0;
  for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
    // A third day digit or a fifth year digit fails here.
    if (digits == maxDigits) return nullptr;
    n = n * 10 + (*p - '0');
  }
  if (digits < minDigits) return nullptr;
  *value = n;
  return p;
}

// At least one space.
const char *SkipSpaces(const char *p) {
  if (*p != ' ') return nullptr;
  while (*p == ' ') ++p;
  return p;
}

}  // namespace

bool ParseDateText(const char *text, int *year, int *month, int *day) {
  // Month m sits at offset 3 * m, so "Mar" matches at m = 2.
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  int m = 0;
  while (m < 12 && strncmp(text, kMonths + 3 * m, 3) != 0) ++m;
  if (m == 12) return false;
  const char *p = text + 3;
  int d = 0, y = 0;
  if (!(p = SkipSpaces(p)) || !(p = ReadNumber(p, 1, 2, &d)) || !(p = SkipSpaces(p)) ||
      !(p = ReadNumber(p, 4, 4, &y)) || *p) {
    return false;
  }
  *month = m;
  *day = d;
  *year = y;
  return true;
}
