// The user's terminal: whether a stream is one, and reading a line from it
// without echo. POSIX in terminal_posix.cpp, the console in terminal_win.cpp.
#pragma once
#include <stdio.h>
#include <string>

bool IsTerminal(FILE *stream);

// Shows prompt on the terminal and reads one line there with echo off,
// without its line end. False when the process has no terminal.
bool ReadHiddenLine(const std::string &prompt, std::string *line);
