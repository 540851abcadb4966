// CProgressBar against a real progress control owned by the test's thread.
// The control is subclassed so that every progress message it receives is
// recorded beside the control's own answers.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <ostream>
#include <vector>

#include "ui/progressbar.h"

namespace {

// One progress message as Recorder saw it. Equality compares all three fields, so a vector of
// these only matches when the messages, their parameters and their order are all the same.
struct Sent {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Sent &o) const {
    return message == o.message && wParam == o.wParam && lParam == o.lParam;
  }
};

// Found by gtest through argument-dependent lookup, so a failing EXPECT_EQ prints the message id
// in hex and the two parameters instead of raw bytes.
void PrintTo(const Sent &s, std::ostream *os) {
  *os << "{0x" << std::hex << s.message << std::dec << ", " << s.wParam << ", " << s.lParam << "}";
}

// Written by Recorder inside the control's window procedure and read by the test body on the same
// thread. It is cleared in SetUp and again just before each case's run.
std::vector<Sent> g_sent;
WNDPROC g_controlProc;

// Records only the three messages CProgressBar is expected to send, then passes every message to
// the original procedure so the control still updates. PBM_GETPOS and PBM_GETRANGE, which the
// helpers use to read state back, are not recorded.
LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == PBM_SETRANGE32 || message == PBM_SETPOS || message == PBM_SETMARQUEE)
    g_sent.push_back({message, wParam, lParam});
  return CallWindowProcW(g_controlProc, window, message, wParam, lParam);
}

class ProgressBarTest : public ::testing::Test {
 protected:
  // Registers the common control classes, which the progress control needs, before any SetUp
  // creates one.
  static void SetUpTestSuite() { InitCommonControls(); }

  void SetUp() override {
    parent_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 40, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent_, nullptr);
    // Child id 1001 under parent_. The construction test expects CProgressBar(parent_) to find
    // exactly this control.
    control_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 6, 6, 260, 15, parent_,
                               reinterpret_cast<HMENU>(1001), GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(control_, nullptr);
    // Subclasses the control after it is created. g_controlProc keeps the procedure it replaced,
    // which Recorder needs in order to forward messages.
    g_controlProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Recorder)));
    // Starts each test with an empty record.
    g_sent.clear();
  }

  // Destroying the parent destroys the child control with it.
  void TearDown() override { DestroyWindow(parent_); }

  // Reads the marquee state from the window style rather than from the recorded messages.
  bool Marquee() const { return (GetWindowLongW(control_, GWL_STYLE) & PBS_MARQUEE) != 0; }
  int Position() const { return static_cast<int>(SendMessageW(control_, PBM_GETPOS, 0, 0)); }
  // PBM_GETRANGE with a PBRANGE pointer fills in both ends of the range.
  PBRANGE Range() const {
    PBRANGE range = {};
    SendMessageW(control_, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    return range;
  }

  HWND parent_ = nullptr;
  HWND control_ = nullptr;
};

TEST_F(ProgressBarTest, ConstructionFindsControlAndSendsNothing) {
  CProgressBar bar(parent_);
  EXPECT_EQ(bar.m_control, control_);
  EXPECT_EQ(bar.m_position, 0);
  EXPECT_EQ(bar.m_maximum, 100);
  EXPECT_TRUE(g_sent.empty());
}

// One table row: prepare puts the bar into a starting state, and run is the step whose messages
// must equal expected exactly.
struct BarCase {
  const char *name;
  std::function<void(CProgressBar &)> prepare;  // messages sent here are not checked
  std::function<void(CProgressBar &)> run;
  std::vector<Sent> expected;
  bool marqueeAfter;
  // The object fields are read from the bar's members and the control fields from the control
  // itself. The two can differ, as when a bar is advanced past its maximum.
  int32_t objectPosition, objectMaximum;
  int controlPosition, controlHigh;
};

