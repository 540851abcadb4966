// The stub's switches, read from its command line once, before anything runs.
// Portable: the host tests build it too.
#pragma once
#include "common/wide.h"

struct StubOptions {
  bool silent = false;   // "/silent" or "/verysilent": no window, no boxes
  bool oem = false;      // "/oem": no window, nothing else changes
  bool msi = false;      // "/msi": no window, the exit code mapped for Windows Installer
  bool autorun = false;  // "/Autorun": run a copy of the stub from the workspace
  // What the copy is given under "/Autorun" (see ParseSwitches).
  WString autorunArguments;

  bool ShowsWindow() const { return !silent && !oem && !msi; }
};

// Each switch is a case-sensitive substring anywhere in commandLine (what
// follows the program's name), so "/msi" also matches inside a longer word.
// The copy's arguments start eight characters in (the length of "/Autorun",
// which therefore has to come first) and then at the first blank, which they
// keep; "/Autorun" alone gives none.
StubOptions ParseSwitches(const WChar *commandLine);
