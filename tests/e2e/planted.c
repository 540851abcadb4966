/* A DLL that the planting test puts beside an installer under the names of
   system DLLs. Loaded by any process, it leaves "<its own path>.loaded"
   holding that program's path, and refuses to stay loaded. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t marker[MAX_PATH + 8], program[MAX_PATH];
    DWORD n = GetModuleFileNameW(instance, marker, MAX_PATH);
    DWORD m = GetModuleFileNameW(NULL, program, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcpyW(marker + n, L".loaded");
      HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, program, m * sizeof(wchar_t), &written, NULL);
        CloseHandle(file);
      }
    }
  }
  return FALSE;
}
