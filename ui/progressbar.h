// Drives the progress control (child 1001) of the progress window.
#pragma once
#include <stdint.h>
#include <windows.h>

class CProgressBar {
 public:
  explicit CProgressBar(HWND parent);
  virtual ~CProgressBar() {}
  void SetRange(int32_t maximum);
  void Advance(int32_t step);
  void StartMarquee(UINT intervalMs);
  void StopMarquee();

  HWND m_control;
  int32_t m_position;
  int32_t m_maximum;
};
