#include "workspace/workspace.h"
#include "workspace/workspacesecurity.h"

#include <cwchar>

#include "res/stubids.h"

namespace {

const wchar_t kFallbackBase[] = L"C:\\TEMP";
const wchar_t kPrefix[] = L"_qu_sfx.tm~";
// The longest name the stub itself writes into the workspace: the engine
// it must be able to start.
const wchar_t kLongestOwnName[] = L"\\" SFX_ENGINE_NAME;
// Base, backslash, prefix, letter, five digits, the longest own name and the
// terminator in MAX_PATH: 229 characters.
const size_t kMaxBaseLength = MAX_PATH - 1 - 1 - (sizeof kPrefix / sizeof(wchar_t) - 1) - 6 -
                              (sizeof kLongestOwnName / sizeof(wchar_t) - 1);

// TEMP, or TMP only when TEMP is not set at all. A value that does not fit
// leaves the buffer empty, which the existence check then rejects.
void ReadBaseVariable(wchar_t *buffer) {
  DWORD length = GetEnvironmentVariableW(L"TEMP", buffer, MAX_PATH);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    length = GetEnvironmentVariableW(L"TMP", buffer, MAX_PATH);
  }
  if (length >= MAX_PATH) buffer[0] = L'\0';
}

}  // namespace

WString WorkspaceCandidateName(const wchar_t *base, wchar_t letter, DWORD threadId) {
  WString name = base;
  if (name.empty() || name.back() != L'\\') name += L'\\';
  wchar_t unique[8];
  // The C runtime's own formatter (swprintf with a count is mingw's C99 one,
  // 23 KB); six characters and the terminator always fit.
  _snwprintf(unique, 8, L"%c%05lu", letter, (unsigned long)(threadId % 100000));
  return name + kPrefix + unique;
}

// A base folder too long for the workspace path fails with
// ERROR_FILENAME_EXCED_RANGE rather than cutting the path short.
// The candidate is only ours when we created it: a name that exists already,
// or appears between a check and the creation (someone else's folder in a
// shared base such as C:\TEMP), counts as taken and the walk goes on.
DWORD CreateWorkspaceFolder(wchar_t *buffer) {
  wchar_t base[MAX_PATH] = {};
  buffer[0] = L'\0';
  ReadBaseVariable(base);
  if (GetFileAttributesW(base) == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_ACCESS_DENIED) {
    wcscpy(base, kFallbackBase);
  }
  size_t length = wcslen(base);
  if (length > 0 && base[length - 1] == L'\\') --length;
  if (length > kMaxBaseLength) return ERROR_FILENAME_EXCED_RANGE;
  CreateDirectoryW(base, nullptr);

  // The access list is given at creation: set afterwards, it would leave a
  // moment in which the base's inherited entries let others in.
  SECURITY_ATTRIBUTES security = {sizeof security, nullptr, FALSE};
  DWORD error = MakeOwnWorkspaceSecurity(&security.lpSecurityDescriptor);
  if (error != 0) return error;
  const DWORD threadId = GetCurrentThreadId();
  error = ERROR_ALREADY_EXISTS;
  for (wchar_t letter = L'a'; letter <= L'z'; ++letter) {
    WString candidate = WorkspaceCandidateName(base, letter, threadId);
    if (CreateDirectoryW(candidate.c_str(), &security)) {
      wcscpy(buffer, candidate.c_str());
      error = 0;
      break;
    }
    error = GetLastError();
  }
  LocalFree(security.lpSecurityDescriptor);
  return error;
}
