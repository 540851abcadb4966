/*
 * Tests for how the workspace folder is named and created. WorkspaceCandidateName builds the path
 * for one letter and thread id. The tests expect CreateWorkspaceFolder to pick a base from TEMP or
 * TMP, try the letters a to z until a name is free, and clear the buffer when it fails. Each
 * fixture test works in its own scratch folder and sets TEMP and TMP through ScopedEnv for one row
 * at a time. It then compares the folder that was made against Candidate for the same thread.
 */
#include <gtest/gtest.h>

#include "tests/support/wintest.h"
#include "workspace/workspace.h"

using wintest::Exists;
using wintest::IsFolder;
using wintest::ScopedEnv;

namespace {

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_ = wintest::MakeScratchFolder(L"workspace"); }
  void TearDown() override { wintest::RemoveTree(scratch_); }

  // Creates the folder if it is not there yet; if it already exists, the failure is ignored and
  // the path is returned all the same.
  std::wstring Sub(const std::wstring &name) {
    std::wstring path = scratch_ + L"\\" + name;
    CreateDirectoryW(path.c_str(), nullptr);
    return path;
  }
  // The candidate for this thread under base.
  static std::wstring Candidate(const std::wstring &base, wchar_t letter) {
    // Uses the id of the calling thread, which is also the thread that calls CreateWorkspaceFolder
    // in these tests, so the expected name and the one made can match.
    return WorkspaceCandidateName(base.c_str(), letter, GetCurrentThreadId()).c_str();
  }

  std::wstring scratch_;
};

