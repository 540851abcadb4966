// The installed-product handoff against real registry keys in the Wine
// prefix and copies of the stand-in "instctl.dll".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/status.h"
#include "launcher/handoff.h"
#include "ui/progresswindow.h"
#include "workspace/workspace.h"

namespace {

// The legacy key for the 4.0 rules; the two keys after it are the current keys, and the first of
// those is preferred when both are present.
const wchar_t kLegacyKey[] = L"Software\\Brenk Software\\Quarn\\4.0";
const wchar_t kCurrentKey[] = L"Software\\QUARN Software\\Quarn";
const wchar_t kCurrentKeyAlt[] = L"Software\\Brenk Software\\Quarn\\5.0";
// The exact text the refusal box must show.
const wchar_t kUpdatingText[] =
    L"Setup cannot be started at this time.\n"
    L"quarn! is currently updating.\n"
    L"Please wait until it finishes and run setup again.";

// A Linux path of the build tree as Wine's drive Z: shows it.
std::wstring WinPath(const char *unixPath) {
  // Puts "Z:" in front and turns each '/' into '\'; each byte is widened as it stands, which only
  // suits ASCII paths.
  std::wstring out = L"Z:";
  for (const char *p = unixPath; *p; ++p) out += *p == '/' ? L'\\' : wchar_t(*p);
  return out;
}

std::string Utf8(const std::wstring &text) {
  std::string out;
  // Keeps only the low byte of each character.
  for (wchar_t c : text) out += char(c);  // the paths here are ASCII
  return out;
}

// Installed-product folders the registry rows can name. Each but the last
// two has its own copy of the stand-in library.
enum Folder { kNone, kBlank, kA, kB, kDecorated, kNoLibrary };
// Indexed by Folder. kNone and kBlank have no folder, and FolderPath returns an empty string for
// kBlank. SetUpTestSuite copies the plain library into A and B and the decorated one into
// kDecorated; kNoLibrary gets a Setup folder with no library.
const wchar_t *const kFolderNames[] = {nullptr, nullptr, L"prodA", L"prodB", L"prodDecorated",
                                       L"prodNoLibrary"};

// When present is false, no key is written. A folder of kNone leaves that value out, while kBlank
// writes it as an empty string.
struct KeySpec {
  bool present;
  const wchar_t *product;  // nullptr: no "Product" value
  Folder programFolder;
  Folder quarn4Folder;
};
// A key that is never written.
const KeySpec kAbsent = {false, nullptr, kNone, kNone};

struct Row {
  const char *name;
  std::vector<const wchar_t *> files;
  KeySpec legacy, current, currentAlt;
  DWORD libraryReturn;
  const char *libraryStatus;  // INSTCTL_STATUS, nullptr to leave the word alone
  bool silent;
  HandoffOutcome outcome;
  Folder calledIn;       // whose library ran (and, when handed over, whose engine)
  const char *received;  // "wide", "narrow", or nullptr when not called
};

// A program part file plus the tql product file: the workspace contents under which the rows below
// go on to read the registry.
const std::vector<const wchar_t *> kEditionFiles = {L"part-prg1.vpx", L"prod-tql.vpx"};
const KeySpec kTqlInA = {true, L"tql", kA, kNone};

// Status 0x2000000a refuses even when the library returns 0. The row is also reused with a
// progress window in the last test.
const Row kUpdatingRow = {"updating with return 0 refuses", kEditionFiles,
                          kAbsent, kTqlInA, kAbsent, 0, "0x2000000a", false, Refused, kA, "wide"};

// Rows with the legacy key show qu_grp, QU_HUB and qu_std handing over through the narrow entry,
// while tql and qu_xyz fall through to the current keys. When a current key has no Product, the
// legacy value is matched instead: tql hands over and qu_xyz does not.
const Row kRows[] = {
    {"without a program part file the registry is not read", {L"prod-tql.vpx"},
     kAbsent, kTqlInA, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"without a product file", {L"part-prg1.vpx"},
     kAbsent, kTqlInA, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"another edition's product file", {L"part-prg1.vpx", L"prod-fre.vpx"},
     kAbsent, kTqlInA, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"file names and Product in capitals", {L"PART-PRG2.VPX", L"PROD-TQL.VPX"},
     kAbsent, {true, L"TQL", kA, kNone}, kAbsent, 0, nullptr, false, HandedOver, kA, "wide"},
    {"mvr through the second current key", {L"part-prg1.vpx", L"prod-mvr.vpx"},
     kAbsent, kAbsent, {true, L"mvr", kB, kNone}, 0, nullptr, false, HandedOver, kB, "wide"},
    {"first current key preferred", kEditionFiles,
     kAbsent, kTqlInA, {true, L"tql", kB, kNone}, 0, nullptr, false, HandedOver, kA, "wide"},
    {"current product of another edition", kEditionFiles,
     kAbsent, {true, L"fre", kA, kNone}, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"4.0 with qu_grp wins over current keys, narrow path", kEditionFiles,
     {true, L"qu_grp", kA, kNone}, {true, L"tql", kB, kNone}, kAbsent, 0, nullptr, false,
     HandedOver, kA, "narrow"},
    {"4.0 with QU_HUB alone", kEditionFiles,
     {true, L"QU_HUB", kB, kNone}, kAbsent, kAbsent, 0, nullptr, false, HandedOver, kB, "narrow"},
    {"4.0 with tql falls through; its value decides", kEditionFiles,
     {true, L"tql", kA, kNone}, {true, nullptr, kB, kNone}, kAbsent, 0, nullptr, false,
     HandedOver, kB, "wide"},
    {"4.0 with another code falls through; its value decides", kEditionFiles,
     {true, L"qu_xyz", kA, kNone}, {true, nullptr, kB, kNone}, kAbsent, 0, nullptr, false,
     NoHandoff, kNone, nullptr},
    {"4.0 with tql and no current key", kEditionFiles,
     {true, L"tql", kA, kNone}, kAbsent, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"Quarn4ProgramFolder when ProgramFolder is missing", kEditionFiles,
     kAbsent, {true, L"tql", kNone, kB}, kAbsent, 0, nullptr, false, HandedOver, kB, "wide"},
    {"Quarn4ProgramFolder when ProgramFolder is empty", kEditionFiles,
     kAbsent, {true, L"tql", kBlank, kB}, kAbsent, 0, nullptr, false, HandedOver, kB, "wide"},
    {"no program folder", kEditionFiles,
     kAbsent, {true, L"tql", kNone, kNone}, kAbsent, 0, nullptr, false, NoHandoff, kNone, nullptr},
    {"library missing", kEditionFiles,
     kAbsent, {true, L"tql", kNoLibrary, kNone}, kAbsent, 0, nullptr, false, NoHandoff, kNone,
     nullptr},
    {"export only under its decorated name", kEditionFiles,
     kAbsent, {true, L"tql", kDecorated, kNone}, kAbsent, 0, nullptr, false, NoHandoff, kNone,
     nullptr},
    {"library fails", kEditionFiles,
     kAbsent, kTqlInA, kAbsent, 1, nullptr, false, NoHandoff, kA, "wide"},
    {"another status with return 0 hands over", kEditionFiles,
     kAbsent, kTqlInA, kAbsent, 0, "0x20000000", false, HandedOver, kA, "wide"},
    kUpdatingRow,
    {"updating with a failure return refuses, silently", kEditionFiles,
     kAbsent, kTqlInA, kAbsent, 7, "0x2000000a", true, Refused, kA, "wide"},
    {"legacy product updating", kEditionFiles,
     {true, L"qu_std", kB, kNone}, kAbsent, kAbsent, 0, "0x2000000a", true, Refused, kB, "narrow"},
};

// The search state passed to EnumWindows; found stays nullptr when no window matches.
struct WindowSearch {
  const wchar_t *className;
  bool visibleOnly;
  HWND found;
};

// Returning TRUE moves on to the next window, and returning FALSE stops the enumeration at the
// first match.
BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM search) {
  WindowSearch *s = reinterpret_cast<WindowSearch *>(search);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t className[64] = {};
  // Class names are read into 64 characters, enough for the two classes searched here.
  GetClassNameW(window, className, 64);
  if (pid != GetCurrentProcessId() || wcscmp(className, s->className) != 0 ||
      (s->visibleOnly && !IsWindowVisible(window))) {
    return TRUE;
  }
  s->found = window;
  return FALSE;
}

