#include <cwchar>

#include "workspace/workspace.h"

namespace {

// A briefly locked file (a scanner, the engine still closing) gets a few
// more chances; the outcome is not reported.
template <typename Operation>
void Retrying(Operation operation, RetryPause pause) {
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    if (operation()) return;
    pause(kRetryPauseMs);
  }
}

// The path up to and including its last backslash. Without one it is empty,
// so a bare name is taken relative to the current folder.
WString FolderPart(const WString &path) {
  size_t slash = path.find_last_of(L'\\');
  return slash == WString::npos ? WString() : path.substr(0, slash + 1);
}

bool IsDotEntry(const wchar_t *name) {
  return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0;
}

}  // namespace

void CopyFileRetrying(const wchar_t *existingPath, const wchar_t *newPath, RetryPause pause) {
  Retrying([&] { return CopyFileW(existingPath, newPath, FALSE) != FALSE; }, pause);
}

void DeleteFileRetrying(const wchar_t *path, RetryPause pause) {
  Retrying([&] { return DeleteFileW(path) != FALSE; }, pause);
}

// "." and ".." are skipped at both levels: a target such as "ws\.." must not
// empty the parent. An empty pattern would search the folder itself and, with
// recursion, never end, so it is refused.
DWORD RemoveFolderTree(const wchar_t *target, const wchar_t *pattern, bool recurse, RetryPause pause) {
  if (!pattern || !pattern[0]) return ERROR_INVALID_PARAMETER;
  DWORD result = 0;
  WIN32_FIND_DATAW folderData;
  HANDLE folders = FindFirstFileW(target, &folderData);
  if (folders == INVALID_HANDLE_VALUE) return 0;
  const WString targetFolder = FolderPart(target);
  do {
    if (!(folderData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(folderData.cFileName)) continue;
    const WString folder = targetFolder + folderData.cFileName;
    const WString search = JoinPath(folder, pattern);
    const WString searchFolder = FolderPart(search);
    WIN32_FIND_DATAW entry;
    HANDLE entries = FindFirstFileW(search.c_str(), &entry);
    if (entries != INVALID_HANDLE_VALUE) {
      do {
        if (IsDotEntry(entry.cFileName)) continue;
        const WString path = searchFolder + entry.cFileName;
        if (recurse && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          DWORD code = RemoveFolderTree(path.c_str(), pattern, recurse, pause);
          if (code) result = code;
        } else {
          DeleteFileRetrying(path.c_str(), pause);
        }
      } while (FindNextFileW(entries, &entry));
      FindClose(entries);
    }
    if (!RemoveDirectoryW(folder.c_str())) result = GetLastError();
  } while (FindNextFileW(folders, &folderData));
  FindClose(folders);
  return result;
}

bool FindFirstMatch(const wchar_t *folder, const wchar_t *pattern, wchar_t *name) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(JoinPath(folder, pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  if (name) wcscpy(name, found.cFileName);
  FindClose(find);
  return true;
}
