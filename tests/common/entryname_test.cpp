#include <gtest/gtest.h>

#include "archive/entryname.h"

TEST(IsSafeEntryName, Table) {
  struct Row { const WChar *name; bool safe; };
  const Row rows[] = {
      {W16("setup.cab"), true},
      {W16("sub\\file.txt"), true},
      {W16("a.b..c"), true},
      {W16("..."), true},
      {W16(""), false},
      {W16("\\file"), false},
      {W16("/file"), false},
      {W16("C:\\x"), false},
      {W16("C:x"), false},
      {W16("file:stream"), false},
      {W16(".."), false},
      {W16("."), false},
      {W16("..\\x"), false},
      {W16("a\\..\\..\\x"), false},
      {W16("a/../x"), false},
      {W16("a\\.\\x"), false},
      {W16("a\\"), true},   // an empty last part is not a traversal
      {W16("\\\\server\\share\\x"), false},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(IsSafeEntryName(r.name), r.safe);
  }
}
