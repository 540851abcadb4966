#include "launcher/engine.h"

namespace {

// The most CreateProcessW accepts, terminator included.
const size_t kMaxCommandLine = 32767;

typedef BOOL(WINAPI *AllowSetForegroundWindowFn)(DWORD);

void AllowForeground(DWORD processId) {
  HMODULE user32 = GetModuleHandleW(L"User32.dll");
  if (!user32) return;
  AllowSetForegroundWindowFn allow =
      (AllowSetForegroundWindowFn)(void *)GetProcAddress(user32, "AllowSetForegroundWindow");
  if (allow) allow(processId);
}

}  // namespace

// The command line is as long as it needs to be, up to what CreateProcessW
// takes; beyond that the call fails with ERROR_FILENAME_EXCED_RANGE (what
// CreateProcessW itself reports for such a line) and nothing is started.
// The engine starts suspended so that its first thread runs only once the
// progress window is gone and foreground rights are passed on.
DWORD RunEngine(const WString &arguments, const WString &programPath, DWORD *status, HANDLE heldFile,
                ProgressWindow *window) {
  *status = 0;
  WString commandLine = L"\"" + programPath + L"\" " + arguments;
  if (commandLine.size() + 1 > kMaxCommandLine) {
    if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
    return ERROR_FILENAME_EXCED_RANGE;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessW(programPath.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                nullptr, nullptr, &startup, &process);
  DWORD startError = started ? 0 : GetLastError();
  // Once the image is mapped the system keeps it from being overwritten;
  // the engine may then rename or replace its own file for a further run.
  if (heldFile != INVALID_HANDLE_VALUE) CloseHandle(heldFile);
  if (!started) return startError;
  AllowForeground(process.dwProcessId);
  if (window) window->Stop();

  DWORD error = 0, exitCode = 0;
  // A thread that cannot be resumed would leave the wait without an end.
  if (ResumeThread(process.hThread) == (DWORD)-1) {
    error = GetLastError();
    TerminateProcess(process.hProcess, error);
  } else if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED ||
             !GetExitCodeProcess(process.hProcess, &exitCode)) {
    error = GetLastError();
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (error) {
    SetLastError(error);
    return error;
  }
  *status = exitCode;
  return 0;
}
