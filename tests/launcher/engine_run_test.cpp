// RunEngine against the stand-in engine (tests/support/fakeengine.exe), which
// records the command line it was given and exits with a chosen code.
#include <gtest/gtest.h>

#include "launcher/engine.h"
#include "tests/support/wintest.h"

using wintest::ScopedEnv;

namespace {

// The first call measures the converted length and the second fills a buffer of exactly that size;
// empty input gives an empty string.
std::wstring FromUtf8(const std::string &bytes) {
  int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
  std::wstring text(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), (int)bytes.size(), &text[0], size);
  return text;
}

// The values of the record's lines that start with key and a tab.
std::vector<std::wstring> RecordValues(const std::wstring &record, const std::wstring &key) {
  // Lines are split on '\n' only, so a '\r' before it stays at the end of the value; a key that
  // matches only part of a line's key does not count, because the tab is part of the tag.
  std::vector<std::wstring> values;
  const std::wstring tag = key + L"\t";
  size_t at = 0;
  while (at < record.size()) {
    size_t end = record.find(L'\n', at);
    if (end == std::wstring::npos) end = record.size();
    if (record.compare(at, tag.size(), tag) == 0) values.push_back(record.substr(at + tag.size(), end - at - tag.size()));
    at = end + 1;
  }
  return values;
}

class RunEngineTest : public ::testing::Test {
 protected:
  // The fake engine is copied twice, as engine.exe and as quarn.setup, so that RunEngine is also
  // tried with a program file that lacks the .exe extension.
  void SetUp() override {
    scratch_ = wintest::MakeScratchFolder(L"runengine");
    record_ = scratch_ + L"\\record.txt";
    const std::wstring fake = wintest::SupportProgram(L"fakeengine.exe");
    ASSERT_TRUE(CopyFileW(fake.c_str(), (scratch_ + L"\\engine.exe").c_str(), FALSE)) << "missing " << fake;
    ASSERT_TRUE(CopyFileW(fake.c_str(), (scratch_ + L"\\quarn.setup").c_str(), FALSE));
  }
  void TearDown() override { wintest::RemoveTree(scratch_); }

  // Expects exactly one line for the key; otherwise it returns "<n records>", which can never
  // equal a real value, so a missing or repeated record fails the comparison in plain sight.
  std::wstring Recorded(const wchar_t *key) {
    std::vector<std::wstring> values = RecordValues(FromUtf8(wintest::ReadFile(record_)), key);
    return values.size() == 1 ? values[0] : L"<" + std::to_wstring(values.size()) + L" records>";
  }

  std::wstring scratch_, record_;
};

// The exit code set through the environment must come back unchanged in status, all 32 bits of it,
// for example 0x20000010 and 0xFFFFFFFF.
TEST_F(RunEngineTest, RunsAndReturnsTheFullExitCode) {
  const std::wstring longArgs = L"/long " + std::wstring(1000, L'x');
  struct Row {
    const char *what;
    const wchar_t *program;
    std::wstring arguments;
    const wchar_t *exitCode;
    DWORD status;
  };
  const Row rows[] = {
      {"arguments and the restart code", L"engine.exe", L"/sfx \"a b\" /silent", L"0x20000010", 0x20000010u},
      {"empty arguments keep the blank", L"engine.exe", L"", L"0", 0},
      {"an engine file without .exe", L"quarn.setup", L"/x", L"0xFFFFFFFF", 0xFFFFFFFFu},
      {"a command line far beyond 260 characters", L"quarn.setup", longArgs, L"1603", 1603},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    DeleteFileW(record_.c_str());
    ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str()), setExit(L"FAKE_ENGINE_EXIT", r.exitCode);
    const std::wstring program = scratch_ + L"\\" + r.program;
    // Preset to 12345 so a status left unwritten shows up.
    DWORD status = 12345;
    EXPECT_EQ(RunEngine(r.arguments, program, &status), 0u);
    EXPECT_EQ(status, r.status);
    // The child sees the quoted program path, one blank, then the arguments; with empty arguments
    // the line ends in that blank.
    EXPECT_EQ(Recorded(L"cmdline"), L"\"" + program + L"\" " + r.arguments);
    EXPECT_EQ(Recorded(L"module"), program);
  }
}

// Each failure returns its Win32 error and sets status to 0. The absent record file shows that no
// process ran.
TEST_F(RunEngineTest, FailuresStartNothing) {
  ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str());
  const std::wstring engine = scratch_ + L"\\engine.exe";
  // The quoted path, the blank, the arguments and the terminator.
  const size_t fixed = engine.size() + 3 + 1;
  struct Row {
    const char *what;
    std::wstring program, arguments;
    DWORD result;
  };
  const Row rows[] = {
      {"missing program", scratch_ + L"\\missing.exe", L"/x", ERROR_FILE_NOT_FOUND},
      {"missing folder", scratch_ + L"\\no\\quarn.setup", L"", ERROR_PATH_NOT_FOUND},
      {"command line one beyond the limit", engine, std::wstring(32767 - fixed + 1, L'y'),
       ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    DWORD status = 12345;
    EXPECT_EQ(RunEngine(r.arguments, r.program, &status), r.result);
    EXPECT_EQ(status, 0u);
    EXPECT_FALSE(wintest::Exists(record_));
  }
}

// The exact limit: the quoted path, blank and arguments fill 32767 characters including the
// terminator, and the engine must still start.
TEST_F(RunEngineTest, LongestCommandLineStarts) {
  ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str()), setExit(L"FAKE_ENGINE_EXIT", L"7");
  const std::wstring engine = scratch_ + L"\\engine.exe";
  const std::wstring arguments(32767 - (engine.size() + 3 + 1), L'y');
  DWORD status = 0;
  ASSERT_EQ(RunEngine(arguments, engine, &status), 0u);
  EXPECT_EQ(status, 7u);
  // 32767 minus the terminator gives the 32766 characters the engine records.
  EXPECT_EQ(Recorded(L"cmdline").size(), 32766u);
}

}  // namespace
