// The progress window lives on a thread of its own so that the animation and
// the bar stay live while the main thread blocks in unpacking. The main
// thread only records parameters and progress and stops the thread:
// everything that touches the window or its CProgressBar runs on the window
// thread, so an update that meets the window's end finds no window and does
// nothing. Progress is recorded, not sent: the window thread draws what was
// recorded on its timer, one repaint a tick at most, and the main thread
// never waits for the window or wakes it.
#include "ui/progresswindow.h"

#include <commctrl.h>

#include <atomic>
#include <new>

#include "ui/progressbar.h"

namespace {

const wchar_t kWindowClass[] = L"AniProgressClass";
const wchar_t kBarClass[] = L"ProgressBarClass";
const wchar_t kForegroundEvent[] = L"korSetupIsForeground";
const int kAnimationId = 1000;
const int kBarId = 1001;
const UINT_PTR kPollTimer = 1;
const UINT kPollPeriodMs = 100;
const UINT kMarqueeIntervalMs = 100;
const DWORD kEventWaitMs = 10;
const DWORD kStopWaitMs = 3000;
const DWORD kPostRetryMs = 10;
const LONG kNoCaptionMask = static_cast<LONG>(0xFF34FFFF);
const int32_t kTotalUnknown = -1;

// Sent by SyncProgressDisplay: draw what was recorded now.
const UINT kMsgShowProgress = WM_APP + 1;

struct DisplayParameters {
  const wchar_t *title;
  WORD animationId;
  int animationMargin;
  int barMargin;
  int barWidth;  // 0: derived from the animation when the bar is made
  int barHeight;
};

// Written before the window thread starts; read (and barWidth stored back)
// only by that thread.
DisplayParameters s_params;
HINSTANCE s_instance;
// Set before the window thread starts: it registers the classes first.
bool s_registerOnThread = false;

std::atomic<HWND> s_window(nullptr);
std::atomic<HANDLE> s_thread(nullptr);
std::atomic<DWORD> s_threadId(0);
std::atomic<HANDLE> s_event(nullptr);
std::atomic<CProgressBar *> s_bar(nullptr);

// Progress as the main thread records it: the latest total (and how many
// totals were set, so that each one reaches the bar) and the position
// counted since it. The window thread alone keeps what it has drawn.
struct RecordedProgress {
  uint32_t totals;
  int32_t total;
  uint32_t position;
};
SRWLOCK s_progressLock = SRWLOCK_INIT;
RecordedProgress s_progress = {0, kTotalUnknown, 0};
// What the bar shows, window thread only: which total, and the recorded
// position it has drawn up to.
uint32_t s_drawnTotals = 0;
uint32_t s_drawnPosition = 0;

RecordedProgress Recorded() {
  AcquireSRWLockShared(&s_progressLock);
  RecordedProgress now = s_progress;
  ReleaseSRWLockShared(&s_progressLock);
  return now;
}

// Brings the bar to what was recorded. Window thread only.
void ShowRecordedProgress() {
  CProgressBar *bar = s_bar;
  if (!bar) return;
  const RecordedProgress now = Recorded();
  if (now.totals != s_drawnTotals) {
    bar->SetRange(now.total);
    s_drawnTotals = now.totals;
    s_drawnPosition = 0;
  }
  const uint32_t step = now.position - s_drawnPosition;
  if (step != 0) bar->Advance(static_cast<int32_t>(step));
  s_drawnPosition = now.position;
}

RECT ChildRectInClient(HWND window, HWND child) {
  RECT rect = {0, 0, 0, 0};
  if (child && GetWindowRect(child, &rect))
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

LRESULT OnCreate(HWND window) {
  const int ma = s_params.animationMargin;
  const int mb = s_params.barMargin;

  s_window = window;

  HWND animation = CreateWindowExW(0, ANIMATE_CLASSW, L"", WS_CHILD | ACS_TRANSPARENT | ACS_AUTOPLAY,
                                   0, 0, 0, 0, window, reinterpret_cast<HMENU>(kAnimationId),
                                   s_instance, nullptr);
  SendMessageW(animation, ACM_OPENW, 0,
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(s_params.animationId)));
  SetWindowPos(animation, nullptr, ma, ma, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  const RecordedProgress now = Recorded();
  if (now.total != 0) {
    RECT frame = ChildRectInClient(window, animation);
    if (s_params.barWidth == 0) s_params.barWidth = (frame.right - frame.left) + 2 * (ma - mb);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, mb, frame.bottom + mb,
                               s_params.barWidth, s_params.barHeight, window,
                               reinterpret_cast<HMENU>(kBarId), s_instance, nullptr);
    CProgressBar *object = new (std::nothrow) CProgressBar(window);
    s_bar = object;
    ShowWindow(bar, SW_SHOW);
    if (object) {
      // A total already known gives the bar its range at once; progress
      // counted before the bar existed does not show, as it never reached it.
      s_drawnTotals = now.totals;
      s_drawnPosition = now.position;
      if (now.total == kTotalUnknown)
        object->StartMarquee(kMarqueeIntervalMs);
      else
        object->SetRange(now.total);
    }
  }

  SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  ShowWindow(animation, SW_SHOW);
  SetTimer(window, kPollTimer, kPollPeriodMs, nullptr);
  return 0;
}

void OnDestroy(HWND window) {
  if (HANDLE event = s_event.exchange(nullptr)) CloseHandle(event);
  if (HWND animation = GetDlgItem(window, kAnimationId)) SendMessageW(animation, ACM_OPENW, 0, 0);
  delete s_bar.exchange(nullptr);
  s_window = nullptr;
}

void OnTimer(WPARAM timerId) {
  if (timerId != kPollTimer) return;
  ShowRecordedProgress();
  // Before the event exists the wait fails, which counts as not signalled.
  if (WaitForSingleObject(s_event, kEventWaitMs) == WAIT_OBJECT_0) StopProgressWindow();
}

// Sizes the window from its children, then centres its client area.
void FitAndCentre(HWND window) {
  HWND animation = GetDlgItem(window, kAnimationId);
  if (animation) {
    const int ma = s_params.animationMargin;
    const int mb = s_params.barMargin;
    RECT a;
    GetWindowRect(animation, &a);
    const int aw = a.right - a.left;
    const int ah = a.bottom - a.top;
    int width = GetSystemMetrics(SM_CXFRAME);
    int height = GetSystemMetrics(SM_CYFRAME);
    if (HWND bar = GetDlgItem(window, kBarId)) {
      RECT b;
      GetWindowRect(bar, &b);
      const int byAnimation = aw + 2 * ma + 2;
      const int byBar = (b.right - b.left) + 2 * mb + 2;
      width += byAnimation > byBar ? byAnimation : byBar;
      height += ah + (b.bottom - b.top) + ma + 2 * mb + 2;
    } else {
      width += aw + 2 * ma;
      height += ah;
    }
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  }

  RECT client;
  GetClientRect(window, &client);
  const int cw = client.right - client.left;
  const int ch = client.bottom - client.top;
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2 - cw / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2 - ch / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE);
}

