// The build-age check on both sides of the 180-day limit.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <gtest/gtest.h>

#include <string>

#include "launcher/buildage.h"

namespace {

// tm_isdst = -1 lets the runtime decide whether daylight saving time applies, so the hour stays
// the given local hour.
__time64_t LocalTime(int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return _mktime64(&t);
}

// The limit is 180 days after local midnight of the build date. For Oct 21 2011, that is
// 10+30+31+31+29+31 = 162 days to Mar 31 plus 18 more, so noon on Apr 17 is fresh and noon on Apr
// 18 is stale.
TEST(BuildStale, OneHundredEightyDaysAfterTheBuildDate) {
  struct Row {
    const char *date;
    int year, month, day, hour;
    bool stale;
  } rows[] = {
      {"Oct 21 2011", 2011, 10, 21, 0, false},
      {"Oct 21 2011", 2012, 4, 17, 12, false},
      {"Oct 21 2011", 2012, 4, 18, 12, true},
      {"Oct  1 2011", 2012, 3, 28, 12, false},  // __DATE__ pads one-digit days
      {"Oct  1 2011", 2012, 3, 29, 12, true},
      {"Jan  5 2026", 2026, 7, 3, 12, false},
      {"Jan  5 2026", 2026, 7, 4, 12, true},
      {"Dec 31 2011", 2012, 6, 27, 12, false},
      {"Dec 31 2011", 2012, 6, 28, 12, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.date) + " at " + std::to_string(row.year) + "-" +
                 std::to_string(row.month) + "-" + std::to_string(row.day));
    EXPECT_EQ(row.stale, IsBuildStale(row.date, LocalTime(row.year, row.month, row.day, row.hour)));
  }
}

TEST(BuildStale, LimitItselfIsNotStale) {
  // 15552000 seconds is 180 × 86400. The limit itself is still fresh, and one second later is
  // stale.
  const __time64_t limit = LocalTime(2011, 10, 21, 0) + 15552000;
  EXPECT_FALSE(IsBuildStale("Oct 21 2011", limit));
  EXPECT_TRUE(IsBuildStale("Oct 21 2011", limit + 1));
}

// A date that cannot be read returns not stale: a wrong or lower-case month, a changed field
// order, a four-letter month or a missing day.
TEST(BuildStale, UnreadableDateIsNeverStale) {
  const __time64_t now = LocalTime(2100, 1, 1, 0);
  for (const char *date : {"", "Foo 21 2011", "oct 21 2011", "21 Oct 2011", "Octo 21 2011",
                           "nFe 21 2011", "Oct 2011"}) {
    SCOPED_TRACE(date);
    EXPECT_FALSE(IsBuildStale(date, now));
  }
}

TEST(BuildStale, FreshBuildIsNotStale) {
  // The message says the build date then comes from SOURCE_DATE_EPOCH, so the built-in date may be
  // old and the fresh check would not hold.
  if (getenv("SOURCE_DATE_EPOCH")) GTEST_SKIP() << "build date taken from SOURCE_DATE_EPOCH";
  const __time64_t now = _time64(nullptr);
  EXPECT_TRUE(IsBuildStale("Oct 21 2011", now)) << "the real clock must be past 2012";
  EXPECT_FALSE(IsBuildStale(kBuildDateText, now)) << kBuildDateText;
  // The built-in text has the 11-character "Mmm dd yyyy" form that the rows above use.
  EXPECT_EQ(11u, strlen(kBuildDateText));
}

}  // namespace
