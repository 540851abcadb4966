// The progress window on a thread of its own: a looping animation and a bar.
#pragma once
#include <windows.h>
#include "ui/progress.h"

void RegisterProgressWindowClass(HINSTANCE instance);
int RegisterProgressBarClass(HINSTANCE instance);
int StartProgressWindow();
void StopProgressWindow();
// Returns once the window shows all progress recorded so far; without a
// window at once. The window otherwise catches up on its next timer tick.
void SyncProgressDisplay();
DWORD WINAPI ProgressWindowThread(LPVOID);
LRESULT CALLBACK ProgressWindowProc(HWND, UINT, WPARAM, LPARAM);
