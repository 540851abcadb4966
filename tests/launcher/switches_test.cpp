// The switches as the stub reads them: case-sensitive substrings anywhere,
// and the copy's arguments cut eight characters in.
#include <gtest/gtest.h>

#include <string>

#include "launcher/switches.h"

namespace {

typedef std::basic_string<WChar> Text;

TEST(ParseSwitches, Table) {
  struct Row {
    const WChar *line;
    bool silent, oem, msi, autorun, window;
    const WChar *copyArguments;
  };
  const Row rows[] = {
      {W16(""), false, false, false, false, true, W16("")},
      {W16("/silent"), true, false, false, false, false, W16("")},
      {W16("/verysilent"), true, false, false, false, false, W16("")},
      {W16("/oem"), false, true, false, false, false, W16("")},
      {W16("/msi"), false, false, true, false, false, W16("")},
      {W16("/SILENT /Msi /OEM /autorun"), false, false, false, false, true, W16("")},  // case counts
      {W16("/msiexec"), false, false, true, false, false, W16("")},     // inside a longer word
      {W16("x/oem/msi/silentx"), true, true, true, false, false, W16("")},  // no blanks needed
      {W16("/silen /verysilen"), false, false, false, false, true, W16("")},
      {W16("/silent /msi"), true, false, true, false, false, W16("")},
      {W16("/Autorun"), false, false, false, true, true, W16("")},
      {W16("/Autorun a \"b c\""), false, false, false, true, true, W16(" a \"b c\"")},
      {W16("/Autorun  /silent"), true, false, false, true, false, W16("  /silent")},
      {W16("/Autorunx /msi"), false, false, true, true, false, W16(" /msi")},  // on to the first blank
      {W16("/silent /Autorun"), true, false, false, true, false, W16("")},    // not first: no arguments
      {W16("ab /Autorun c"), false, false, false, true, true, W16(" c")},
      {W16("/Autorun\tx"), false, false, false, true, true, W16("")},         // only a space is a blank
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::PrintToString(Text(r.line)));
    const StubOptions options = ParseSwitches(r.line);
    EXPECT_EQ(r.silent, options.silent);
    EXPECT_EQ(r.oem, options.oem);
    EXPECT_EQ(r.msi, options.msi);
    EXPECT_EQ(r.autorun, options.autorun);
    EXPECT_EQ(r.window, options.ShowsWindow());
    EXPECT_EQ(Text(r.copyArguments), Text(options.autorunArguments.c_str()));
  }
}

}  // namespace
