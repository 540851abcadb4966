// runner.exe: starts one command line, waits for it and reports what it saw,
// because Wine hands only the low 8 bits of an exit code to Linux.
//
//   runner.exe [--env NAME=VALUE]... [--unset NAME]... [--cwd DIR]
//              [--no-dismiss] [--timeout-ms N] [--watch-class NAME]
//              [--lock PATH] (-- COMMAND LINE | --cmdline TEXT)
//   runner.exe --short-path PATH
//
// After "--" the rest of the runner's own command line, exactly as written,
// is the child's command line. "--cmdline TEXT" takes one argument as the
// whole command line instead (for lines that Wine's quoting of argv cannot
// express). --env and --unset change the environment the child inherits.
// --timeout-ms ends the child (and everything it started) after N ms.
// --lock opens PATH for reading with no sharing once the child exists but
// before its first thread runs, and holds it until the child has ended.
// --short-path prints the short (8.3) form of an existing PATH as
// "short\t<path>" (what the system, not the test, makes of it) and ends.
// --stdout FILE and --stderr FILE give a console child those files as its
// standard output and error (the other one, and its input, are then NUL),
// so its output does not mix with the records below.
//
// Output on stdout, UTF-8, one record per line, fields separated by a tab:
//   box\t<caption>\t<text>  every message box (#32770 dialog) shown by the
//                           child or a process it started; CR, LF and TAB in
//                           texts appear as \r, \n and \t. The box is then
//                           closed with OK (or its first button) unless
//                           --no-dismiss is given.
//   window\t<class>        a top-level window of the --watch-class class that
//                           the child (or its children) showed; once each
//   lock\t<code>            the --lock open: 0, or the Win32 error it failed with
//   timeout\t<ms>           the child outlived --timeout-ms and was ended
//                           (its exit code is then ERROR_TIMEOUT, 0x000005B4)
//   exit\t0x%08X            the child's full 32-bit exit code
//   peak_ws\t<bytes>        the child's peak working set (0 when unknown)
//   error\t<code>           the runner's own failure (a Win32 code)
// A console child may add lines of its own; readers skip unknown lines.
// Exit code: 0 when the child ran to its end, 2 when it was ended on the
// time-out, 1 on the runner's own failure.
#include <windows.h>
#include <psapi.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Token {
  std::wstring value;
  size_t end;  // index in the raw command line just past the token
};

// Splits a command line the way the C runtime does (quotes, backslashes
// before quotes), remembering where each token ends in the raw text.
std::vector<Token> SplitCommandLine(const wchar_t *raw) {
  std::vector<Token> tokens;
  size_t i = 0;
  const size_t n = wcslen(raw);
  bool first = true;
  while (true) {
    while (i < n && (raw[i] == L' ' || raw[i] == L'\t')) ++i;
    if (i >= n) break;
    Token t;
    bool quoted = false;
    while (i < n && (quoted || (raw[i] != L' ' && raw[i] != L'\t'))) {
      if (raw[i] == L'\\' && !first) {
        size_t slashes = 0;
        while (i < n && raw[i] == L'\\') ++slashes, ++i;
        if (i < n && raw[i] == L'"') {
          t.value.append(slashes / 2, L'\\');
          if (slashes % 2) {
            t.value += L'"';
            ++i;
          }
        } else {
          t.value.append(slashes, L'\\');
        }
      } else if (raw[i] == L'"') {
        if (quoted && i + 1 < n && raw[i + 1] == L'"' && !first) {
          t.value += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        t.value += raw[i++];
      }
    }
    t.end = i;
    tokens.push_back(t);
    first = false;
  }
  return tokens;
}

void Print(const std::wstring &line) {
  std::wstring text = line + L"\n";
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

std::wstring Escape(const std::wstring &text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\n') out += L"\\n";
    else if (c == L'\r') out += L"\\r";
    else if (c == L'\t') out += L"\\t";
    else out += c;
  }
  return out;
}

std::wstring Number(const wchar_t *format, unsigned long value) {
  wchar_t buf[32];
  swprintf(buf, 32, format, value);
  return buf;
}

int Fail(DWORD code) {
  Print(L"error\t" + Number(L"%lu", code));
  return 1;
}

std::wstring WindowText(HWND hwnd) {
  wchar_t buf[4096] = {};
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, (LPARAM)buf, SMTO_ABORTIFHUNG, 1000, &copied);
  return buf;
}

