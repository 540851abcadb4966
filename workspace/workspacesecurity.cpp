#include "workspace/workspacesecurity.h"

#include <sddl.h>
#include <cwchar>

namespace {

// Read and execute without write: FILE_GENERIC_READ | FILE_GENERIC_EXECUTE.
// Entries are inherited by files and folders (OICI); "P" keeps out whatever
// the base folder would pass on.
const wchar_t kElevated[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;%ls)";
const wchar_t kNotElevated[] = L"O:%lsD:P(A;OICI;FA;;;%ls)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

}  // namespace

DWORD MakeWorkspaceSecurity(bool elevated, PSID user, PSECURITY_DESCRIPTOR *descriptor) {
  *descriptor = nullptr;
  wchar_t *userText = nullptr;
  if (!ConvertSidToStringSidW(user, &userText)) return GetLastError();
  wchar_t sddl[512];
  int length = elevated ? _snwprintf(sddl, 512, kElevated, userText)
                        : _snwprintf(sddl, 512, kNotElevated, userText, userText);
  LocalFree(userText);
  if (length < 0 || length >= 512) return ERROR_INVALID_PARAMETER;
  sddl[length] = L'\0';
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor, nullptr)) {
    *descriptor = nullptr;
    return GetLastError();
  }
  return 0;
}

// A token that cannot tell its elevation (before Windows Vista) gets the
// descriptor that leaves the user full control: safe against other users,
// and no weaker than what the user's own programs hold.
DWORD MakeOwnWorkspaceSecurity(PSECURITY_DESCRIPTOR *descriptor) {
  *descriptor = nullptr;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return GetLastError();
  union {
    TOKEN_USER user;
    BYTE room[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } user;
  DWORD size = 0;
  DWORD error = 0;
  if (!GetTokenInformation(token, TokenUser, &user, sizeof user, &size)) error = GetLastError();
  TOKEN_ELEVATION elevation = {};
  if (!error && !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
    elevation.TokenIsElevated = 0;
  }
  CloseHandle(token);
  if (error) return error;
  return MakeWorkspaceSecurity(elevation.TokenIsElevated != 0, user.user.User.Sid, descriptor);
}
