// The access list a workspace is created with, read back as SDDL text in
// the process. Wine keeps no access list on a folder (it maps one onto Unix
// permissions), so the folder's own descriptor cannot be read back here;
// the end-to-end suite checks the mode that results.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "workspace/workspacesecurity.h"

namespace {

const wchar_t kUser[] = L"S-1-5-21-1004336348-1177238915-682003330-1001";

std::wstring Sddl(PSECURITY_DESCRIPTOR descriptor) {
  wchar_t *text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return L"(no text: " + std::to_wstring(GetLastError()) + L")";
  }
  std::wstring out = text;
  LocalFree(text);
  return out;
}

TEST(WorkspaceSecurity, DescriptorForEachKindOfRun) {
  PSID user = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(kUser, &user));
  const std::wstring u = kUser;
  struct Row { const char *what; bool elevated; std::wstring sddl; };
  const Row rows[] = {
      // Owner Administrators; SYSTEM and Administrators full control; the
      // user reads and executes (0x1200a9), never writes; protected (P);
      // every entry inherited by files (OI) and folders (CI).
      {"elevated", true, L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;" + u + L")"},
      // Owner the user; user, SYSTEM and Administrators full control.
      {"not elevated", false, L"O:" + u + L"D:P(A;OICI;FA;;;" + u + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(MakeWorkspaceSecurity(r.elevated, user, &descriptor), 0u);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(Sddl(descriptor), r.sddl);

    // The same facts through the descriptor's own accessors.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);
    EXPECT_EQ(dacl->AceCount, 3);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE *ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void **>(&ace)));
      EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
      const bool isUser = EqualSid(&ace->SidStart, user);
      // Only an elevated run's user lacks write, delete and ownership.
      EXPECT_EQ(ace->Mask, r.elevated && isUser ? DWORD(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)
                                                : DWORD(FILE_ALL_ACCESS))
          << "entry " << i;
    }
    LocalFree(descriptor);
  }
  LocalFree(user);
}

// The process's own token gives a usable descriptor naming its user.
TEST(WorkspaceSecurity, OwnToken) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(MakeOwnWorkspaceSecurity(&descriptor), 0u);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
  CloseHandle(token);
  wchar_t *userText = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &userText));
  const std::wstring sddl = Sddl(descriptor);
  EXPECT_NE(sddl.find(std::wstring(L";;;") + userText + L")"), std::wstring::npos) << sddl;
  EXPECT_EQ(sddl.find(L"WD"), std::wstring::npos) << sddl;  // nothing for Everyone
  LocalFree(userText);
  LocalFree(descriptor);
}

}  // namespace
