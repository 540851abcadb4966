// What a GUI program's wWinMain is given as its command line.
#pragma once
#include <wchar.h>

// The command line after the program's name: the name runs to the first
// space or tab outside double quotes, and the blanks after it are skipped,
// as the C runtime's start-up code does for wWinMain.
const wchar_t *CommandLineTail(const wchar_t *commandLine);
