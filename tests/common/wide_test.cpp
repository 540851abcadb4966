/*
 * Checks WString's search, comparison, editing, growth, copy and move behaviour, and
 * List<WString>'s growth, mostly through tables whose rows all go through the same call. Results
 * are turned into std::u16string by U so that gtest can compare them with u"" literals and print
 * them.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/list.h"
#include "common/wide.h"

namespace {

// Copies the characters one by one into a std::u16string, so failures print readable text rather
// than a pointer.
std::u16string U(const WString &w) { return std::u16string(w.begin(), w.end()); }

TEST(WString, FindTable) {
  struct Row { const WChar *text; const WChar *what; size_t from; size_t expected; };
  const Row rows[] = {
      {W16("abcabc"), W16("bc"), 0, 1},
      {W16("abcabc"), W16("bc"), 2, 4},
      {W16("abcabc"), W16("bc"), 5, WString::npos},
      {W16("abcabc"), W16(""), 6, 6},              // the empty string is found at the end
      {W16("abcabc"), W16(""), 7, WString::npos},  // but not past it
      {W16("ab"), W16("abc"), 0, WString::npos},   // longer than the text
      {W16(""), W16(""), 0, 0},
      {W16("aab"), W16("ab"), 0, 1},               // a partial match first
  };
  // The text's length is streamed with each failure to tell the rows apart.
  for (const Row &r : rows) EXPECT_EQ(WString(r.text).find(r.what, r.from), r.expected) << U(r.text).size();
  EXPECT_EQ(WString(W16("a.b.c")).find(W16('.')), 1u);
  EXPECT_EQ(WString(W16("a\\b\\c")).find_last_of(W16('\\')), 3u);
  EXPECT_EQ(WString(W16("abc")).find_last_of(W16('\\')), WString::npos);
  EXPECT_EQ(WString().find_last_of(W16('\\')), WString::npos);
  EXPECT_EQ(WString(W16("a.b.c")).rfind(W16('.')), 3u);
  // In "a.b.c" the dots sit at 1 and 3, so searching backwards from 2 finds 1, and from 0 finds
  // nothing.
  EXPECT_EQ(WString(W16("a.b.c")).rfind(W16('.'), 2), 1u);   // from pos backwards
  EXPECT_EQ(WString(W16("a.b.c")).rfind(W16('.'), 1), 1u);   // pos itself counts
  EXPECT_EQ(WString(W16("a.b.c")).rfind(W16('.'), 0), WString::npos);
}

TEST(WString, CompareTable) {
  struct Row { const WChar *text; size_t pos; size_t n; const WChar *other; int sign; };
  const Row rows[] = {
      {W16("COM1"), 0, 3, W16("COM"), 0},
      {W16("CO"), 0, 3, W16("COM"), -1},       // shorter than asked for
      {W16("COMX"), 0, WString::npos, W16("COM"), 1},
      {W16("abc"), 1, 2, W16("bc"), 0},
      {W16("abd"), 0, 3, W16("abc"), 1},
      {W16("\xFFFF"), 0, 1, W16("a"), 1},        // characters compare unsigned
      {W16(""), 0, 0, W16(""), 0},
  };
  for (const Row &r : rows) {
    int c = WString(r.text).compare(r.pos, r.n, r.other);
    // Only the sign of compare's result is checked, and (c > 0) - (c < 0) reduces it to -1, 0 or
    // 1; for example, c = 5 gives 1 - 0 = 1.
    EXPECT_EQ((c > 0) - (c < 0), r.sign) << U(r.text).size();
  }
  const WString head = W16("PROGRA");
  EXPECT_EQ(WString(W16("PROGRAM")).compare(0, 6, head), 0);
  EXPECT_EQ(WString(W16("PRXXXX")).compare(0, 2, head, 0, 2), 0);
  EXPECT_LT(WString(W16("PQ")).compare(0, 2, head, 0, 2), 0);
  // The first character decides here: 'P' sorts before 'R', so the result is negative.
  EXPECT_LT(WString(W16("PROGRAM")).compare(0, 7, head, 1, WString::npos), 0);  // against "ROGRA"
  EXPECT_TRUE(WString(W16("a")) == W16("a"));
  // The second string holds three characters with a zero in the middle, so equality goes by length
  // and not by the terminator.
  EXPECT_FALSE(WString(W16("a")) == WString(W16("a\0b"), 3));  // a shorter string is not equal
  EXPECT_TRUE(WString(W16("a")) < WString(W16("ab")));
}

TEST(WString, EditsTable) {
  struct Row { const WChar *text; size_t pos; size_t n; const WChar *with; const WChar *expected; };
  const Row rows[] = {
      {W16("a%1b"), 1, 2, W16("XYZ"), W16("aXYZb")},
      {W16("a%1"), 1, 2, W16(""), W16("a")},
      {W16("abc"), 3, 0, W16("d"), W16("abcd")},
      {W16("abc"), 1, WString::npos, W16("-"), W16("a-")},  // n past the end stops there
  };
  for (const Row &r : rows) {
    WString text = r.text;
    EXPECT_EQ(U(text.replace(r.pos, r.n, r.with)), U(r.expected));
  }
  WString s = W16("abc");
  EXPECT_EQ(U(s.substr(1)), u"bc");
  EXPECT_EQ(U(s.substr(3)), u"");
  EXPECT_EQ(U(s.substr(0, 2)), u"ab");
  s.pop_back();
  EXPECT_EQ(s.back(), W16('b'));
  // The terminator must follow the last character again after pop_back shortens the string.
  EXPECT_EQ(s.c_str()[s.size()], 0);
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.c_str()[0], 0);
  s.shrink_to_fit();
  EXPECT_EQ(s.c_str()[0], 0);  // an empty string still has its terminator
}

// Appending a string to itself across growth: the source lies in the buffer
// that growing gives back.
TEST(WString, AppendsItselfWhileGrowing) {
  WString s = W16("0123456789");
  // Each pass appends the whole string to itself, so the length doubles six times: 10 × 64 = 640.
  // The source is the string's own buffer, which growing may replace.
  for (int i = 0; i < 6; ++i) s.append(s.c_str(), s.size());
  EXPECT_EQ(s.size(), 640u);
  // Every copy starts at a multiple of 10, so character i is always '0' + i % 10.
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], WChar(W16('0') + i % 10)) << i;
  EXPECT_EQ(s.c_str()[640], 0);
  // The pointer points at the last ten characters, 630 to 639, which form "0123456789" again.
  s = s.c_str() + 630;  // assigned from its own tail
  EXPECT_EQ(U(s), u"0123456789");
}

TEST(WString, CopiesAndMovesOwnTheirText) {
  WString a = W16("path");
  WString b = a;
  b += W16("\\x");
  EXPECT_EQ(U(a), u"path");
  // The cast to an rvalue selects the move constructor; b must then be left empty but still
  // terminated.
  WString c = static_cast<WString &&>(b);
  EXPECT_EQ(U(c), u"path\\x");
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.c_str()[0], 0);
  a = c;
  a = a;  // self-assignment keeps the text
  EXPECT_EQ(U(a), u"path\\x");
  EXPECT_EQ(U(W16("\"") + a + W16("\" ") + WString(W16("args"))), u"\"path\\x\" args");
}

TEST(List, KeepsItemsAcrossGrowth) {
  List<WString> list;
  WString text;
  // Text grows only after each push, so item i holds i characters.
  for (int i = 0; i < 100; ++i, text += W16('x')) ASSERT_TRUE(list.push_back(text));
  ASSERT_EQ(list.size(), 100u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].size(), i) << i;
  size_t total = 0;
  for (const WString &s : list) total += s.size();
  // The sizes 0 through 99 add up to 99 × 100 / 2 = 4950.
  EXPECT_EQ(total, 4950u);
  list.clear();
  // After clear and shrink_to_fit the list must still accept new items.
  list.shrink_to_fit();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.push_back(WString(W16("again"))));
  EXPECT_EQ(U(list[0]), u"again");
}

}  // namespace
