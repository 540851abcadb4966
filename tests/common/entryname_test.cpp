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
      // Device names open the device, not a file in the folder.
      {W16("NUL"), false},
      {W16("nul"), false},
      {W16("aux.txt"), false},
      {W16("Con.tar.gz"), false},
      {W16("COM1"), false},
      {W16("lpt9.dat"), false},
      {W16("PRN "), false},
      {W16("CONOUT$"), false},
      {W16("com\u00b9"), false},
      {W16("sub\\nul"), false},
      {W16("nul\\x"), false},
      {W16("NULL"), true},
      {W16("COM10"), true},
      {W16("LPT0"), true},
      {W16("console.log"), true},
      {W16("xcon"), true},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(IsSafeEntryName(r.name), r.safe);
  }
}
