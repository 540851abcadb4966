// The access list of a new workspace. The engine runs from the workspace,
// and its folder is searched first for the DLLs it loads, so nobody but the
// run's own rights may write there: not the user's other programs when the
// run is elevated, not other users in a shared base such as C:\TEMP.
#pragma once
#include <windows.h>

// A protected descriptor, every entry inherited by files and folders:
// - elevated: owner Administrators; SYSTEM and Administrators full control,
//   user read and execute only (what the engine starts as the user can
//   still read the files);
// - not elevated: owner user; user, SYSTEM and Administrators full control.
// Returns 0 and *descriptor (free with LocalFree), or a Win32 error.
DWORD MakeWorkspaceSecurity(bool elevated, PSID user, PSECURITY_DESCRIPTOR *descriptor);
// The same for this process's token: its user and whether it is elevated.
DWORD MakeOwnWorkspaceSecurity(PSECURITY_DESCRIPTOR *descriptor);
