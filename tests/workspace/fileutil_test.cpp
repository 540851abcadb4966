#include <gtest/gtest.h>

#include "tests/support/wintest.h"
#include "workspace/workspace.h"

using wintest::Exists;
using wintest::IsFolder;

namespace {

// Counts the pauses of the retrying calls instead of sleeping. A test may
// release a lock after a given pause to let the next attempt succeed.
int g_pauses;
DWORD g_pauseMs;
int g_releaseAfter;
HANDLE g_lock = INVALID_HANDLE_VALUE;

void ReleaseLock() {
  if (g_lock != INVALID_HANDLE_VALUE) CloseHandle(g_lock);
  g_lock = INVALID_HANDLE_VALUE;
}

void WINAPI CountingPause(DWORD ms) {
  ++g_pauses;
  g_pauseMs = ms;
  if (g_pauses == g_releaseAfter) ReleaseLock();
}

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_pauses = 0;
    g_pauseMs = 0;
    g_releaseAfter = 0;
    scratch_ = wintest::MakeScratchFolder(L"fileutil");
  }
  void TearDown() override {
    ReleaseLock();
    wintest::RemoveTree(scratch_);
  }
  std::wstring Path(const std::wstring &name) { return scratch_ + L"\\" + name; }
  // Holds the file open without any sharing, as a scanner might.
  void Lock(const std::wstring &path) {
    g_lock = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(g_lock, INVALID_HANDLE_VALUE);
  }

  std::wstring scratch_;
};

TEST_F(FileUtilTest, CopyAndDeleteRetries) {
  struct Row {
    const char *what;
    bool copy;           // CopyFileRetrying src -> target, else DeleteFileRetrying target
    bool targetExists;
    bool locked;
    int releaseAfter;    // pause after which the lock goes (0: never)
    int pauses;
    const char *target;  // the target's content afterwards (nullptr: gone)
  };
  const Row rows[] = {
      {"copy to a new file", true, false, false, 0, 0, "new"},
      {"copy over an existing file", true, true, false, 0, 0, "new"},
      {"copy onto a locked file", true, true, true, 0, 10, "old"},
      {"copy onto a file unlocked after 3 pauses", true, true, true, 3, 3, "new"},
      {"delete a file", false, true, false, 0, 0, nullptr},
      {"delete a missing file", false, false, false, 0, 10, nullptr},
      {"delete a locked file", false, true, true, 0, 10, "old"},
      {"delete a file unlocked after 9 pauses", false, true, true, 9, 9, nullptr},
  };
  const std::wstring source = Path(L"source"), target = Path(L"target");
  ASSERT_TRUE(wintest::WriteFile(source, "new"));
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    DeleteFileW(target.c_str());
    if (r.targetExists) {
      ASSERT_TRUE(wintest::WriteFile(target, "old"));
    }
    if (r.locked) Lock(target);
    g_pauses = 0;
    g_pauseMs = 0;
    g_releaseAfter = r.releaseAfter;
    if (r.copy) CopyFileRetrying(source.c_str(), target.c_str(), CountingPause);
    else DeleteFileRetrying(target.c_str(), CountingPause);
    ReleaseLock();
    EXPECT_EQ(g_pauses, r.pauses);
    EXPECT_EQ(g_pauseMs, r.pauses ? DWORD(kRetryPauseMs) : 0u);
    if (r.target) {
      EXPECT_EQ(wintest::ReadFile(target), r.target);
    } else {
      EXPECT_FALSE(Exists(target));
    }
  }
  EXPECT_EQ(wintest::ReadFile(source), "new");
}

// A workspace with files a and b, and optionally a subfolder holding c.
std::wstring MakeTree(const std::wstring &root, bool subfolder) {
  CreateDirectoryW(root.c_str(), nullptr);
  wintest::WriteFile(root + L"\\a", "1");
  wintest::WriteFile(root + L"\\b.txt", "2");
  if (subfolder) {
    CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
    wintest::WriteFile(root + L"\\sub\\c", "3");
  }
  return root;
}

