// The private workspace folder under TEMP, and the file utilities the
// driver, the handoff and extraction share.
#pragma once
#include <windows.h>
#include "workspace/joinpath.h"

enum { kRetryAttempts = 10, kRetryPauseMs = 200 };

// Fills buffer (MAX_PATH characters) with a new workspace folder and creates
// it. Returns 0, or a Win32 code with an empty buffer when no folder could be
// made (every candidate taken, base folder too long for the workspace and
// the engine in it: over 229 characters, creation failed).
DWORD CreateWorkspaceFolder(wchar_t *buffer);
// The workspace path tried for one letter of the walk: the base, a backslash
// unless it ends in one, "_qu_sfx.tm~", the letter and threadId modulo
// 100000 in five digits. CreateWorkspaceFolder uses GetCurrentThreadId().
WString WorkspaceCandidateName(const wchar_t *base, wchar_t letter, DWORD threadId);

// The pause after each failed attempt of the retrying calls; tests give one
// that counts attempts without waiting.
typedef void(WINAPI *RetryPause)(DWORD milliseconds);

// Up to kRetryAttempts tries with a pause of kRetryPauseMs after each
// failure; the outcome is not reported.
void CopyFileRetrying(const wchar_t *existingPath, const wchar_t *newPath, RetryPause pause = Sleep);
void DeleteFileRetrying(const wchar_t *path, RetryPause pause = Sleep);
// Deletes the pattern's files in each folder that target matches (and their
// subfolders' with recurse), each with DeleteFileRetrying, then the folder.
DWORD RemoveFolderTree(const wchar_t *target, const wchar_t *pattern, bool recurse, RetryPause pause = Sleep);
// True when folder\pattern matches an entry; name (MAX_PATH) gets the first match.
bool FindFirstMatch(const wchar_t *folder, const wchar_t *pattern, wchar_t *name);
