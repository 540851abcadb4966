// The progress window on a thread of its own: a looping animation and a bar.
#pragma once
#include <windows.h>
#include "ui/progress.h"

// Loads the common controls from the system folder and initialises them.
void InitCommonControlsFromSystem();
void RegisterProgressWindowClass(HINSTANCE instance);
int RegisterProgressBarClass(HINSTANCE instance);
int StartProgressWindow();
// StartProgressWindow, but the window's thread first initialises the common
// controls and registers both classes, so the caller does not wait for the
// libraries to load.
int StartProgressWindowWithClasses(HINSTANCE instance);
void StopProgressWindow();
// Returns once the window shows all progress recorded so far; without a
// window at once. The window otherwise catches up on its next timer tick.
void SyncProgressDisplay();
DWORD WINAPI ProgressWindowThread(LPVOID);
LRESULT CALLBACK ProgressWindowProc(HWND, UINT, WPARAM, LPARAM);