struct Watch {
  DWORD childPid;
  HANDLE job;  // null when the child could not be put in a job
  bool dismiss;
  std::vector<HWND> seen;
  std::wstring watchClass;
  std::vector<HWND> watched;
  int blankLooks;
};

// Looks at a box that is still blank before it is reported blank.
const int kBlankLooks = 200;

bool BelongsToChild(const Watch &w, DWORD pid) {
  if (pid == w.childPid) return true;
  if (!w.job) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return false;
  BOOL inJob = FALSE;
  IsProcessInJob(process, w.job, &inJob);
  CloseHandle(process);
  return inJob != FALSE;
}

BOOL CALLBACK FirstButton(HWND child, LPARAM out) {
  wchar_t cls[16] = {};
  GetClassNameW(child, cls, 16);
  if (_wcsicmp(cls, L"Button") != 0) return TRUE;
  *(HWND *)out = child;
  return FALSE;
}

BOOL CALLBACK FirstStatic(HWND child, LPARAM out) {
  wchar_t cls[16] = {};
  GetClassNameW(child, cls, 16);
  if (_wcsicmp(cls, L"Static") != 0 || WindowText(child).empty()) return TRUE;
  *(HWND *)out = child;
  return FALSE;
}

void Dismiss(HWND box) {
  HWND button = GetDlgItem(box, IDOK);
  if (!button) EnumChildWindows(box, FirstButton, (LPARAM)&button);
  int id = button ? GetDlgCtrlID(button) : IDOK;
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button);
}

void ReportWatched(Watch &w, HWND hwnd, const wchar_t *cls) {
  if (w.watchClass.empty() || w.watchClass != cls || !IsWindowVisible(hwnd)) return;
  for (HWND h : w.watched) {
    if (h == hwnd) return;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (!BelongsToChild(w, pid)) return;
  w.watched.push_back(hwnd);
  Print(L"window\t" + w.watchClass);
}

BOOL CALLBACK ReportBox(HWND hwnd, LPARAM param) {
  Watch &w = *(Watch *)param;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  ReportWatched(w, hwnd, cls);
  if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  for (HWND h : w.seen) {
    if (h == hwnd) return TRUE;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (!BelongsToChild(w, pid)) return TRUE;
  HWND text = GetDlgItem(hwnd, 0xFFFF);
  if (!text) EnumChildWindows(hwnd, FirstStatic, (LPARAM)&text);
  // A box can be visible before its caption and text are set: read it on a
  // later look, unless it stays blank (then it is reported as it is).
  if ((WindowText(hwnd).empty() || !text || WindowText(text).empty()) && ++w.blankLooks < kBlankLooks) return TRUE;
  w.blankLooks = 0;
  w.seen.push_back(hwnd);
  Print(L"box\t" + Escape(WindowText(hwnd)) + L"\t" + Escape(text ? WindowText(text) : L""));
  if (w.dismiss) Dismiss(hwnd);
  return TRUE;
}

void ScanBoxes(Watch &w) {
  std::vector<HWND> alive;
  for (HWND h : w.seen) {
    if (IsWindow(h)) alive.push_back(h);
  }
  w.seen.swap(alive);
  EnumWindows(ReportBox, (LPARAM)&w);
}

// Wine can only tell the working set of a process that still runs, so the
// peak is sampled while waiting and once more at the end.
void SamplePeak(HANDLE process, SIZE_T *peak) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(process, &counters, sizeof counters) && counters.PeakWorkingSetSize > *peak) {
    *peak = counters.PeakWorkingSetSize;
  }
}

}  // namespace

