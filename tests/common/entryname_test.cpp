/*
 * Table tests of the entry-name checks. IsSafeEntryName must reject names that would leave the
 * target folder or open a device; EntryNameProblem applies stricter rules to a single name and
 * returns nullptr when it accepts it; FoldCase and SameWindowsName compare names the way Windows
 * does. Each row pairs one name with its expected verdict.
 */
#include <gtest/gtest.h>

#include "archive/entryname.h"

TEST(IsSafeEntryName, Table) {
  struct Row { const WChar *name; bool safe; };
  // Among the device rows, "COM1", "lpt9.dat" and a superscript digit are refused but "COM10",
  // "LPT0" and "NULL" are accepted. An extension ("aux.txt") or a trailing space ("PRN ") does not
  // make a device name safe.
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

TEST(EntryNameProblem, MakersRules) {
  struct Row { const WChar *name; bool accepted; };
  // The short-name rows refuse the tilde forms of the stub's own files, including the hashed form
  // of two letters and hex digits. They accept variants with no digit after "~", a letter after
  // the digit, a longer extension, a changed first letter, or non-hex letters after the first two.
  const Row rows[] = {
      {W16("setup.cab"), true},
      {W16("\u00e4.txt"), true},
      {W16("NULL.txt"), true},
      {W16("QUARN~1.TXT"), true},     // another extension: not the alias
      {W16("QUARNS~1.SET"), true},    // longer than the stem
      {W16(""), false},
      {W16("sub\\file.txt"), false},
      {W16("a/b"), false},
      {W16("a:b"), false},
      {W16("what?.txt"), false},
      {W16("tab\there"), false},
      {W16("del\u007f"), false},
      {W16("trailing."), false},
      {W16("trailing "), false},
      {W16("CONIN$"), false},
      {W16("com1.log"), false},
      {W16("lpt\u00b2"), false},
      // The files the stub writes itself, in any case, and their short names.
      {W16("setup.ovr"), false},
      {W16("SETUP.OVR"), false},
      {W16("Quarn.Setup"), false},
      {W16("SETUPUI.DLL"), false},
      {W16("QUARN~1.SET"), false},
      {W16("quarn~12.set"), false},
      {W16("Q~1.SET"), false},
      {W16("QU1A2B~1.SET"), false},   // the hashed form
      {W16("SETUP~1.OVR"), false},
      {W16("SETUPU~1.DLL"), false},
      {W16("QUARN~.SET"), true},
      {W16("QUARN~1X.SET"), true},
      {W16("QUARN~1.SETUP"), true},
      {W16("XUARN~1.SET"), true},
      {W16("QUXYZW~1.SET"), true},    // not hex after the first two
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    // Labels each failure with its row index.
    SCOPED_TRACE(i);
    EXPECT_EQ(EntryNameProblem(rows[i].name) == nullptr, rows[i].accepted);
  }
  // Shows the length boundary: 255 code units pass and 256 fail.
  EXPECT_NE(EntryNameProblem(WString(256, W16('a'))), nullptr);
  EXPECT_EQ(EntryNameProblem(WString(255, W16('a'))), nullptr);
}

// Windows' upper-case table over Latin-1: every lower-case letter has its
// capital, the other characters stay.
TEST(WindowsNames, FoldingAndTrailingDotsAndSpaces) {
  for (unsigned c = 0; c <= 0xFF; ++c) {
    // Latin-1 lower case is 0xE0 to 0xFE without 0xF7, the division sign; 0xDF, sharp s, has no
    // single capital and stays.
    bool lower = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
    // For example, 'a' (0x61) gives 0x41 and 0xE4 gives 0xC4. 0xFF folds outside Latin-1 to 0x178,
    // and 0xF7 stays.
    unsigned expected = lower ? c - 0x20 : c == 0xFF ? 0x178 : c;
    EXPECT_EQ(unsigned(FoldCase(WChar(c))), expected) << c;
  }
  struct Row { const WChar *a, *b; bool same; };
  // Trailing dots and spaces are ignored, so "x. . " equals "X", but a leading dot and an inner
  // space count. Folding is one character to one, so sharp s never equals "SS".
  const Row rows[] = {
      {W16("a.txt"), W16("A.TXT"), true},
      {W16("\u00e4.txt"), W16("\u00c4.txt"), true},
      {W16("\u00fe"), W16("\u00de"), true},
      {W16("\u00ff"), W16("\u0178"), true},
      {W16("x."), W16("x"), true},
      {W16("x. . "), W16("X"), true},
      {W16("\u00df"), W16("SS"), false},
      {W16("\u00f7"), W16("\u00d7"), false},
      {W16("\u00b5"), W16("\u00b5"), true},
      {W16(".x"), W16("x"), false},
      {W16("a b"), W16("ab"), false},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SameWindowsName(rows[i].a, rows[i].b), rows[i].same);
  }
}
