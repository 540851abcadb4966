// Process-wide run flags; all start false.
#pragma once

extern bool g_silent;  // no progress window, no boxes
extern bool g_msi;     // exit code mapped for Windows Installer
extern bool g_autorun; // run a copy of the stub from the workspace
