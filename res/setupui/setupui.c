// The setup user-interface library that the stub carries and writes out as
// setupUI.dll for the setup engine. The stub never loads it; the engine may
// ask it which interface version it provides.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI SetupUiVersion(void) { return 0x00010000; }
