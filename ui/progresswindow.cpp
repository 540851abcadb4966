// The window lives on a thread of its own so that the animation and the bar
// stay live while the owning thread blocks in unpacking (ui/progresswindow.h).
#include "ui/progresswindow.h"

#include <commctrl.h>

#include <new>

#include "res/stubids.h"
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

// Sent by Sync: draw what was recorded now.
const UINT kMsgShowProgress = WM_APP + 1;

RECT ChildRectInClient(HWND window, HWND child) {
  RECT rect = {0, 0, 0, 0};
  if (child && GetWindowRect(child, &rect))
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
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
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = ProgressWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(SFX_ICON_ID));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(SFX_ICON_ID), IMAGE_ICON,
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

ProgressWindow::ProgressWindow(HINSTANCE instance)
    : instance_(instance),
      layout_{L"Setup", SFX_ANIMATION_ID, 6, 6, 0, 15},
      recorded_{0, kTotalUnknown, 0} {}

ProgressWindow::~ProgressWindow() { Stop(); }

void ProgressWindow::Start(bool registerClasses) {
  if (!thread_) {
    registerClasses_ = registerClasses;
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, this, 0, &threadId);
    if (thread) {
      threadId_ = threadId;
      thread_ = thread;
    }
  }
  // Opens the event in whatever state another process left it. One handle
  // is kept: the window thread may be waiting on it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, kForegroundEvent);
  HANDLE none = nullptr;
  if (event && !event_.compare_exchange_strong(none, event)) CloseHandle(event);
}

void ProgressWindow::Stop() {
  const DWORD self = GetCurrentThreadId();
  if (self == threadId_) {
    // On the window's own timer: the window goes now, the thread leaves its
    // loop, and the owner's next stop closes the thread handle.
    if (HWND window = window_) DestroyWindow(window);
    PostThreadMessageW(self, WM_QUIT, 0, 0);
    return;
  }

  HANDLE thread = thread_;
  if (!thread) return;
  const DWORD spent = PostQuit(thread, threadId_);
  const DWORD left = spent < kStopWaitMs ? kStopWaitMs - spent : 0;
  if (WaitForSingleObject(thread, left) != WAIT_OBJECT_0) {
    TerminateThread(thread, 0);
    WaitForSingleObject(thread, INFINITE);
  }
  CloseHandle(thread);
  thread_ = nullptr;
  threadId_ = 0;

  // The thread has ended; whatever its WM_DESTROY did not release (it never
  // ran if the thread was terminated) is released here.
  window_ = nullptr;
  delete bar_.exchange(nullptr);
  if (HANDLE event = event_.exchange(nullptr)) CloseHandle(event);
}

void ProgressWindow::SetTotal(uint32_t total) {
  AcquireSRWLockExclusive(&lock_);
  recorded_.totals += 1;
  recorded_.total = static_cast<int32_t>(total);
  recorded_.position = 0;
  ReleaseSRWLockExclusive(&lock_);
}

void ProgressWindow::Advance(uint32_t step) {
  AcquireSRWLockExclusive(&lock_);
  recorded_.position += step;
  ReleaseSRWLockExclusive(&lock_);
}

void ProgressWindow::Sync() {
  if (HWND window = window_) SendMessageW(window, kMsgShowProgress, 0, 0);
}

ProgressWindow::Recorded ProgressWindow::Read() const {
  AcquireSRWLockShared(&lock_);
  Recorded now = recorded_;
  ReleaseSRWLockShared(&lock_);
  return now;
}

void ProgressWindow::ShowRecordedProgress() {
  CProgressBar *bar = bar_;
  if (!bar) return;
  const Recorded now = Read();
  if (now.totals != drawnTotals_) {
    bar->SetRange(now.total);
    drawnTotals_ = now.totals;
    drawnPosition_ = 0;
  }
  const uint32_t step = now.position - drawnPosition_;
  if (step != 0) bar->Advance(static_cast<int32_t>(step));
  drawnPosition_ = now.position;
}

LRESULT ProgressWindow::OnCreate(HWND window) {
  const int ma = layout_.animationMargin;
  const int mb = layout_.barMargin;

  window_ = window;

  HWND animation = CreateWindowExW(0, ANIMATE_CLASSW, L"", WS_CHILD | ACS_TRANSPARENT | ACS_AUTOPLAY,
                                   0, 0, 0, 0, window, reinterpret_cast<HMENU>(kAnimationId),
                                   instance_, nullptr);
  SendMessageW(animation, ACM_OPENW, 0,
               reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(layout_.animationId)));
  SetWindowPos(animation, nullptr, ma, ma, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

  const Recorded now = Read();
  if (now.total != 0) {
    RECT frame = ChildRectInClient(window, animation);
    if (layout_.barWidth == 0) layout_.barWidth = (frame.right - frame.left) + 2 * (ma - mb);
    HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, mb, frame.bottom + mb,
                               layout_.barWidth, layout_.barHeight, window,
                               reinterpret_cast<HMENU>(kBarId), instance_, nullptr);
    CProgressBar *object = new (std::nothrow) CProgressBar(window);
    bar_ = object;
    ShowWindow(bar, SW_SHOW);
    if (object) {
      // A total already known gives the bar its range at once; progress
      // counted before the bar existed does not show, as it never reached it.
      drawnTotals_ = now.totals;
      drawnPosition_ = now.position;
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

void ProgressWindow::OnDestroy(HWND window) {
  if (HANDLE event = event_.exchange(nullptr)) CloseHandle(event);
  if (HWND animation = GetDlgItem(window, kAnimationId)) SendMessageW(animation, ACM_OPENW, 0, 0);
  delete bar_.exchange(nullptr);
  window_ = nullptr;
}

void ProgressWindow::OnTimer(WPARAM timerId) {
  if (timerId != kPollTimer) return;
  ShowRecordedProgress();
  // Before the event exists the wait fails, which counts as not signalled.
  if (WaitForSingleObject(event_, kEventWaitMs) == WAIT_OBJECT_0) Stop();
}

// Sizes the window from its children, then centres its client area.
void ProgressWindow::FitAndCentre(HWND window) {
  HWND animation = GetDlgItem(window, kAnimationId);
  if (animation) {
    const int ma = layout_.animationMargin;
    const int mb = layout_.barMargin;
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

DWORD WINAPI ProgressWindow::ThreadMain(LPVOID self) { return static_cast<ProgressWindow *>(self)->RunThread(); }

DWORD ProgressWindow::RunThread() {
  threadId_ = GetCurrentThreadId();
  if (registerClasses_) {
    InitCommonControlsFromSystem();
    RegisterProgressWindowClass(instance_);
    RegisterProgressBarClass(instance_);
  }
  DWORD exitCode = 0;
  HWND window = CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, layout_.title, WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, instance_, this);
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

  // A stop from the owner's thread cannot destroy this thread's window, so
  // it goes here, before the thread ends.
  if (window && window_ == window) DestroyWindow(window);
  return exitCode;
}

// The window's object comes with WM_NCCREATE; messages before it (and any
// window made without one) go to the default procedure.
LRESULT CALLBACK ProgressWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTW *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  ProgressWindow *self = reinterpret_cast<ProgressWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      return self->OnCreate(window);
    case WM_DESTROY:
      self->OnDestroy(window);
      DefWindowProcW(window, message, wParam, lParam);
      return 0;
    case WM_NCHITTEST:
      return HTCAPTION;
    case WM_TIMER:
      self->OnTimer(wParam);
      return 0;
    case kMsgShowProgress:
      self->ShowRecordedProgress();
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