TEST(WorkspaceCandidateName, DigitsAndSeparator) {
  struct Row { const wchar_t *base; wchar_t letter; DWORD threadId; const wchar_t *expected; };
  // Only the last five decimal digits of the thread id are used, padded with zeros: 1234567 gives
  // 34567 and 4711 gives 04711.
  const Row rows[] = {
      {L"C:\\Temp", L'a', 4711, L"C:\\Temp\\_qu_sfx.tm~a04711"},
      {L"C:\\Temp", L'b', 4711, L"C:\\Temp\\_qu_sfx.tm~b04711"},
      {L"C:\\Temp\\", L'a', 4711, L"C:\\Temp\\_qu_sfx.tm~a04711"},  // no second backslash
      {L"C:\\Temp", L'z', 1234567, L"C:\\Temp\\_qu_sfx.tm~z34567"},  // five least significant digits
      {L"C:\\Temp", L'a', 0, L"C:\\Temp\\_qu_sfx.tm~a00000"},
      {L"C:\\Temp", L'a', 99999, L"C:\\Temp\\_qu_sfx.tm~a99999"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(WorkspaceCandidateName(r.base, r.letter, r.threadId), r.expected) << r.base << " " << r.threadId;
  }
}

TEST_F(WorkspaceTest, BaseFolderChoice) {
  const std::wstring temp = Sub(L"temp"), tmp = Sub(L"tmp"), missing = scratch_ + L"\\missing";
  // 300 characters is longer than a MAX_PATH buffer of 260 can hold.
  const std::wstring tooLong(300, L'x');
  const std::wstring withSlash = temp + L"\\";
  struct Row { const char *what; const wchar_t *temp; const wchar_t *tmp; std::wstring base; };
  const Row rows[] = {
      {"TEMP wins over TMP", temp.c_str(), tmp.c_str(), temp},
      {"TEMP with trailing backslash", withSlash.c_str(), nullptr, temp},
      {"TEMP unset, TMP used", nullptr, tmp.c_str(), tmp},
      {"TEMP missing: fallback, not TMP", missing.c_str(), tmp.c_str(), L"C:\\TEMP"},
      {"TEMP too long for the buffer: fallback", tooLong.c_str(), tmp.c_str(), L"C:\\TEMP"},
      {"TEMP set but empty: fallback, not TMP", L"", tmp.c_str(), L"C:\\TEMP"},
      {"neither set: fallback", nullptr, nullptr, L"C:\\TEMP"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    // A nullptr value unsets the variable for this row; both variables go back to their old values
    // at the end of the iteration.
    ScopedEnv setTemp(L"TEMP", r.temp), setTmp(L"TMP", r.tmp);
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(CreateWorkspaceFolder(buffer), 0u);
    std::wstring made = buffer;
    ASSERT_GE(made.size(), 6u);
    // A workspace left by an earlier run may have taken a letter in C:\TEMP.
    const wchar_t letter = made[made.size() - 6];
    EXPECT_TRUE(letter >= L'a' && letter <= L'z');
    EXPECT_EQ(made, Candidate(r.base, letter));
    EXPECT_TRUE(IsFolder(made));
    // Removing the folder frees the letter again, so the next row does not inherit a taken name.
    RemoveDirectoryW(buffer);
  }
}

TEST_F(WorkspaceTest, LetterWalkSkipsTakenNames) {
  const std::wstring base = Sub(L"base");
  ScopedEnv setTemp(L"TEMP", base.c_str());
  // A folder and a plain file with a candidate's name both count as taken, so the walk passes a
  // and b and lands on c.
  CreateDirectoryW(Candidate(base, L'a').c_str(), nullptr);           // an old workspace
  ASSERT_TRUE(wintest::WriteFile(Candidate(base, L'b'), "a file"));   // a file of that name
  wchar_t buffer[MAX_PATH];
  ASSERT_EQ(CreateWorkspaceFolder(buffer), 0u);
  EXPECT_EQ(std::wstring(buffer), Candidate(base, L'c'));
  EXPECT_TRUE(IsFolder(buffer));
  EXPECT_FALSE(IsFolder(Candidate(base, L'b')));  // the file is left alone
}

TEST_F(WorkspaceTest, FailuresLeaveAnEmptyPath) {
  const std::wstring full = Sub(L"full");
  for (wchar_t letter = L'a'; letter <= L'z'; ++letter) CreateDirectoryW(Candidate(full, letter).c_str(), nullptr);
  const std::wstring file = scratch_ + L"\\file";
  ASSERT_TRUE(wintest::WriteFile(file, "x"));
  // 229 characters is the longest base whose workspace path and its engine,
  // "\\quarn.setup", fit MAX_PATH.
  std::wstring longest = scratch_;
  // Adds components of at most 100 'd's, which keeps every single name short, until the length is
  // exactly 229. Each step adds a backslash plus min(100, 229 - size - 1) characters, so the last
  // step ends on 229.
  while (longest.size() + 1 < 229) {
    longest += L"\\" + std::wstring(std::min<size_t>(100, 229 - longest.size() - 1), L'd');
    CreateDirectoryW(longest.c_str(), nullptr);
  }
  ASSERT_EQ(longest.size(), 229u);
  const std::wstring tooLong = longest + L"e";
  CreateDirectoryW(tooLong.c_str(), nullptr);
  ASSERT_TRUE(IsFolder(tooLong));
  // Its workspace would fit MAX_PATH, the engine's path in it would not.
  const std::wstring longer = tooLong + std::wstring(11, L'f');
  CreateDirectoryW(longer.c_str(), nullptr);
  ASSERT_TRUE(IsFolder(longer));

  struct Row { const char *what; std::wstring base; DWORD expected; };
  const Row rows[] = {
      {"all 26 letters taken", full, ERROR_ALREADY_EXISTS},
      {"base is a file", file, ERROR_PATH_NOT_FOUND},
      {"base of 230 characters", tooLong, ERROR_FILENAME_EXCED_RANGE},
      {"base of 230 characters and a backslash", tooLong + L"\\", ERROR_FILENAME_EXCED_RANGE},
      {"base of 241 characters", longer, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    ScopedEnv setTemp(L"TEMP", r.base.c_str());
    // The eight spare slots are filled with '#' so that any write past MAX_PATH shows up.
    wchar_t buffer[MAX_PATH + 8];
    wmemset(buffer, L'#', MAX_PATH + 8);
    EXPECT_EQ(CreateWorkspaceFolder(buffer), r.expected);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(buffer[MAX_PATH], L'#');  // nothing written past the buffer
  }
  // A failed attempt on a base that is too long must not leave a folder behind.
  EXPECT_FALSE(Exists(Candidate(tooLong, L'a')));

  ScopedEnv setTemp(L"TEMP", (longest + L"\\").c_str());
  wchar_t buffer[MAX_PATH];
  ASSERT_EQ(CreateWorkspaceFolder(buffer), 0u);
  // 229 characters of base + 18 for "\_qu_sfx.tm~" with a letter and five digits = 247 = MAX_PATH
  // - 1 - 12. Adding the 12-character engine name gives 259 characters plus the terminator. The
  // trailing backslash on the base is not doubled.
  EXPECT_EQ(wcslen(buffer), size_t(MAX_PATH - 1 - 12));
  EXPECT_TRUE(IsFolder(buffer));
  // The engine's path fits, and a file can be made there.
  EXPECT_TRUE(wintest::WriteFile(std::wstring(buffer) + L"\\quarn.setup", "engine"));
}

}  // namespace
