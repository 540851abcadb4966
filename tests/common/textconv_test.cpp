#include <gtest/gtest.h>

#include <memory>

#include "common/textconv.h"

TEST(ToWide, CopiesBytesAndStopsAtZero) {
  struct Row { const char *src; size_t length; WString expected; };
  const Row rows[] = {
      {"extract", 7, W16("extract")},
      {"ab\0cd", 5, W16("ab")},
      {"abcdef", 3, W16("abc")},  // the limit is the given length
      {"", 0, W16("")},
  };
  for (const Row &r : rows) {
    std::unique_ptr<WChar[]> w(ToWide(r.src, r.length));
    ASSERT_TRUE(w);
    EXPECT_EQ(WString(w.get()), r.expected) << r.src;
  }
}

TEST(ToNarrow, CopiesAsciiText) {
  std::unique_ptr<char[]> n(ToNarrow(W16("C:\\Temp\\_qu_sfx.tm~a04711\\quarn.setup")));
  ASSERT_TRUE(n);
  EXPECT_STREQ(n.get(), "C:\\Temp\\_qu_sfx.tm~a04711\\quarn.setup");
  std::unique_ptr<char[]> e(ToNarrow(W16("")));
  ASSERT_TRUE(e);
  EXPECT_STREQ(e.get(), "");
}
