// Helpers for the Windows tests: a scratch folder per test, environment
// variables set for one test, whole-file reads and writes, and the support
// programs' paths.
#pragma once
#include <windows.h>

#include <string>

namespace wintest {

inline bool Exists(const std::wstring &path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool IsFolder(const std::wstring &path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool WriteFile(const std::wstring &path, const std::string &bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  BOOL ok = ::WriteFile(file, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
  CloseHandle(file);
  return ok && done == bytes.size();
}

inline std::string ReadFile(const std::wstring &path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string all;
  char buf[4096];
  DWORD done = 0;
  while (::ReadFile(file, buf, sizeof buf, &done, nullptr) && done) all.append(buf, done);
  CloseHandle(file);
  return all;
}

// Removes a tree with plain calls, read-only files included; for cleanup only.
inline void RemoveTree(const std::wstring &path) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") RemoveTree(path + L"\\" + name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

// A fresh, empty folder under TEMP named after the tag and this process.
inline std::wstring MakeScratchFolder(const std::wstring &tag) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring path = std::wstring(temp) + L"sfxtest_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
  RemoveTree(path);
  CreateDirectoryW(path.c_str(), nullptr);
  return path;
}

// Sets (or, with nullptr, unsets) a variable of this process until the end
// of the scope, then puts the old state back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t *name, const wchar_t *value) : name_(name) {
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    had_ = size != 0;
    if (had_) {
      old_.assign(size, L'\0');
      old_.resize(GetEnvironmentVariableW(name, &old_[0], size));
    }
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::wstring name_, old_;
  bool had_;
};

#ifdef SFX_BUILD_DIR
// A support program of the Windows tree, through Wine's Z: drive.
inline std::wstring SupportProgram(const wchar_t *name) {
  std::wstring path = L"Z:";
  for (const char *p = SFX_BUILD_DIR; *p; ++p) path += (*p == '/') ? L'\\' : (wchar_t)(unsigned char)*p;
  return path + L"\\tests\\support\\" + name;
}
#endif

}  // namespace wintest
