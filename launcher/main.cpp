#include <windows.h>

#include "archive/closings.h"
#include "launcher/driver.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  // Started from a Downloads folder, the stub must not pick up a DLL planted
  // beside it: later loads come from the system folder only. Looked up at run
  // time because Windows 7 has it only with an update.
  typedef BOOL(WINAPI * SetDirs)(DWORD);
  SetDirs setDirs = reinterpret_cast<SetDirs>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDirs) setDirs(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return static_cast<int>(RunStub(instance, commandLine, kBuildClosings));
}