// Posts the quit message to the window thread. A thread that has not yet
// made its message queue refuses it, so this retries until the thread takes
// it or ends. Returns the milliseconds spent.
DWORD PostQuit(HANDLE thread, DWORD threadId) {
  const DWORD start = GetTickCount();
  while (!PostThreadMessageW(threadId, WM_QUIT, 0, 0)) {
    if (WaitForSingleObject(thread, kPostRetryMs) == WAIT_OBJECT_0) break;
    if (GetTickCount() - start >= kStopWaitMs) break;
  }
  return GetTickCount() - start;
}

}  // namespace

// The common controls are loaded here, once DLLs come from the system folder
// only, not through an import: an imported library loads before wWinMain,
// searched for beside the program first, and the common controls load
// further DLLs by name as they start. Version 6 still comes from the
// manifest's side-by-side assembly.
void InitCommonControlsFromSystem() {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  typedef void(WINAPI * InitFn)();
  InitFn init = comctl ? reinterpret_cast<InitFn>(reinterpret_cast<void *>(GetProcAddress(comctl, "InitCommonControls")))
                       : nullptr;
  if (init) init();
}

void RegisterProgressWindowClass(HINSTANCE instance) {
  s_instance = instance;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
}

int RegisterProgressBarClass(HINSTANCE instance) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(instance, kBarClass, &wc)) return 1;
  wc = WNDCLASSEXW();
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kBarClass;
  return RegisterClassExW(&wc) ? 1 : 0;
}

