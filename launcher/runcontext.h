// What one run of the stub carries from step to step: its switches, its
// window, what it has already told the user, and the build date its age is
// judged by. The driver owns it and hands it to the steps that need it.
#pragma once
#include <windows.h>

#include "launcher/buildage.h"
#include "launcher/switches.h"
#include "ui/progresswindow.h"

struct RunContext {
  HINSTANCE instance = nullptr;
  StubOptions options;
  // The archives this program runs (archive/closings.h), fixed by its build.
  unsigned closings = 0;
  const char *buildDate = kBuildDateText;
  // The progress window, or nullptr when the run shows none.
  ProgressWindow *window = nullptr;
  // A step has shown its own box about why the run stops: the end shows no
  // second one.
  bool userTold = false;

  bool MayShowBox() const { return !options.silent && !userTold; }
  void StopWindow() const {
    if (window) window->Stop();
  }
  // Why the run stops, in the stub's error box: the window goes first, and
  // nothing shows when MayShowBox is false.
  void TellUser(const wchar_t *text) const;
};