TEST_F(FileUtilTest, RemoveFolderTree) {
  struct Row {
    const char *what;
    bool subfolder, recurse, lockFile;
    DWORD result;
    int pauses;
    bool folderLeft;
  };
  const Row rows[] = {
      {"files only", false, false, false, 0, 0, false},
      {"subfolder, no recursion", true, false, false, ERROR_DIR_NOT_EMPTY, 10, true},
      {"subfolder, recursion", true, true, false, 0, 0, false},
      {"a locked file", false, false, true, ERROR_DIR_NOT_EMPTY, 10, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::wstring ws = MakeTree(Path(L"ws"), r.subfolder);
    if (r.lockFile) Lock(ws + L"\\a");
    g_pauses = 0;
    EXPECT_EQ(RemoveFolderTree(ws.c_str(), L"*.*", r.recurse, CountingPause), r.result);
    ReleaseLock();
    EXPECT_EQ(g_pauses, r.pauses);
    EXPECT_EQ(IsFolder(ws), r.folderLeft);
    EXPECT_FALSE(Exists(ws + L"\\b.txt"));
    EXPECT_EQ(Exists(ws + L"\\a"), r.lockFile);
    EXPECT_EQ(Exists(ws + L"\\sub\\c"), r.subfolder && !r.recurse);
    wintest::RemoveTree(ws);
  }
}

TEST_F(FileUtilTest, RemoveFolderTreeOddTargets) {
  const std::wstring ws = MakeTree(Path(L"ws"), false);
  // Only the pattern's matches go: "*.txt" leaves "a", so the folder stays.
  EXPECT_EQ(RemoveFolderTree(ws.c_str(), L"*.txt", false, CountingPause), DWORD(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(Exists(ws + L"\\a"));
  EXPECT_FALSE(Exists(ws + L"\\b.txt"));
  // A missing target removes nothing and is no error.
  EXPECT_EQ(RemoveFolderTree(Path(L"missing").c_str(), L"*.*", false, CountingPause), 0u);
  // A file as target is not a folder to remove.
  EXPECT_EQ(RemoveFolderTree((ws + L"\\a").c_str(), L"*.*", true, CountingPause), 0u);
  EXPECT_TRUE(Exists(ws + L"\\a"));
  // A wildcard target matches "." and ".." too; they must not take the
  // folder itself and the one above it.
  MakeTree(ws, true);
  EXPECT_EQ(RemoveFolderTree((ws + L"\\*").c_str(), L"*.*", false, CountingPause), 0u);
  EXPECT_FALSE(Exists(ws + L"\\sub"));
  EXPECT_TRUE(Exists(ws + L"\\a"));
  EXPECT_TRUE(Exists(ws + L"\\b.txt"));
  // An empty pattern would search the folder itself.
  EXPECT_EQ(RemoveFolderTree(ws.c_str(), L"", true, CountingPause), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(Exists(ws + L"\\a"));
  EXPECT_EQ(g_pauses, 0);
}

TEST_F(FileUtilTest, FindFirstMatch) {
  wintest::WriteFile(Path(L"part-prg7.vpx"), "x");
  wintest::WriteFile(Path(L"other.vpx"), "x");
  struct Row { const wchar_t *pattern; bool found; const wchar_t *name; };
  const Row rows[] = {
      {L"part-prg*.vpx", true, L"part-prg7.vpx"},
      {L"PART-PRG*.VPX", true, L"part-prg7.vpx"},  // the file system ignores case
      {L"prod-*.vpx", false, L"untouched"},
      {L"\\part-prg7.vpx", true, L"part-prg7.vpx"},
  };
  for (const Row &r : rows) {
    wchar_t name[MAX_PATH] = L"untouched";
    EXPECT_EQ(FindFirstMatch(scratch_.c_str(), r.pattern, name), r.found) << r.pattern;
    EXPECT_STREQ(name, r.name) << r.pattern;
  }
  wchar_t name[MAX_PATH] = L"untouched";
  EXPECT_FALSE(FindFirstMatch(Path(L"missing").c_str(), L"*.vpx", name));
}

}  // namespace
