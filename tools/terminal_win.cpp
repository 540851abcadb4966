// The Windows console: the passphrase is read from the console itself
// (CONIN$), as the POSIX side reads /dev/tty, so redirected input cannot
// answer for the user.
#include <windows.h>

#include <io.h>

#include "tools/terminal.h"
#include "tools/wintext.h"

bool IsTerminal(FILE *stream) {
  DWORD mode;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

bool ReadHiddenLine(const std::string &prompt, std::string *line) {
  // The console is opened by name, so a redirected stdin or stdout plays no part.
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  DWORD saved = 0;
  // Fails when either handle is missing or the input is no console.
  bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && GetConsoleMode(in, &saved);
  if (ok) {
    // Line input stays on, so a read returns a whole line, and echo is off.
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    std::wstring text = WidePath(prompt);
    DWORD done = 0;
    ok = WriteConsoleW(out, text.c_str(), DWORD(text.size()), &done, nullptr) != 0;
    std::wstring typed;
    wchar_t buffer[256];
    // A line longer than 256 characters arrives over several reads, and an empty read ends the
    // loop.
    while (ok) {
      DWORD got = 0;
      if (!ReadConsoleW(in, buffer, 256, &got, nullptr) || got == 0) break;
      typed.append(buffer, got);
      if (typed.back() == L'\n') break;
    }
    SetConsoleMode(in, saved);
    // The user's Enter was not echoed, so the line end is written here.
    WriteConsoleW(out, L"\r\n", 2, &done, nullptr);
    while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) typed.pop_back();
    *line = Utf8Text(typed.c_str());
    // The wide copy of what was typed is wiped before it is freed.
    SecureZeroMemory(&typed[0], typed.size() * sizeof(wchar_t));
  }
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  return ok;
}