int StartProgressWindow() {
  if (!s_thread) s_params = DisplayParameters{L"Setup", 129, 6, 6, 0, 15};
  AcquireSRWLockExclusive(&s_progressLock);
  s_progress.total = kTotalUnknown;
  ReleaseSRWLockExclusive(&s_progressLock);
  if (!s_thread) {
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, ProgressWindowThread, nullptr, 0, &threadId);
    if (thread) {
      s_threadId = threadId;
      s_thread = thread;
    }
  }
  // Opens the event in whatever state another process left it. One handle
  // is kept: the window thread may be waiting on it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kForegroundEvent);
  HANDLE none = nullptr;
  if (event && !s_event.compare_exchange_strong(none, event)) CloseHandle(event);
  return 0;
}

int StartProgressWindowWithClasses(HINSTANCE instance) {
  if (!s_thread) {
    s_instance = instance;
    s_registerOnThread = true;
  }
  return StartProgressWindow();
}

void StopProgressWindow() {
  const DWORD self = GetCurrentThreadId();
  if (self == s_threadId) {
    // On the window's own timer: the window goes now, the thread leaves its
    // loop, and the main thread's next stop closes the thread handle.
    if (HWND window = s_window) DestroyWindow(window);
    PostThreadMessageW(self, WM_QUIT, 0, 0);
    return;
  }

  HANDLE thread = s_thread;
  if (!thread) return;
  const DWORD spent = PostQuit(thread, s_threadId);
  const DWORD left = spent < kStopWaitMs ? kStopWaitMs - spent : 0;
  if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) {
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
  }
  CloseHandle(thread);
  s_thread = nullptr;
  s_threadId = 0;

  // The thread has ended; whatever its WM_DESTROY did not release (it never
  // ran if the thread was terminated) is released here.
  s_window = nullptr;
  delete s_bar.exchange(nullptr);
  if (HANDLE event = s_event.exchange(nullptr)) CloseHandle(event);
}

void SetProgressTotal(uint32_t total) {
  AcquireSRWLockExclusive(&s_progressLock);
  s_progress.totals += 1;
  s_progress.total = static_cast<int32_t>(total);
  s_progress.position = 0;
  ReleaseSRWLockExclusive(&s_progressLock);
}

void AdvanceProgress(uint32_t step) {
  AcquireSRWLockExclusive(&s_progressLock);
  s_progress.position += step;
  ReleaseSRWLockExclusive(&s_progressLock);
}

void SyncProgressDisplay() {
  if (HWND window = s_window) SendMessageW(window, kMsgShowProgress, 0, 0);
}

bool ProgressBarExists() { return s_bar != nullptr; }

DWORD WINAPI ProgressWindowThread(LPVOID) {
  s_threadId = GetCurrentThreadId();
  if (s_registerOnThread) {
    InitCommonControlsFromSystem();
    RegisterProgressWindowClass(s_instance);
    RegisterProgressBarClass(s_instance);
  }
  DWORD exitCode = 0;
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, s_params.title, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, s_instance, nullptr);
  if (!window) {
    exitCode = GetLastError();
  } else {
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & kNoCaptionMask);
    FitAndCentre(window);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  // A stop from the main thread cannot destroy this thread's window, so it
  // goes here, before the thread ends.
  if (window && s_window == window) DestroyWindow(window);
  return exitCode;
}

LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_DESTROY:
      OnDestroy(window);
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    case WM_NCHITTEST:
      return HTCAPTION;
    case WM_TIMER:
      OnTimer(wParam);
      return 0;
    case kMsgShowProgress:
      ShowRecordedProgress();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
