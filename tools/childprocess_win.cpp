// RunFilterCommand on Windows: the command line goes to the command
// interpreter (%ComSpec%, else cmd.exe) as "/d /s /c "COMMAND"", with pipes
// for its standard input and output and the tool's standard error. The
// interpreter runs in a job object, so that a stop ends what it started; a
// thread reads the output, so that the wait for it has a limit.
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

struct Reader {
  HANDLE pipe;
  size_t limit;  // reads stop after limit + 1 bytes
  std::string taken;
};

DWORD WINAPI ReadOutput(void *context) {
  Reader *reader = static_cast<Reader *>(context);
  char buffer[4096];
  DWORD done = 0;
  while (reader->taken.size() <= reader->limit && ReadFile(reader->pipe, buffer, sizeof buffer, &done, nullptr) &&
         done > 0)
    reader->taken.append(buffer, done);
  return 0;
}

std::string Seconds(uint32_t ms) {
  return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

std::wstring Interpreter() {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ComSpec", path, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(path) : std::wstring(L"cmd.exe");
}

}  // namespace

bool RunFilterCommand(const std::string &command, const std::string &input, const ChildLimits &limits,
                      std::string *output, std::string *error) {
  const ULONGLONG deadline = GetTickCount64() + limits.timeoutMs;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) {
    *error = "cannot make a job object: " + Win32Message(GetLastError());
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION kill = {};
  kill.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &kill, sizeof kill);
  HANDLE inRead, inWrite, outRead, outWrite, errorCopy = nullptr;
  if (!MakePipe(&inRead, &inWrite, true)) {
    *error = "cannot make a pipe: " + Win32Message(GetLastError());
    CloseHandle(job);
    return false;
  }
  if (!MakePipe(&outRead, &outWrite, false)) {
    *error = "cannot make a pipe: " + Win32Message(GetLastError());
    CloseHandle(inRead);
    CloseHandle(inWrite);
    CloseHandle(job);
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
  // Suspended until it is in the job, so nothing it starts escapes the job.
  bool started = CreateProcessW(interpreter.c_str(), &line[0], nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) != 0;
  DWORD startError = GetLastError();
  CloseHandle(inRead);
  CloseHandle(outWrite);
  if (errorCopy) CloseHandle(errorCopy);
  // Without a job (a system that refuses one) a stop ends the interpreter
  // alone and cancels the read.
  bool inJob = started && AssignProcessToJobObject(job, process.hProcess);
  if (started && ResumeThread(process.hThread) == DWORD(-1)) {
    startError = GetLastError();
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    started = false;
  }
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(job);
    *error = "cannot start the command interpreter: " + Win32Message(startError);
    return false;
  }
  // The input is a digest: it fits in the pipe, so writing it all before
  // reading cannot deadlock. A command that does not read it is no error.
  DWORD done = 0;
  WriteFile(inWrite, input.data(), DWORD(input.size()), &done, nullptr);
  CloseHandle(inWrite);
  Reader reader = {outRead, limits.maxOutput, std::string()};
  HANDLE thread = CreateThread(nullptr, 0, ReadOutput, &reader, 0, nullptr);
  std::string stopped;
  if (!thread) {
    stopped = "could not be read (" + Win32Message(GetLastError()) + ")";
  } else {
    ULONGLONG now = GetTickCount64();
    DWORD left = now < deadline ? DWORD(deadline - now) : 0;
    if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) stopped = "gave no signature within " + Seconds(limits.timeoutMs);
    else if (reader.taken.size() > limits.maxOutput)
      stopped = "printed more than " + std::to_string(limits.maxOutput) + " bytes";
  }
  if (stopped.empty()) {
    ULONGLONG now = GetTickCount64();
    DWORD left = now < deadline ? DWORD(deadline - now) : 0;
    if (WaitForSingleObject(process.hProcess, left) != WAIT_OBJECT_0)
      stopped = "did not exit within " + Seconds(limits.timeoutMs);
  }
  if (!stopped.empty()) {
    // Ends the interpreter and all it started; their end closes the pipe,
    // which ends the reading thread.
    if (inJob) TerminateJobObject(job, 1);
    else TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    if (thread && !inJob) CancelSynchronousIo(thread);
  }
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(outRead);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(job);
  if (!stopped.empty()) {
    output->clear();
    *error = "the command " + stopped + ": stopped";
    return false;
  }
  *output = reader.taken;
  if (code == 0) return true;
  *error = code == 9009 ? "the command was not found (exit status 9009)"
                        : "the command failed (exit status " + std::to_string(code) + ")";
  return false;
}
