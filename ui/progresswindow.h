// The progress window on a thread of its own: a looping animation and a bar.
#pragma once
#include <windows.h>
#include "ui/progress.h"

void RegisterProgressWindowClass(HINSTANCE instance);
int RegisterProgressBarClass(HINSTANCE instance);
int StartProgressWindow();
void StopProgressWindow();
DWORD WINAPI ProgressWindowThread(LPVOID);
LRESULT CALLBACK ProgressWindowProc(HWND, UINT, WPARAM, LPARAM);
