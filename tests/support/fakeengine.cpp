// fakeengine.exe: a stand-in for the setup engine. Tests copy it to any name
// ("quarn.setup" has no .exe ending) and steer it through the environment:
//
//   FAKE_ENGINE_RECORD=FILE   append one record to FILE (UTF-8, tab-separated):
//                               cmdline\t<GetCommandLineW()>
//                               module\t<its own module path>
//                               cwd\t<its current directory>
//                               progress_windows\t<n>  the progress windows
//                                 its parent showed when this engine started
//                               inherited_files\t<paths>  the files it holds
//                                 handles on from its start (inherited), ";"
//                                 between paths
//                               file\t<name>\t<size>   each file in its own folder,
//                                                      sorted by name
//                               end
//   FAKE_ENGINE_EXIT=CODE     exit code, 0x... hexadecimal or decimal (default 0)
//   FAKE_ENGINE_SLEEP_MS=N    wait N ms before exiting
//   FAKE_ENGINE_BOX=TEXT      show a message box (caption "fakeengine") first
//   FAKE_ENGINE_RESTORE=PATH  before exiting, copy its own file to PATH. When
//                             PATH is its own file, leave that file read-only
//                             instead, so the caller's deletion fails and a
//                             further attempt finds the file there.
//                             PATH "*" stands for its own file.
//   FAKE_ENGINE_RESTORE_RUNS=N  restore only while FAKE_ENGINE_RECORD holds
//                             at most N records (this run's included).
//   FAKE_ENGINE_SNAPSHOT=DIR  copy every file of its own folder into DIR
//                             (CopyFileW keeps the modification times)
//   FAKE_ENGINE_CRASH=1       crash last, writing through a null pointer: the
//                             process ends with exception code 0xC0000005
//   FAKE_ENGINE_SUBFOLDER=NAME  make folder NAME beside itself with a file
//                             "inside.txt" in it; a caller that removes only
//                             files then leaves its folder for a test to see
// At start the engine clears the read-only mark of its own file, so a run
// that does not restore leaves a file the caller can delete.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool Env(const wchar_t *name, std::wstring *value) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  value->assign(size, L'\0');
  DWORD got = GetEnvironmentVariableW(name, &(*value)[0], size);
  value->resize(got < size ? got : 0);
  return true;
}

unsigned long EnvNumber(const wchar_t *name, unsigned long fallback) {
  std::wstring text;
  if (!Env(name, &text) || text.empty()) return fallback;
  bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  return wcstoul(text.c_str() + (hex ? 2 : 0), nullptr, hex ? 16 : 10);
}

std::string Utf8(const std::wstring &text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], size, nullptr, nullptr);
  return bytes;
}

std::wstring FolderOf(const std::wstring &path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

DWORD ParentProcessId() {
  DWORD self = GetCurrentProcessId(), parent = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  }
  CloseHandle(snap);
  return parent;
}

struct WindowCount {
  DWORD pid;
  int count;
};

BOOL CALLBACK CountProgressWindows(HWND hwnd, LPARAM param) {
  WindowCount &c = *(WindowCount *)param;
  wchar_t cls[32] = {};
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == c.pid && GetClassNameW(hwnd, cls, 32) && wcscmp(cls, L"AniProgressClass") == 0) ++c.count;
  return TRUE;
}

// How many progress windows the stub that started us still has: the stub
// must have closed its window before our first thread runs.
int ParentProgressWindows() {
  WindowCount c = {ParentProcessId(), 0};
  if (c.pid) EnumWindows(CountProgressWindows, (LPARAM)&c);
  return c.count;
}

int g_progressWindowsAtStart = 0;
std::wstring g_inheritedFiles;

// The disk files this process holds handles on, found by trying every small
// handle value: at its start, those are the handles it inherited.
std::wstring OpenDiskFiles() {
  typedef DWORD(WINAPI * FinalPath)(HANDLE, LPWSTR, DWORD, DWORD);
  FinalPath finalPath = reinterpret_cast<FinalPath>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
  std::wstring out;
  for (ULONG_PTR value = 4; value < 0x4000; value += 4) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags;
    if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK) continue;
    wchar_t path[MAX_PATH * 2] = L"?";
    if (finalPath) finalPath(handle, path, MAX_PATH * 2, 0);
    if (!out.empty()) out += L";";
    out += path;
  }
  return out;
}