TEST_F(ProgressBarTest, OperationsSendTheirMessages) {
  const auto none = [](CProgressBar &) {};
  const auto marquee = [](CProgressBar &b) { b.StartMarquee(100); };
  const auto range1000 = [](CProgressBar &b) { b.SetRange(1000); };
  const BarCase cases[] = {
      {"first SetRange leaves the marquee, empty bar", marquee,
       [](CProgressBar &b) { b.SetRange(5000); },
       {{PBM_SETRANGE32, 0, 5000}, {PBM_SETMARQUEE, 0, 0}, {PBM_SETPOS, 0, 0}},
       false, 0, 5000, 0, 5000},
      {"SetRange without marquee sends no marquee message", none,
       [](CProgressBar &b) { b.SetRange(70); },
       {{PBM_SETRANGE32, 0, 70}, {PBM_SETPOS, 0, 0}}, false, 0, 70, 0, 70},
      {"SetRange 0: range 0 to 0, position 0", none, [](CProgressBar &b) { b.SetRange(0); },
       {{PBM_SETRANGE32, 0, 0}, {PBM_SETPOS, 0, 0}}, false, 0, 0, 0, 0},
      {"SetRange puts a counting bar back at 0", [](CProgressBar &b) { b.SetRange(50); b.Advance(20); },
       [](CProgressBar &b) { b.SetRange(80); },
       {{PBM_SETRANGE32, 0, 80}, {PBM_SETPOS, 0, 0}}, false, 0, 80, 0, 80},
      {"Advance without marquee only moves", range1000,
       [](CProgressBar &b) { b.Advance(250); b.Advance(250); },
       {{PBM_SETPOS, 250, 0}, {PBM_SETPOS, 500, 0}}, false, 500, 1000, 500, 1000},
      {"Advance during the marquee stops it first", marquee,
       [](CProgressBar &b) { b.Advance(10); },
       {{PBM_SETMARQUEE, 0, 0}, {PBM_SETPOS, 10, 0}}, false, 10, 100, 10, 100},
      {"steps past the maximum: object counts on, control shows full", range1000,
       [](CProgressBar &b) { b.Advance(600); b.Advance(600); },
       {{PBM_SETPOS, 600, 0}, {PBM_SETPOS, 1200, 0}}, false, 1200, 1000, 1000, 1000},
      {"StartMarquee sets the style and the interval", none,
       [](CProgressBar &b) { b.StartMarquee(100); },
       {{PBM_SETMARQUEE, 1, 100}}, true, 0, 100, 0, 100},
      {"StartMarquee on a marquee changes nothing, not the interval", marquee,
       [](CProgressBar &b) { b.StartMarquee(30); }, {}, true, 0, 100, 0, 100},
      {"StopMarquee without a marquee sends nothing", none,
       [](CProgressBar &b) { b.StopMarquee(); }, {}, false, 0, 100, 0, 100},
  };
  // Every case reuses the same control, so it is first reset to a plain, non-marquee bar with
  // range 0 to 100 at position 0. These resets are sent before g_sent is cleared and are not
  // checked.
  for (const BarCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowLongW(control_, GWL_STYLE, GetWindowLongW(control_, GWL_STYLE) & ~PBS_MARQUEE);
    SendMessageW(control_, PBM_SETMARQUEE, 0, 0);
    SendMessageW(control_, PBM_SETRANGE32, 0, 100);
    SendMessageW(control_, PBM_SETPOS, 0, 0);
    // A fresh object for each case, so it starts at position 0 with a maximum of 100.
    CProgressBar bar(parent_);
    c.prepare(bar);
    // Taken after prepare, so a marquee style that prepare set counts as the starting point.
    const LONG styleBefore = GetWindowLongW(control_, GWL_STYLE);
    g_sent.clear();
    c.run(bar);
    EXPECT_EQ(g_sent, c.expected);
    EXPECT_EQ(Marquee(), c.marqueeAfter);
    // When no PBM_SETMARQUEE is expected, the style bits must also be unchanged. This catches
    // PBS_MARQUEE being switched directly through the style without a message.
    bool marqueeSent = false;
    for (const Sent &s : c.expected) marqueeSent |= s.message == PBM_SETMARQUEE;
    if (!marqueeSent) {
      EXPECT_EQ(GetWindowLongW(control_, GWL_STYLE), styleBefore);
    }
    // Example: two Advance(600) calls against a range of 1000 leave the object at 1200, while the
    // control shows 1000.
    EXPECT_EQ(bar.m_position, c.objectPosition);
    EXPECT_EQ(bar.m_maximum, c.objectMaximum);
    EXPECT_EQ(Position(), c.controlPosition);
    // The low end is expected to stay 0 in every case, because every PBM_SETRANGE32 in the table
    // sends 0 as wParam.
    EXPECT_EQ(Range().iLow, 0);
    EXPECT_EQ(Range().iHigh, c.controlHigh);
  }
}

}  // namespace
