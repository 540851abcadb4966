// The progress window on its thread, inspected from the test's thread: real
// windows under Wine and an X display. Waits poll with a generous upper
// bound; nothing here asserts how long anything took.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "tests/ui/screenshot.h"
#include "ui/progresswindow.h"

namespace {

const wchar_t kEventName[] = L"korSetupIsForeground";
const DWORD kPatienceMs = 10000;

template <class Condition>
bool WaitUntil(Condition condition, DWORD limitMs = kPatienceMs) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > limitMs) return false;
    Sleep(10);
  }
  return true;
}

// Top-level progress windows of this process (other processes may show theirs).
std::vector<HWND> OurWindows() {
  std::vector<HWND> found;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"AniProgressClass", nullptr)) != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) found.push_back(window);
  }
  return found;
}

// The window once it is shown, which happens after it has been sized and centred.
HWND WaitForShownWindow() {
  HWND shown = nullptr;
  WaitUntil([&] {
    std::vector<HWND> windows = OurWindows();
    shown = windows.size() == 1 && IsWindowVisible(windows[0]) ? windows[0] : nullptr;
    return shown != nullptr;
  });
  return shown;
}

std::vector<DWORD> OurThreads() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  return name;
}

RECT RectInClient(HWND parent, HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

bool HasMarquee(HWND bar) { return (GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE) != 0; }
int BarPosition(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)); }
int BarHigh(HWND bar) { return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0)); }

std::wstring WindowsPath(const std::string &unixPath) {
  std::wstring path = L"Z:";
  for (char c : unixPath) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path;
}

std::wstring HelperPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"ui_signal_event.exe";
}

// Runs the helper that opens and signals the event; returns its exit code.
DWORD SignalFromAnotherProcess() {
  std::wstring command = L"\"" + HelperPath() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return GetLastError();
  WaitForSingleObject(process.hProcess, kPatienceMs);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class ProgressWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    InitCommonControls();
    RegisterProgressWindowClass(GetModuleHandleW(nullptr));
    RegisterProgressBarClass(GetModuleHandleW(nullptr));
  }

  void TearDown() override {
    window_.Stop();
    EXPECT_TRUE(OurWindows().empty());
    EXPECT_FALSE(window_.BarExists());
  }

  ProgressWindow window_{GetModuleHandleW(nullptr)};
};

TEST_F(ProgressWindowTest, ClassesCarryTheirStylesIconsAndCursor) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window = {};
  window.cbSize = sizeof window;
  ASSERT_TRUE(GetClassInfoExW(module, L"AniProgressClass", &window));
  EXPECT_EQ(window.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(window.lpfnWndProc, ProgressWindowProc);
  EXPECT_EQ(window.cbClsExtra, 0);
  EXPECT_EQ(window.cbWndExtra, 0);
  EXPECT_NE(window.hIcon, nullptr);
  EXPECT_NE(window.hIconSm, nullptr);
  EXPECT_EQ(window.hCursor, nullptr);
  EXPECT_EQ(window.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));

  EXPECT_EQ(RegisterProgressBarClass(module), 1);  // already there
  WNDCLASSEXW bar = {};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(GetClassInfoExW(module, L"ProgressBarClass", &bar));
  EXPECT_EQ(bar.style, static_cast<UINT>(CS_DBLCLKS | CS_OWNDC));
  EXPECT_EQ(bar.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(bar.hIcon, nullptr);
  EXPECT_EQ(bar.hbrBackground, nullptr);
}

TEST_F(ProgressWindowTest, WindowShowsAnimationAndBarSizedAndCentred) {
  window_.Start();
  HWND window = WaitForShownWindow();
  ASSERT_NE(window, nullptr);

  wchar_t title[32] = L"";
  GetWindowTextW(window, title, 32);
  EXPECT_STREQ(title, L"Setup");
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_NE(style & WS_THICKFRAME, 0);
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);

  HWND animation = GetDlgItem(window, 1000);
  HWND bar = GetDlgItem(window, 1001);
  ASSERT_NE(animation, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(ClassOf(animation), L"SysAnimate32");
  EXPECT_EQ(ClassOf(bar), L"msctls_progress32");
  EXPECT_TRUE(IsWindowVisible(animation));
  EXPECT_TRUE(IsWindowVisible(bar));

  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, GetSystemMetrics(SM_CXFRAME) + 274);
  EXPECT_EQ(outer.bottom - outer.top, GetSystemMetrics(SM_CYFRAME) + 75);
  const RECT a = RectInClient(window, animation);
  EXPECT_EQ(a.left, 6);
  EXPECT_EQ(a.top, 6);
  EXPECT_EQ(a.right - a.left, 260);
  EXPECT_EQ(a.bottom - a.top, 40);
  const RECT b = RectInClient(window, bar);
  EXPECT_EQ(b.left, 6);
  EXPECT_EQ(b.top, 52);
  EXPECT_EQ(b.right - b.left, 260);
  EXPECT_EQ(b.bottom - b.top, 15);

  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(outer.left, GetSystemMetrics(SM_CXSCREEN) / 2 - client.right / 2);
  EXPECT_EQ(outer.top, GetSystemMetrics(SM_CYSCREEN) / 2 - client.bottom / 2);

  // The whole window drags like a caption.
  const LPARAM middle = MAKELPARAM((outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2);
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, middle), HTCAPTION);
}

