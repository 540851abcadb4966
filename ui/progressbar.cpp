// The bar keeps its own position and range and sends them to the control as
// absolute values, so the control's clamping never loses a step.
#include "ui/progressbar.h"

#include <commctrl.h>

static const int kBarControlId = 1001;

CProgressBar::CProgressBar(HWND parent)
    : m_control(GetDlgItem(parent, kBarControlId)), m_position(0), m_maximum(100) {}

void CProgressBar::SetRange(int32_t maximum) {
  m_maximum = maximum;
  SendMessageW(m_control, PBM_SETRANGE32, 0, maximum);
  StopMarquee();
  m_position = 0;
  SendMessageW(m_control, PBM_SETPOS, 0, 0);
}

void CProgressBar::Advance(int32_t step) {
  StopMarquee();
  // Wraps like the 32-bit counter it is; the control clamps what it shows.
  m_position = static_cast<int32_t>(static_cast<uint32_t>(m_position) + static_cast<uint32_t>(step));
  SendMessageW(m_control, PBM_SETPOS, static_cast<WPARAM>(m_position), 0);
}

void CProgressBar::StartMarquee(UINT intervalMs) {
  LONG style = GetWindowLongW(m_control, GWL_STYLE);
  if (style & PBS_MARQUEE) return;
  SetWindowLongW(m_control, GWL_STYLE, style | PBS_MARQUEE);
  SendMessageW(m_control, PBM_SETMARQUEE, 1, intervalMs);
}

void CProgressBar::StopMarquee() {
  LONG style = GetWindowLongW(m_control, GWL_STYLE);
  if (!(style & PBS_MARQUEE)) return;
  SetWindowLongW(m_control, GWL_STYLE, style & ~PBS_MARQUEE);
  SendMessageW(m_control, PBM_SETMARQUEE, 0, 0);
}
