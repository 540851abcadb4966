// Another process that tells the progress window to go: opens the named
// event and signals it. Exit code 0 on success, else the failing call's error.
#include <windows.h>

int main() {
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"korSetupIsForeground");
  if (!event) return static_cast<int>(GetLastError());
  const int status = SetEvent(event) ? 0 : static_cast<int>(GetLastError());
  CloseHandle(event);
  return status;
}