std::wstring Record(const std::wstring &module) {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  std::wstring out = L"cmdline\t" + std::wstring(GetCommandLineW()) + L"\nmodule\t" + module +
                     L"\ncwd\t" + cwd + L"\nprogress_windows\t" + std::to_wstring(g_progressWindowsAtStart) + L"\n" +
                     L"inherited_files\t" + g_inheritedFiles + L"\n";
  std::vector<std::wstring> files;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((FolderOf(module) + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      unsigned long long size = ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
      files.push_back(L"file\t" + std::wstring(found.cFileName) + L"\t" + std::to_wstring(size) + L"\n");
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  std::sort(files.begin(), files.end());
  for (const std::wstring &f : files) out += f;
  return out + L"end\n";
}

// Appends this run's record and gives the number of records now in the file.
int AppendRecord(const std::wstring &path, const std::wstring &module) {
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::string bytes = Utf8(Record(module));
  DWORD done = 0;
  WriteFile(file, bytes.data(), (DWORD)bytes.size(), &done, nullptr);
  std::string all;
  char buf[4096];
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  while (ReadFile(file, buf, sizeof buf, &done, nullptr) && done) all.append(buf, done);
  CloseHandle(file);
  int records = 0;
  for (size_t at = 0; (at = all.find("cmdline\t", at)) != std::string::npos; ++at) {
    if (at == 0 || all[at - 1] == '\n') ++records;
  }
  return records;
}

bool SameFile(const std::wstring &a, const std::wstring &b) {
  wchar_t fa[MAX_PATH], fb[MAX_PATH];
  if (!GetFullPathNameW(a.c_str(), MAX_PATH, fa, nullptr) || !GetFullPathNameW(b.c_str(), MAX_PATH, fb, nullptr)) {
    return false;
  }
  return CompareStringOrdinal(fa, -1, fb, -1, TRUE) == CSTR_EQUAL;
}

void SetReadOnly(const std::wstring &path, bool readOnly) {
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  attrs = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(path.c_str(), attrs ? attrs : FILE_ATTRIBUTE_NORMAL);
}

void Snapshot(const wchar_t *module, const std::wstring &target) {
  std::wstring folder = FolderOf(module);
  CreateDirectoryW(target.c_str(), nullptr);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CopyFileW((folder + L"\\" + found.cFileName).c_str(), (target + L"\\" + found.cFileName).c_str(), FALSE);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  g_inheritedFiles = OpenDiskFiles();
  g_progressWindowsAtStart = ParentProgressWindows();
  wchar_t module[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  SetReadOnly(module, false);

  std::wstring record, text, restore;
  int records = Env(L"FAKE_ENGINE_RECORD", &record) ? AppendRecord(record, module) : 0;
  if (Env(L"FAKE_ENGINE_BOX", &text)) MessageBoxW(nullptr, text.c_str(), L"fakeengine", MB_OK);
  std::wstring snapshot, subfolder;
  if (Env(L"FAKE_ENGINE_SNAPSHOT", &snapshot)) Snapshot(module, snapshot);
  if (Env(L"FAKE_ENGINE_SUBFOLDER", &subfolder)) {
    std::wstring path = FolderOf(module) + L"\\" + subfolder;
    CreateDirectoryW(path.c_str(), nullptr);
    HANDLE file = CreateFileW((path + L"\\inside.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  Sleep(EnvNumber(L"FAKE_ENGINE_SLEEP_MS", 0));
  if (Env(L"FAKE_ENGINE_RESTORE", &restore) &&
      (unsigned long)records <= EnvNumber(L"FAKE_ENGINE_RESTORE_RUNS", 0xFFFFFFFFul)) {
    if (restore == L"*" || SameFile(restore, module)) SetReadOnly(module, true);
    else CopyFileW(module, restore.c_str(), FALSE);
  }
  if (EnvNumber(L"FAKE_ENGINE_CRASH", 0)) {
    // No handler of ours: the system ends the process with the exception code.
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    *(volatile int *)nullptr = 0;
  }
  return (int)EnvNumber(L"FAKE_ENGINE_EXIT", 0);
}
