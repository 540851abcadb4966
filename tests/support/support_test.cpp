// The support programs themselves: what runner.exe reports, and the
// stand-in engine's restore for retried starts.
#include <gtest/gtest.h>

#include "tests/support/wintest.h"

using wintest::ScopedEnv;

namespace {

struct Outcome {
  DWORD exitCode;
  std::string out;
};

// Starts a command line with stdout captured and waits for it.
Outcome Start(std::wstring commandLine, const wchar_t *application = nullptr) {
  // The exit code starts as 0xFFFFFFFF and stays so when the pipe or the process cannot be made,
  // so such a failure never matches any exit code a row expects.
  Outcome run = {0xFFFFFFFFu, std::string()};
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return run;
  // Only the write end goes to the child; the read end stays with this process.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write;
  si.hStdError = write;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  // The command line is taken by value because CreateProcessW may write into its buffer; handle
  // inheritance is on so the child gets the pipe's write end as stdout and stderr.
  BOOL started = CreateProcessW(application, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The parent's copy of the write end is closed at once, so ReadFile ends once the child's copies
  // are closed; without this the read loop would never see end of file.
  CloseHandle(write);
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read, buf, sizeof buf, &got, nullptr) && got) run.out.append(buf, got);
    // The output is read to the end before waiting, so a child that fills the pipe is never left
    // blocked while this process waits for it to exit.
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(read);
  return run;
}

// Converts with the exact length and no terminator; an empty input gives an empty string.
std::string Utf8(const std::wstring &text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &bytes[0], size, nullptr, nullptr);
  return bytes;
}

class SupportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = wintest::MakeScratchFolder(L"support");
    record_ = scratch_ + L"\\record.txt";
    // The support programs' paths are quoted so each stays one token at the head of a command
    // line, even with spaces in it.
    runner_ = L"\"" + wintest::SupportProgram(L"runner.exe") + L"\"";
    fake_ = L"\"" + wintest::SupportProgram(L"fakeengine.exe") + L"\"";
  }
  void TearDown() override { wintest::RemoveTree(scratch_); }

  std::wstring scratch_, record_, runner_, fake_;
};

TEST_F(SupportTest, RunnerReports) {
  // By default the engine exits with 9 and writes its record to the scratch file; some rows
  // override or remove the exit variable through runner options.
  ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str()), setExit(L"FAKE_ENGINE_EXIT", L"9");
  struct Row {
    const char *what;
    std::wstring options;
    DWORD runnerExit;
    std::string out;  // the output up to peak_ws
  };
  const Row rows[] = {
      {"the full exit code", L"--env FAKE_ENGINE_EXIT=0x20000010 -- " + fake_, 0, "exit\t0x20000010\n"},
      {"a variable removed", L"--unset FAKE_ENGINE_EXIT -- " + fake_, 0, "exit\t0x00000000\n"},
      {"an unknown option", L"--env=FAKE_ENGINE_EXIT=1 -- " + fake_, 1, "error\t87\n"},
      {"a box, reported and closed", L"--env \"FAKE_ENGINE_BOX=C:\\TEMP\ttab\" -- " + fake_, 0,
       "box\tfakeengine\tC:\\TEMP\\ttab\nexit\t0x00000009\n"},
      {"time-out", L"--timeout-ms 300 --env FAKE_ENGINE_SLEEP_MS=20000 -- " + fake_, 2,
       "timeout\t300\nexit\t0x000005B4\n"},
      {"a program that does not exist", L"-- Z:\\no\\such.exe", 1, "error\t2\n"},
      {"no command line", L"--no-dismiss", 1, "error\t87\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Outcome run = Start(runner_ + L" " + r.options);
    EXPECT_EQ(run.exitCode, r.runnerExit);
    // Only the text before peak_ws is compared, since the peak working set differs from run to
    // run.
    EXPECT_EQ(run.out.substr(0, run.out.find("peak_ws")), r.out);
    // Exit 1 is a runner error, and such runs print no peak_ws line.
    if (r.runnerExit != 1) {
      size_t peak = run.out.find("peak_ws\t");
      ASSERT_NE(peak, std::string::npos);
      // Wine tells the working set only while the process lives: a child
      // that ends within the first poll may show 0.
      if (r.runnerExit == 2) {
        // The offset 8 skips "peak_ws" and its tab, so strtoul reads the number itself.
        EXPECT_GT(strtoul(run.out.c_str() + peak + 8, nullptr, 10), 0ul);
      }
    }
  }
  // --cmdline is the exact line, --cwd the child's current folder.
  Outcome run = Start(runner_ + L" --cwd \"" + scratch_ + L"\" --cmdline \"\\\"" + wintest::SupportProgram(L"fakeengine.exe") +
                  L"\\\"  a  \\\"b c\\\" \"");
  EXPECT_EQ(run.exitCode, 0u);
  const std::string record = wintest::ReadFile(record_);
  // fake_ already holds the quoted path, so the recorded line shows the program's quotes, the
  // doubled spaces and the trailing space exactly as passed.
  EXPECT_NE(record.find("cmdline\t" + Utf8(fake_) + "  a  \"b c\" \n"), std::string::npos) << record;
  EXPECT_NE(record.find("cwd\t" + Utf8(scratch_) + "\n"), std::string::npos) << record;
}

