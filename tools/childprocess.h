// Running a command line through the system's shell as a filter: input on
// its standard input, its standard output collected; its standard error is
// the tool's. POSIX (`sh -c`) in childprocess_posix.cpp, Windows (`cmd /c`)
// in childprocess_win.cpp. Bounded: an outside program (a signer) may print
// without end or never exit, and the tool must still end.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

struct ChildLimits {
  size_t maxOutput;    // bytes of standard output taken; one more stops the command
  uint32_t timeoutMs;  // from the start to the exit
};

// True when the command ran within limits and exited with 0. Otherwise
// false with *error saying why (could not start, printed too much, took too
// long, exit status, killed by a signal). A command stopped for a limit is
// killed with everything it started, and reaped, before this returns.
bool RunFilterCommand(const std::string &command, const std::string &input, const ChildLimits &limits,
                      std::string *output, std::string *error);
