// One whole run of the stub, from the switches to the exit code.
#pragma once
#include <windows.h>

// commandLine is what follows the program's own name.
DWORD RunStub(HINSTANCE instance, const wchar_t *commandLine);

// Exit code as a Windows Installer caller expects it ("/msi").
DWORD MapExitCodeForMsi(DWORD code);
