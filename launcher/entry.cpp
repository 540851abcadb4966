// The stub's own entry point, in place of the C toolchain's start-up code:
// the stub has no static constructors or destructors, no thread-local data
// and no use of argv or the environment block, and msvcrt.dll sets up its
// heap and files when it loads. This saves the start-up code's 8 KB.
#include <windows.h>
#include <stdlib.h>

#include "launcher/cmdtail.h"

extern "C" void __cdecl __set_app_type(int);

// Windows calls the entry with the stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer)) void WINAPI StubEntry() {
  // As a GUI program: the C runtime's fatal messages go to a message box.
  __set_app_type(2);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  int show = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
  // exit, not ExitProcess: the C runtime flushes and closes its files first.
  exit(wWinMain(GetModuleHandleW(nullptr), nullptr, const_cast<PWSTR>(CommandLineTail(GetCommandLineW())),
                show));
}