// Other test programs share Wine's desktop, so only this process's windows count.
HWND FindOwnWindow(const wchar_t *className, bool visibleOnly) {
  // Returns nullptr when this process has no matching window.
  WindowSearch search = {className, visibleOnly, nullptr};
  EnumWindows(MatchOwnWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// One recorded box. owned and progressWindowPresent are read when the box is seen, before it is
// dismissed.
struct Box {
  std::wstring caption, text;
  bool errorIcon = false;
  bool owned = false;
  bool progressWindowPresent = false;
};

// Collects and dismisses this process's message boxes while a call runs; a
// box shown by the call is therefore recorded before the call returns.
class BoxWatcher {
 public:
  // The watcher thread starts at once and uses this object, so Stop must be called before the
  // watcher goes out of scope.
  BoxWatcher() { thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr); }
  std::vector<Box> Stop() {
    // The flag is set first, then the thread is awaited, so boxes_ is read only after the thread
    // can no longer add to it.
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    return boxes_;
  }

 private:
  static DWORD WINAPI Watch(void *self) {
    BoxWatcher *watcher = static_cast<BoxWatcher *>(self);
    // Compare-exchange with 0 and 0 reads the flag atomically without changing it; the loop polls
    // every 20 ms.
    while (!InterlockedCompareExchange(&watcher->stop_, 0, 0)) {
      // "#32770" is the dialog class used by message boxes; only visible ones count.
      HWND box = FindOwnWindow(L"#32770", true);
      // last_ stops a box from being recorded twice while the posted dismissal is still pending.
      if (box && box != watcher->last_) watcher->Take(box);
      Sleep(20);
    }
    return 0;
  }
  void Take(HWND window) {
    last_ = window;
    Box box;
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    box.caption = text;
    GetDlgItemTextW(window, 0xFFFF, text, 512);  // a message box's text control
    box.text = text;
    // The refusal box is expected to have no owner window.
    box.owned = GetWindow(window, GW_OWNER) != nullptr;
    // Shows whether the progress window still existed at the moment the box was seen.
    box.progressWindowPresent = FindOwnWindow(L"AniProgressClass", false) != nullptr;
    EnumChildWindows(window, FindErrorIcon, reinterpret_cast<LPARAM>(&box));
    boxes_.push_back(box);
    // The box is dismissed with a posted IDOK, so the call that showed it can return.
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  static BOOL CALLBACK FindErrorIcon(HWND child, LPARAM box) {
    // Compares the child's icon handle with the shared system error icon; every child is visited.
    HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    if (icon && icon == LoadIconW(nullptr, IDI_ERROR)) reinterpret_cast<Box *>(box)->errorIcon = true;
    return TRUE;
  }

  HANDLE thread_;
  volatile LONG stop_ = 0;
  HWND last_ = nullptr;
  std::vector<Box> boxes_;
};

class HandoffTest : public ::testing::Test {
 protected:
  // Everything lives under a per-process temp folder: the workspace, plus four product folders,
  // each with a Setup subfolder.
  static void SetUpTestSuite() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"handoff_test_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW(Workspace().c_str(), nullptr);
    for (Folder f : {kA, kB, kDecorated, kNoLibrary}) {
      CreateDirectoryW(FolderPath(f).c_str(), nullptr);
      CreateDirectoryW((FolderPath(f) + L"\\Setup").c_str(), nullptr);
    }
    // INSTCTL_DLL is a build-tree path and is converted to its Z: form before it is copied.
    const std::wstring plain = WinPath(INSTCTL_DLL);
    ASSERT_TRUE(CopyFileW(plain.c_str(), LibraryPath(kA).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(plain.c_str(), LibraryPath(kB).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(WinPath(INSTCTL_DECORATED_DLL).c_str(), LibraryPath(kDecorated).c_str(),
                          FALSE));
  }
  static void TearDownTestSuite() { RemoveFolderTree(root_.c_str(), L"*.*", true); }

  void SetUp() override {
    RemoveKeys();
    SetEnvironmentVariableW(L"INSTCTL_RECORD", RecordPath().c_str());
  }
  void TearDown() override {
    RemoveKeys();
    // Clears the variables so that a later test does not inherit a return code or status.
    for (const wchar_t *name : {L"INSTCTL_RECORD", L"INSTCTL_RETURN", L"INSTCTL_STATUS"}) {
      SetEnvironmentVariableW(name, nullptr);
    }
  }

  static std::wstring Workspace() { return root_ + L"\\ws"; }
  static std::wstring RecordPath() { return root_ + L"\\record.txt"; }
  static std::wstring FolderPath(Folder f) {
    return f == kBlank ? std::wstring() : root_ + L"\\" + kFolderNames[f];
  }
  static std::wstring LibraryPath(Folder f) { return FolderPath(f) + L"\\Setup\\instctl.dll"; }

  // Deleting both vendor trees removes all three keys at once.
  static void RemoveKeys() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Brenk Software");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\QUARN Software");
  }

  static void WriteKey(const wchar_t *path, const KeySpec &keySpec) {
    if (!keySpec.present) return;
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    auto set = [&](const wchar_t *name, const std::wstring &value) {
      // The byte count includes the terminating null, as REG_SZ data expects.
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                     DWORD((value.size() + 1) * sizeof(wchar_t)));
    };
    if (keySpec.product) set(L"Product", keySpec.product);
    if (keySpec.programFolder != kNone) set(L"ProgramFolder", FolderPath(keySpec.programFolder));
    if (keySpec.quarn4Folder != kNone) set(L"Quarn4ProgramFolder", FolderPath(keySpec.quarn4Folder));
    RegCloseKey(key);
  }

  // Only the file names matter, so the workspace is rebuilt with empty files.
  static void MakeWorkspace(const std::vector<const wchar_t *> &files) {
    RemoveFolderTree(Workspace().c_str(), L"*.*", false);
    CreateDirectoryW(Workspace().c_str(), nullptr);
    for (const wchar_t *name : files) {
      HANDLE file = CreateFileW((Workspace() + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, file);
      CloseHandle(file);
    }
  }

  // Reads at most 4096 bytes and splits the text on CRLF; a last line without CRLF is dropped, and
  // a missing file gives no lines.
  static std::vector<std::string> RecordedCalls() {
    std::vector<std::string> lines;
    HANDLE file = CreateFileW(RecordPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    char buffer[4096];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    std::string text(buffer, got);
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

  // Runs one row and checks everything but the box; boxes gets what was shown.
  void RunRow(const Row &row, std::vector<Box> *boxes, ProgressWindow *window = nullptr) {
    // Keys, record file, workspace and environment are all reset before each row, so the rows do
    // not depend on one another.
    RemoveKeys();
    DeleteFileW(RecordPath().c_str());
    MakeWorkspace(row.files);
    WriteKey(kLegacyKey, row.legacy);
    WriteKey(kCurrentKey, row.current);
    WriteKey(kCurrentKeyAlt, row.currentAlt);
    SetEnvironmentVariableA("INSTCTL_RETURN", std::to_string(row.libraryReturn).c_str());
    // A null status deletes INSTCTL_STATUS, which leaves the library's status word unchanged.
    SetEnvironmentVariableA("INSTCTL_STATUS", row.libraryStatus);
    RunContext run;
    run.options.silent = row.silent;
    run.window = window;

    const std::wstring workspaceEngine = Workspace() + L"\\quarn.setup";
    const std::wstring arguments = L"/sfx /GetEdition:free /srcpath \"Z:\\src\"";
    WString enginePath = workspaceEngine, engineArguments = arguments;
    // A sentinel; the status is checked only for rows that are refused.
    DWORD status = 0xDEADBEEF;
    // Started before the call, so any box the handoff shows is captured and dismissed while the
    // call runs.
    BoxWatcher watcher;
    HandoffOutcome outcome = InstalledProductHandoff(run, Workspace(), enginePath, engineArguments, &status);
    *boxes = watcher.Stop();

    EXPECT_EQ(row.outcome, outcome);
    // A handover replaces the engine path with the installed folder's Setup\Sfx\quarn.setup and
    // appends /spawnfordeleter; any other outcome leaves both untouched.
    if (row.outcome == HandedOver) {
      EXPECT_EQ(FolderPath(row.calledIn) + L"\\Setup\\Sfx\\quarn.setup", enginePath);
      EXPECT_EQ(arguments + L" /spawnfordeleter", engineArguments);
    } else {
      EXPECT_EQ(workspaceEngine, enginePath);
      EXPECT_EQ(arguments, engineArguments);
    }
    if (row.outcome == Refused) {
      EXPECT_EQ(kSetupUpdating, status);
    }

    std::vector<std::string> calls = RecordedCalls();
    if (!row.received) {
      EXPECT_TRUE(calls.empty()) << calls[0];
    } else {
      EXPECT_EQ(1u, calls.size());
      if (!calls.empty()) {
        // One tab-separated record: the entry kind, a zero hex word, the library path and the
        // workspace engine path.
        EXPECT_EQ(std::string(row.received) + "\t0x00000000\t" + Utf8(LibraryPath(row.calledIn)) +
                      "\t" + Utf8(workspaceEngine),
                  calls[0]);
      }
    }
    // Each library must be unloaded by the time the handoff returns.
    for (Folder f : {kA, kB, kDecorated}) {
      EXPECT_EQ(nullptr, GetModuleHandleW(LibraryPath(f).c_str())) << "library left loaded";
    }
  }

  static std::wstring root_;
};

std::wstring HandoffTest::root_;

// Only a refusal that is not silent shows a box: exactly one, with the fixed caption and text, the
// error icon and no owner.
TEST_F(HandoffTest, Table) {
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    std::vector<Box> boxes;
    RunRow(row, &boxes);
    if (row.outcome == Refused && !row.silent) {
      EXPECT_EQ(1u, boxes.size());
      // Skips the field checks rather than reading past an empty list.
      if (boxes.empty()) continue;
      EXPECT_EQ(L"Setup Selfextract", boxes[0].caption);
      EXPECT_EQ(kUpdatingText, boxes[0].text);
      EXPECT_TRUE(boxes[0].errorIcon);
      EXPECT_FALSE(boxes[0].owned);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
}

// Whether two handles name one file.
bool SameFile(HANDLE a, HANDLE b) {
  // Two handles name one file when the volume serial number and both halves of the file index
  // match.
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// The legacy library takes a path in the system's ANSI code page. Whatever
// that code page is, the path it gets must name the engine: the long form
// when the code page holds it, else the short form, else no call at all.
TEST_F(HandoffTest, LegacyPathNamesTheEngineOrIsNotPassed) {
  // Each row names a workspace folder. The legacy key with qu_std forces the narrow entry, so the
  // path has to pass through the ANSI code page.
  struct PathRow { const char *what; const wchar_t *folder; bool engine; HandoffOutcome outcome; };
  const PathRow rows[] = {
      {"ASCII", L"plain", true, HandedOver},
      {"euro sign", L"ws \u20AC long name", true, HandedOver},
      {"Cyrillic user name", L"\u041F\u0451\u0442\u0440 \u0418\u0432\u0430\u043D\u043E\u0432", true, HandedOver},
      // No file, so no short form either: nothing may be passed.
      {"Cyrillic, no short form", L"\u041F\u0451\u0442\u0440 \u0418\u0432\u0430\u043D\u043E\u0432 2", false,
       NoHandoff},
  };
  for (const PathRow &r : rows) {
    SCOPED_TRACE(r.what);
    RemoveKeys();
    DeleteFileW(RecordPath().c_str());
    WriteKey(kLegacyKey, {true, L"qu_std", kA, kNone});
    const std::wstring workspace = root_ + L"\\" + r.folder;
    ASSERT_TRUE(CreateDirectoryW(workspace.c_str(), nullptr));
    for (const wchar_t *name : kEditionFiles) {
      HANDLE file = CreateFileW((workspace + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, file);
      CloseHandle(file);
    }
    WString enginePath = workspace + L"\\quarn.setup", arguments = L"/sfx";
    HANDLE engine = INVALID_HANDLE_VALUE;
    // Without the engine file, no short name exists, so the Cyrillic folder has no form the code
    // page can hold.
    if (r.engine) {
      // The handle stays open until the row ends, so the path passed to the library is opened and
      // compared against this same file.
      engine = CreateFileW(enginePath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, engine);
    }
    DWORD status = 0;
    EXPECT_EQ(InstalledProductHandoff(RunContext(), workspace, enginePath, arguments, &status), r.outcome);

    std::vector<std::string> calls = RecordedCalls();
    if (r.outcome == NoHandoff) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(1u, calls.size());
      // The last field of the record is the path that was passed to the library.
      const std::string passed = calls[0].substr(calls[0].rfind('\t') + 1);
      EXPECT_EQ(calls[0].substr(0, 7), "narrow\t");
      // Read access with read and write sharing lets this open succeed while the writer handle is
      // still held.
      HANDLE named = CreateFileA(passed.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(INVALID_HANDLE_VALUE, named) << passed;
      EXPECT_TRUE(named != INVALID_HANDLE_VALUE && SameFile(named, engine)) << passed;
      if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    }
    if (engine != INVALID_HANDLE_VALUE) CloseHandle(engine);
    // Removes the row's workspace so that the next folder name starts empty.
    RemoveFolderTree(workspace.c_str(), L"*.*", false);
  }
}

TEST_F(HandoffTest, RefusalBoxComesAfterTheProgressWindowIsGone) {
  // The progress window is started and given up to 5 seconds, 500 polls of 10 ms, for its window
  // to appear before the refusing row runs.
  ProgressWindow window(GetModuleHandleW(nullptr));
  window.Start(true);
  for (int i = 0; i < 500 && !FindOwnWindow(L"AniProgressClass", false); ++i) Sleep(10);
  ASSERT_NE(nullptr, FindOwnWindow(L"AniProgressClass", false));
  std::vector<Box> boxes;
  RunRow(kUpdatingRow, &boxes, &window);
  window.Stop();
  ASSERT_EQ(1u, boxes.size());
  // The box must be seen only after the progress window has gone.
  EXPECT_FALSE(boxes[0].progressWindowPresent);
}

}  // namespace
