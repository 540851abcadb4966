#include <string.h>

#include <gtest/gtest.h>

#include "common/datetext.h"

namespace {

TEST(DateText, Table) {
  struct Row { const char *text; bool ok; int year, month, day; };
  const Row rows[] = {
      {"Oct 21 2011", true, 2011, 9, 21},
      {"Jan  5 2026", true, 2026, 0, 5},     // the compiler pads a one-digit day
      {"Dec 31 1999", true, 1999, 11, 31},
      {"Feb 30 2011", true, 2011, 1, 30},    // left to the calendar conversion
      {"Nov 07 2011", true, 2011, 10, 7},
      {"", false, 0, 0, 0},
      {"Oct", false, 0, 0, 0},
      {"Oct ", false, 0, 0, 0},
      {"Oct 21", false, 0, 0, 0},
      {"Oct 21 ", false, 0, 0, 0},
      {"Oct 2011", false, 0, 0, 0},                   // no day
      {"Oct21 2011", false, 0, 0, 0},
      {"Oct 21 2011 ", false, 0, 0, 0},               // nothing may follow
      {"Oct 21 2011x", false, 0, 0, 0},
      {"Oct 21 20111", false, 0, 0, 0},               // five-digit year
      {"Oct 21 211", false, 0, 0, 0},
      {"Oct 123 2011", false, 0, 0, 0},
      {"Oct +1 2011", false, 0, 0, 0},
      {"Oct -1 2011", false, 0, 0, 0},
      {" Oct 21 2011", false, 0, 0, 0},
      {"Oct\t21 2011", false, 0, 0, 0},
      {"oct 21 2011", false, 0, 0, 0},                // the compiler's spelling only
      {"OCT 21 2011", false, 0, 0, 0},
      {"Octo 21 2011", false, 0, 0, 0},
      {"nFe 21 2011", false, 0, 0, 0},                // straddles two names in the month table
      {"21 Oct 2011", false, 0, 0, 0},
      {"Oct 99999999999 2011", false, 0, 0, 0},       // no overflow on long digit runs
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    int year = -1, month = -1, day = -1;
    ASSERT_EQ(r.ok, ParseDateText(r.text, &year, &month, &day));
    if (r.ok) {
      EXPECT_EQ(r.year, year);
      EXPECT_EQ(r.month, month);
      EXPECT_EQ(r.day, day);
    } else {
      EXPECT_EQ(-1, year);  // a failed read leaves the outputs alone
      EXPECT_EQ(-1, month);
      EXPECT_EQ(-1, day);
    }
  }
}

TEST(DateText, EveryMonthName) {
  const char *names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) {
    char text[] = "Mmm  1 2020";
    memcpy(text, names[m], 3);
    int year, month = -1, day;
    ASSERT_TRUE(ParseDateText(text, &year, &month, &day)) << text;
    EXPECT_EQ(m, month) << text;
  }
}

}  // namespace
