// The setup engine's command line and its launch.
#pragma once
#include <windows.h>
#include "common/wide.h"
#include "ui/progresswindow.h"

WString BuildEngineCommand(const WString &commandTemplate, const WString &sfxName,
                           const WString &sourceFolder, const WString &workspaceFolder,
                           const WString &commandLine);
void ExpandPlaceholder(WString &text, const WChar *placeholder, const WChar *value);
// 0 when the program ran and its exit code is in *status; otherwise the
// Win32 error of the failed step, with *status 0. A command line longer
// than CreateProcessW takes (32,767 characters with the terminator) gives
// ERROR_FILENAME_EXCED_RANGE and starts nothing. heldFile, when given, is
// closed as soon as the program's process exists or its start has failed:
// the caller's hold on the program's file lasts until then. window, when
// given, is stopped before the program's first thread runs.
DWORD RunEngine(const WString &arguments, const WString &programPath, DWORD *status,
                HANDLE heldFile = INVALID_HANDLE_VALUE, ProgressWindow *window = nullptr);
