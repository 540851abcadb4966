// RunFilterCommand on Windows: the command line goes to the command
// interpreter (%ComSpec%, else cmd.exe) as "/d /s /c "COMMAND"", with pipes
// for its standard input and output and the tool's standard error.
#include <windows.h>

#include "tools/childprocess.h"
#include "tools/wintext.h"

namespace {

// A pipe whose child end (read end for the child's input, write end for its
// output) is inheritable and whose tool end is not.
bool MakePipe(HANDLE *read, HANDLE *write, bool childReads) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(read, write, &inherit, 0)) return false;
  SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

std::wstring Interpreter() {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(path) : std::wstring(L"cmd.exe");
}

}  // namespace

bool RunFilterCommand(const std::string &command, const std::string &input, std::string *output, std::string *error) {
  HANDLE inRead, inWrite, outRead, outWrite, errorCopy = nullptr;
  if (!MakePipe(&inRead, &inWrite, true)) {
    *error = "cannot make a pipe: " + Win32Message(GetLastError());
    return false;
  }
  if (!MakePipe(&outRead, &outWrite, false)) {
    *error = "cannot make a pipe: " + Win32Message(GetLastError());
    CloseHandle(inRead);
    CloseHandle(inWrite);
    return false;
  }
  HANDLE ownError = GetStdHandle(STD_ERROR_HANDLE);
  if (ownError && ownError != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), ownError, GetCurrentProcess(), &errorCopy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errorCopy;
  std::wstring interpreter = Interpreter();
  std::wstring line = L"\"" + interpreter + L"\" /d /s /c \"" + WidePath(command) + L"\"";
  PROCESS_INFORMATION process = {};
  bool started = CreateProcessW(interpreter.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                nullptr, &startup, &process) != 0;
  DWORD startError = GetLastError();
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (errorCopy) CloseHandle(errorCopy);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    *error = "cannot start the command interpreter: " + Win32Message(startError);
    return false;
  }
  // The input is a digest: it fits in the pipe, so writing it all before
  // reading cannot deadlock. A command that does not read it is no error.
  DWORD done = 0;
  WriteFile(inWrite, input.data(), DWORD(input.size()), &done, nullptr);
  CloseHandle(inWrite);
  output->clear();
  char buffer[4096];
  while (ReadFile(outRead, buffer, sizeof buffer, &done, nullptr) && done > 0) output->append(buffer, done);
  CloseHandle(outRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (code == 0) return true;
  *error = code == 9009 ? "the command was not found (exit status 9009)"
                        : "the command failed (exit status " + std::to_string(code) + ")";
  return false;
}