TEST_F(SupportTest, RunnerTakesTheRestVerbatim) {
  ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str());
  // The tail mixes runs of spaces, an escaped quote, a tab and a %CMDLINE% that must not be
  // expanded; all of it must reach the engine unchanged.
  const std::wstring tail = fake_ + L"   /x  \"y \\\" z\"\t%CMDLINE%";
  Outcome run = Start(runner_ + L" --no-dismiss -- " + tail);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out.substr(0, run.out.find("peak_ws")), "exit\t0x00000000\n");
  EXPECT_NE(wintest::ReadFile(record_).find("cmdline\t" + Utf8(tail) + "\n"), std::string::npos);
}

TEST_F(SupportTest, RunnerReportsBoxLineBreaks) {
  ScopedEnv setBox(L"FAKE_ENGINE_BOX", L"two\nlines");
  Outcome run = Start(runner_ + L" -- " + fake_);
  // The line break inside the box text is reported as backslash-n, so each report stays one line.
  EXPECT_EQ(run.out.substr(0, run.out.find("exit")), "box\tfakeengine\ttwo\\nlines\n");
}

// The engine keeps its own file for the first two runs (read-only, so a
// deletion fails), and lets it go on the third.
TEST_F(SupportTest, EngineRestoresItsFile) {
  const std::wstring engine = scratch_ + L"\\quarn.setup", copy = scratch_ + L"\\copy.exe";
  ASSERT_TRUE(CopyFileW(wintest::SupportProgram(L"fakeengine.exe").c_str(), engine.c_str(), FALSE));
  ScopedEnv setRecord(L"FAKE_ENGINE_RECORD", record_.c_str()), setRestore(L"FAKE_ENGINE_RESTORE", engine.c_str()),
      setRuns(L"FAKE_ENGINE_RESTORE_RUNS", L"2");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    // The application is named apart from the command line because the copy has no .exe name.
    ASSERT_EQ(Start(L"\"" + engine + L"\" ", engine.c_str()).exitCode, 0u);
    // With a limit of 2 runs, the file stays read-only after runs 1 and 2, so deletion succeeds
    // only after run 3.
    EXPECT_EQ(DeleteFileW(engine.c_str()) != FALSE, attempt == 3);
  }
  // The engine is copied back, since run 3 let it be deleted.
  ASSERT_TRUE(CopyFileW(wintest::SupportProgram(L"fakeengine.exe").c_str(), engine.c_str(), FALSE));
  // Another path gets a copy, here on the fourth run, with no limit set.
  ScopedEnv setCopy(L"FAKE_ENGINE_RESTORE", copy.c_str()), unsetRuns(L"FAKE_ENGINE_RESTORE_RUNS", nullptr);
  // The exit code of this run is not checked; only the files it leaves are.
  Start(L"\"" + engine + L"\" ", engine.c_str());
  EXPECT_TRUE(DeleteFileW(engine.c_str()));
  EXPECT_TRUE(wintest::Exists(copy));
}

}  // namespace