int main() {
  const wchar_t *raw = GetCommandLineW();
  std::vector<Token> tokens = SplitCommandLine(raw);
  std::wstring commandLine, folder;
  bool haveCommand = false, dismiss = true;
  std::wstring watchClass, lockPath, stdoutPath, stderrPath;
  DWORD timeoutMs = INFINITE;
  for (size_t i = 1; i < tokens.size() && !haveCommand; ++i) {
    const std::wstring &opt = tokens[i].value;
    bool hasValue = i + 1 < tokens.size();
    if (opt == L"--") {
      size_t from = tokens[i].end;
      while (raw[from] == L' ' || raw[from] == L'\t') ++from;
      commandLine = raw + from;
      haveCommand = true;
    } else if (opt == L"--cmdline" && hasValue) {
      commandLine = tokens[++i].value;
      haveCommand = true;
    } else if (opt == L"--env" && hasValue) {
      const std::wstring &pair = tokens[++i].value;
      size_t eq = pair.find(L'=', 1);
      if (eq == std::wstring::npos) return Fail(ERROR_INVALID_PARAMETER);
      SetEnvironmentVariableW(pair.substr(0, eq).c_str(), pair.substr(eq + 1).c_str());
    } else if (opt == L"--unset" && hasValue) {
      SetEnvironmentVariableW(tokens[++i].value.c_str(), nullptr);
    } else if (opt == L"--cwd" && hasValue) {
      folder = tokens[++i].value;
    } else if (opt == L"--timeout-ms" && hasValue) {
      timeoutMs = wcstoul(tokens[++i].value.c_str(), nullptr, 10);
    } else if (opt == L"--no-dismiss") {
      dismiss = false;
    } else if (opt == L"--watch-class" && hasValue) {
      watchClass = tokens[++i].value;
    } else if (opt == L"--lock" && hasValue) {
      lockPath = tokens[++i].value;
    } else if (opt == L"--short-path" && hasValue) {
      wchar_t shortPath[32768];
      DWORD length = GetShortPathNameW(tokens[++i].value.c_str(), shortPath, 32768);
      if (length == 0 || length >= 32768) return Fail(GetLastError());
      Print(L"short\t" + std::wstring(shortPath));
      return 0;
    } else if (opt == L"--stdout" && hasValue) {
      stdoutPath = tokens[++i].value;
    } else if (opt == L"--stderr" && hasValue) {
      stderrPath = tokens[++i].value;
    } else {
      return Fail(ERROR_INVALID_PARAMETER);
    }
  }
  if (!haveCommand || commandLine.empty()) return Fail(ERROR_INVALID_PARAMETER);

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  const bool redirect = !stdoutPath.empty() || !stderrPath.empty();
  if (redirect) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    auto open = [&inherit](const std::wstring &path, bool write) {
      return CreateFileW(path.empty() ? L"NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = open(L"", false);
    si.hStdOutput = open(stdoutPath, true);
    si.hStdError = open(stderrPath, true);
    if (si.hStdOutput == INVALID_HANDLE_VALUE || si.hStdError == INVALID_HANDLE_VALUE) return Fail(GetLastError());
  }
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, redirect, CREATE_SUSPENDED, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
    return Fail(GetLastError());
  }
  if (redirect) {
    CloseHandle(si.hStdInput);
    CloseHandle(si.hStdOutput);
    CloseHandle(si.hStdError);
  }
  // A job lets boxes of the child's own children be recognised, and lets a
  // time-out end them all.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (!lockPath.empty()) {
    lock = CreateFileW(lockPath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Print(L"lock\t" + Number(L"%lu", lock == INVALID_HANDLE_VALUE ? GetLastError() : 0));
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  Watch watch = {pi.dwProcessId, job, dismiss, {}, watchClass, {}, 0};
  // A watched window may live for a fraction of a second: look more often.
  const DWORD pollMs = watchClass.empty() ? 50 : 5;
  SIZE_T peak = 0;
  bool timedOut = false;
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD wait = WaitForSingleObject(pi.hProcess, pollMs);
    SamplePeak(pi.hProcess, &peak);
    if (wait == WAIT_OBJECT_0) break;
    if (wait == WAIT_FAILED) return Fail(GetLastError());
    ScanBoxes(watch);
    if (timeoutMs != INFINITE && GetTickCount() - started >= timeoutMs) {
      Print(L"timeout\t" + Number(L"%lu", timeoutMs));
      if (!job || !TerminateJobObject(job, ERROR_TIMEOUT)) TerminateProcess(pi.hProcess, ERROR_TIMEOUT);
      WaitForSingleObject(pi.hProcess, 5000);
      timedOut = true;
      break;
    }
  }
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  DWORD code = 0;
  if (!GetExitCodeProcess(pi.hProcess, &code)) return Fail(GetLastError());
  SamplePeak(pi.hProcess, &peak);
  CloseHandle(pi.hProcess);
  if (job) CloseHandle(job);
  Print(L"exit\t" + Number(L"0x%08lX", code));
  Print(L"peak_ws\t" + Number(L"%lu", peak));
  return timedOut ? 2 : 0;
}
