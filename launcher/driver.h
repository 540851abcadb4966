// One whole run of the stub, from the switches to the exit code.
#pragma once
#include <windows.h>

// commandLine is what follows the program's own name; closings: the
// archives this program runs (archive/closings.h), fixed by its build.
DWORD RunStub(HINSTANCE instance, const wchar_t *commandLine, unsigned closings);

// Exit code as a Windows Installer caller expects it ("/msi").
DWORD MapExitCodeForMsi(DWORD code);
