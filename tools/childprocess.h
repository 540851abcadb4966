// Running a command line through the system's shell as a filter: input on
// its standard input, its standard output collected; its standard error is
// the tool's. POSIX (`sh -c`) in childprocess_posix.cpp, Windows (`cmd /c`)
// in childprocess_win.cpp.
#pragma once
#include <string>

// True when the command ran and exited with 0. Otherwise false with *error
// saying why (could not start, exit status, killed by a signal).
bool RunFilterCommand(const std::string &command, const std::string &input, std::string *output, std::string *error);