TEST_F(ProgressWindowTest, BarShowsMarqueeUntilTotalThenCounts) {
  window_.Start();
  HWND window = WaitForShownWindow();
  ASSERT_NE(window, nullptr);
  HWND bar = GetDlgItem(window, 1001);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(window_.BarExists());
  EXPECT_TRUE(HasMarquee(bar));

  // Progress is drawn on the window's timer; each check first waits until
  // the window has caught up.
  window_.SetTotal(1000);
  window_.Sync();
  EXPECT_FALSE(HasMarquee(bar));
  EXPECT_EQ(BarHigh(bar), 1000);
  EXPECT_EQ(BarPosition(bar), 0);

  window_.Advance(250);
  window_.Sync();
  EXPECT_EQ(BarPosition(bar), 250);
  window_.Advance(125);
  window_.Advance(125);  // two steps between two looks add up
  window_.Sync();
  EXPECT_EQ(BarPosition(bar), 500);

  // Half way: keep a picture of the window and its surroundings.
  Sleep(400);
  RECT area;
  GetWindowRect(window, &area);
  InflateRect(&area, 24, 24);
  const std::wstring folder = WindowsPath(SFX_BUILD_DIR "/../artifacts");
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_TRUE(SaveScreenArea(area, folder + L"\\progress.png"));

  window_.Advance(600);
  window_.Sync();
  EXPECT_EQ(BarPosition(bar), 1000);  // the control stops at its maximum
  EXPECT_FALSE(HasMarquee(bar));

  // A new total starts the count again, even when it comes between two looks.
  window_.SetTotal(400);
  window_.Advance(100);
  window_.Sync();
  EXPECT_EQ(BarHigh(bar), 400);
  EXPECT_EQ(BarPosition(bar), 100);
}

// A total set before the window starts is the bar's range once the bar is
// made; with a total of 0 there is no bar.
TEST_F(ProgressWindowTest, WindowMadeAfterTotalIsKnown) {
  struct Row {
    uint32_t total;
    bool bar;
    int extraWidth, extraHeight;  // beyond the frame metrics
  };
  const Row rows[] = {
      {0, false, 260 + 2 * 6, 40},  // no bar: sized to the animation alone
      {5000, true, 274, 75},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.total);
    ProgressWindow window(GetModuleHandleW(nullptr));
    window.SetTotal(row.total);
    window.Advance(7);  // before the bar exists: never shown
    EXPECT_TRUE(OurWindows().empty());
    window.Start();
    HWND shown = WaitForShownWindow();
    ASSERT_NE(shown, nullptr);
    window.Sync();
    HWND bar = GetDlgItem(shown, 1001);
    EXPECT_EQ(bar != nullptr, row.bar);
    EXPECT_EQ(window.BarExists(), row.bar);
    if (bar) {
      EXPECT_FALSE(HasMarquee(bar));
      EXPECT_EQ(BarHigh(bar), static_cast<int>(row.total));
      EXPECT_EQ(BarPosition(bar), 0);
    }
    RECT outer;
    GetWindowRect(shown, &outer);
    EXPECT_EQ(outer.right - outer.left, GetSystemMetrics(SM_CXFRAME) + row.extraWidth);
    EXPECT_EQ(outer.bottom - outer.top, GetSystemMetrics(SM_CYFRAME) + row.extraHeight);

    window.Stop();
    EXPECT_TRUE(OurWindows().empty());  // gone with its thread
    EXPECT_FALSE(window.BarExists());
  }
}

TEST_F(ProgressWindowTest, StopIsSafeUnstartedTwiceAndRightAfterStart) {
  window_.Stop();
  window_.Stop();
  window_.SetTotal(10);  // no window: only recorded
  window_.Advance(5);
  EXPECT_FALSE(window_.BarExists());

  window_.Start();
  window_.Stop();  // the thread may not have made its window yet
  EXPECT_TRUE(OurWindows().empty());

  window_.Start();
  ASSERT_NE(WaitForShownWindow(), nullptr);
  window_.Stop();
  EXPECT_TRUE(OurWindows().empty());  // gone once the thread has ended
  EXPECT_FALSE(window_.BarExists());
  window_.Stop();
  window_.Advance(5);  // after the end: does nothing
  EXPECT_TRUE(OurWindows().empty());
}

TEST_F(ProgressWindowTest, StartTwiceRunsOneThread) {
  window_.Start();
  window_.Start();
  ASSERT_NE(WaitForShownWindow(), nullptr);
  Sleep(500);  // room for a second window to show up, were there a second thread
  EXPECT_EQ(OurWindows().size(), 1u);
  window_.Stop();
  // A second thread's window would have outlived the stop.
  Sleep(200);
  EXPECT_TRUE(OurWindows().empty());
}

// The window thread ends by itself only when its timer saw the event: the
// timer exists only once the window does, and nothing else posts the quit.
bool WindowThreadEndsByItself(const std::vector<DWORD> &before) {
  return WaitUntil([&] { return OurThreads().size() <= before.size(); }) && OurWindows().empty();
}

TEST_F(ProgressWindowTest, EventFromAnotherProcessClosesWindow) {
  const std::vector<DWORD> before = OurThreads();
  window_.Start();
  ASSERT_NE(WaitForShownWindow(), nullptr);
  EXPECT_EQ(SignalFromAnotherProcess(), 0u);
  EXPECT_TRUE(WindowThreadEndsByItself(before));
  EXPECT_FALSE(window_.BarExists());
}

TEST_F(ProgressWindowTest, EventAlreadySignalledClosesWindowAtFirstTick) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, kEventName);
  ASSERT_NE(event, nullptr);
  const std::vector<DWORD> before = OurThreads();
  window_.Start();
  EXPECT_TRUE(WindowThreadEndsByItself(before));
  CloseHandle(event);
}

}  // namespace
