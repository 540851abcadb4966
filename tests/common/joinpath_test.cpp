/*
 * Checks JoinPath on a table of folder and name pairs: the quoting of the folder, stream names
 * after ':', and empty or null names, which return the folder unchanged.
 */
#include <gtest/gtest.h>

#include "workspace/joinpath.h"

TEST(JoinPath, Table) {
  struct Row { const WChar *folder; const WChar *name; const WChar *expected; };
  // A backslash is added only when neither side has one, so if both bring one, both are kept. A
  // stream name drops the folder's trailing backslash.
  const Row rows[] = {
      {W16(""), W16("x"), W16("x")},
      {W16("C:\\a"), W16(""), W16("C:\\a")},
      {W16("C:\\a"), nullptr, W16("C:\\a")},
      {W16("C:\\a"), W16("b"), W16("C:\\a\\b")},
      {W16("C:\\a\\"), W16("b"), W16("C:\\a\\b")},
      {W16("C:\\a\\"), W16("\\b"), W16("C:\\a\\\\b")},
      {W16("C:\\a"), W16(":s"), W16("C:\\a:s")},
      {W16("C:\\a\\"), W16(":s"), W16("C:\\a:s")},
      {W16("C:\\a"), W16("\\b"), W16("C:\\a\\b")},
      {W16("\"C:\\a\""), W16("b"), W16("\"C:\\a\\b\"")},  // quoted folder, quoted result
      {W16("C:/a"), W16("b"), W16("C:/a\\b")},            // a slash is an ordinary character
  };
  for (const Row &r : rows) {
    EXPECT_EQ(JoinPath(r.folder, r.name), WString(r.expected));
  }
}
