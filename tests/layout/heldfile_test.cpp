// OpenArchive takes its own handle on the installer before the signature
// check and holds it until DestroyArchive, so that the file checked is the
// file read: nothing can swap it in between.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "archive/filesource.h"
#include "archive/sfxarchive.h"
#include "tests/layout/installers.h"

namespace {

TEST(OpenArchiveHoldsItsFile, UntilDestroyed) {
  WString path = WriteTestInstaller("held.exe", Written(SamplePlan()));
  CSfxArchive archive;
  InitArchive(archive);
  EXPECT_EQ(OpenArchive(path.c_str(), archive, TrustedKeyTable()), kOpened);
  EXPECT_TRUE(archive.file.IsOpen());
#ifdef _WIN32
  // Held, the file can be neither replaced nor renamed; once destroyed, it can.
  WString other = WriteTestInstaller("held-other.exe", Bytes{1, 2, 3});
  WString moved = path + L".moved";
  EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(MoveFileW(path.c_str(), moved.c_str()));
  DestroyArchive(archive);
  EXPECT_TRUE(MoveFileW(path.c_str(), moved.c_str()));
  DeleteFileW(moved.c_str());
  DeleteFileW(other.c_str());
#else
  DestroyArchive(archive);
#endif
  EXPECT_FALSE(archive.file.IsOpen());
}

}  // namespace
