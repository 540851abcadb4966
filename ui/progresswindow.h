// The progress window on a thread of its own: a looping animation and a bar.
#pragma once
#include <windows.h>
#include <stdint.h>

#include <atomic>

class CProgressBar;

// Loads the common controls from the system folder and initialises them.
void InitCommonControlsFromSystem();
void RegisterProgressWindowClass(HINSTANCE instance);
int RegisterProgressBarClass(HINSTANCE instance);
// The class's window procedure; each window finds its ProgressWindow through
// its creation parameter.
LRESULT CALLBACK ProgressWindowProc(HWND, UINT, WPARAM, LPARAM);

// One run's window. The owning thread records progress and starts and stops
// the window's thread; everything that touches the window or its bar runs on
// that thread, so an update that meets the window's end finds no window and
// does nothing. Progress is recorded, not sent: the window thread draws what
// was recorded on its timer, and the owner never waits for the window.
class ProgressWindow {
 public:
  explicit ProgressWindow(HINSTANCE instance);
  ~ProgressWindow();  // stops the window
  ProgressWindow(const ProgressWindow &) = delete;
  ProgressWindow &operator=(const ProgressWindow &) = delete;

  // Starts the window's thread unless it runs. registerClasses: that thread
  // first initialises the common controls and registers both classes, so
  // the caller does not wait for the libraries to load.
  void Start(bool registerClasses = false);
  // Safe when never started, when already stopped, and on the window's own
  // thread (the event's close). Waits for the thread to end.
  void Stop();

  // The bytes to come: the bar leaves its waiting animation and counts from
  // 0. A total set before the window has its bar becomes the bar's range.
  void SetTotal(uint32_t total);
  void Advance(uint32_t step);
  // Returns once the window shows all progress recorded so far; without a
  // window at once. The window otherwise catches up on its next timer tick.
  void Sync();
  bool BarExists() const { return bar_ != nullptr; }

 private:
  struct Recorded {
    uint32_t totals;  // how many totals were set, so that each reaches the bar
    int32_t total;
    uint32_t position;  // counted since the latest total
  };
  struct Layout {
    const wchar_t *title;
    WORD animationId;
    int animationMargin;
    int barMargin;
    int barWidth;  // 0: derived from the animation when the bar is made
    int barHeight;
  };

  static DWORD WINAPI ThreadMain(LPVOID self);
  friend LRESULT CALLBACK ProgressWindowProc(HWND, UINT, WPARAM, LPARAM);
  // Window thread only, from here on.
  DWORD RunThread();
  LRESULT OnCreate(HWND window);
  void OnDestroy(HWND window);
  void OnTimer(WPARAM timerId);
  void FitAndCentre(HWND window);
  void ShowRecordedProgress();
  Recorded Read() const;

  const HINSTANCE instance_;
  bool registerClasses_ = false;  // set before the thread starts
  Layout layout_;                 // the window thread stores barWidth back
  std::atomic<HWND> window_{nullptr};
  std::atomic<HANDLE> thread_{nullptr};
  std::atomic<DWORD> threadId_{0};
  std::atomic<HANDLE> event_{nullptr};
  std::atomic<CProgressBar *> bar_{nullptr};
  mutable SRWLOCK lock_ = SRWLOCK_INIT;
  Recorded recorded_;
  // What the bar shows: which total, and the recorded position drawn up to.
  uint32_t drawnTotals_ = 0;
  uint32_t drawnPosition_ = 0;
};
