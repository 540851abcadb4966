/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls, each measuring its output
 * first and then converting into a buffer of that size. Win32Message also builds system error
 * texts.
 */
#include "tools/wintext.h"

std::wstring WidePath(const std::string &utf8) {
  if (utf8.empty()) return std::wstring();
  // The byte count is passed, so no terminator is counted and wide gets no trailing NUL.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], length);
  return wide;
}

std::string Utf8Text(const wchar_t *wide) {
  // -1 counts the terminator in length; it is dropped after conversion, and a length of 1 or less
  // gives empty text.
  int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string text(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], length, nullptr, nullptr);
  text.pop_back();
  return text;
}

std::string Win32Message(DWORD code) {
  wchar_t *buffer = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  std::string text = length ? Utf8Text(buffer) : std::string();
  if (buffer) LocalFree(buffer);
  // Trailing line ends, spaces and a full stop are trimmed, so the code can follow directly.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Used when the system has no text for the code.
  if (text.empty()) text = "Windows error";
  return text + " (error " + std::to_string(code) + ")";
}
