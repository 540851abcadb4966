/*
 * Reads a textual build date as local midnight through _mktime64 and reports whether now lies more
 * than 180 days past it.
 */
#include "launcher/buildage.h"

#include "common/datetext.h"

namespace {

const long long kStaleAfterSeconds = 180LL * 86400;

}  // namespace

bool IsBuildStale(const char *buildDate, __time64_t now) {
  struct tm built = {};
  int year = 0;
  // An unreadable date gives nothing to compare with.
  if (!ParseDateText(buildDate, &year, &built.tm_mon, &built.tm_mday)) return false;
  built.tm_year = year - 1900;
  // Lets _mktime64 decide whether daylight saving applies.
  built.tm_isdst = -1;
  __time64_t builtAt = _mktime64(&built);
  if (builtAt == -1) return false;
  return now > builtAt + kStaleAfterSeconds;
}
