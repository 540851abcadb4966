// Stand-in for the installed product's setup-interface library. It records
// each call and answers as the environment says:
//   INSTCTL_RECORD  a file (Windows path) that gets one UTF-8 line per call:
//                   kind TAB status-on-entry TAB own-module-path TAB path CRLF
//                   with kind "wide" or "narrow" and the status as 0x%08X;
//   INSTCTL_RETURN  the return value (C notation, 0x for hex); 0 when unset;
//   INSTCTL_STATUS  the value stored in the status word; left alone when unset.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

bool ReadNumber(const char *name, DWORD *value) {
  char text[32];
  DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  if (length == 0 || length >= sizeof text) return false;
  *value = strtoul(text, nullptr, 0);
  return true;
}

std::string ToUtf8(const wchar_t *text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(size - 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  return out;
}

// The caller passes either kind of string. A path starts with a character
// below U+0100, so only as UTF-16 is its second byte zero.
bool LooksWide(const void *path) {
  const unsigned char *bytes = static_cast<const unsigned char *>(path);
  return bytes[0] != 0 && bytes[1] == 0;
}

std::string OwnPath() {
  HMODULE self = nullptr;
  wchar_t path[MAX_PATH] = {};
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnPath), &self);
  GetModuleFileNameW(self, path, MAX_PATH);
  return ToUtf8(path);
}

void Record(const void *path, DWORD statusOnEntry) {
  wchar_t file[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"INSTCTL_RECORD", file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  bool wide = LooksWide(path);
  char status[16];
  snprintf(status, sizeof status, "0x%08lX", static_cast<unsigned long>(statusOnEntry));
  std::string line = std::string(wide ? "wide" : "narrow") + "\t" + status + "\t" + OwnPath() + "\t" +
                     (wide ? ToUtf8(static_cast<const wchar_t *>(path))
                           : std::string(static_cast<const char *>(path))) +
                     "\r\n";
  HANDLE out = CreateFileW(file, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written;
  WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(out);
}

}  // namespace

extern "C" __declspec(dllexport) int WINAPI instctlCopySfx(const void *enginePath, DWORD *status) {
  Record(enginePath, *status);
  DWORD value = 0;
  if (ReadNumber("INSTCTL_STATUS", &value)) *status = value;
  DWORD result = 0;
  ReadNumber("INSTCTL_RETURN", &result);
  return static_cast<int>(result);
}
