/* A demo setup engine: shows what the stub handed it. It prints its command
 * line and the files of its folder to stdout and to the file named by
 * SFX_DEMO_REPORT, shows them in a small window that closes itself after a
 * few seconds, and exits with 0. */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

#define REPORT_CHARS 16384

/* Being static, the buffer starts zeroed, so the first wcslen sees an empty report. */
static wchar_t g_report[REPORT_CHARS];

/* Truncates silently: wcsncat adds at most the room left plus a terminator, so the report never
   passes REPORT_CHARS - 1 characters. Once it is full, further text is dropped. */
static void Append(const wchar_t *text) {
  size_t used = wcslen(g_report);
  if (used + 1 < REPORT_CHARS) wcsncat(g_report, text, REPORT_CHARS - 1 - used);
}

static void Describe(void) {
  wchar_t folder[MAX_PATH], pattern[MAX_PATH + 4], line[MAX_PATH + 64];
  /* The folder is the program's path up to its last backslash. */
  GetModuleFileNameW(NULL, folder, MAX_PATH);
  wchar_t *slash = wcsrchr(folder, L'\\');
  if (slash) *slash = 0;
  Append(L"Demo engine received:\r\n  ");
  Append(GetCommandLineW());
  Append(L"\r\nIts folder ");
  Append(folder);
  Append(L" holds:\r\n");
  _snwprintf(pattern, MAX_PATH + 4, L"%ls\\*", folder);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  /* When the search fails, the report keeps only its header lines. */
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    _snwprintf(line, MAX_PATH + 64, L"  %-24ls %10lu bytes\r\n", found.cFileName, found.nFileSizeLow);
    Append(line);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

static void WriteUtf8(HANDLE out) {
  if (out == NULL || out == INVALID_HANDLE_VALUE) return;
  /* Kept static, off the stack. Three bytes per UTF-16 unit covers any UTF-8 result. */
  static char utf8[REPORT_CHARS * 3];
  int n = WideCharToMultiByte(CP_UTF8, 0, g_report, -1, utf8, sizeof utf8, NULL, NULL);
  DWORD written;
  /* Because of the -1 length, n counts the terminator, so n - 1 bytes are written. A failed
     conversion returns 0 and writes nothing. */
  if (n > 1) WriteFile(out, utf8, (DWORD)(n - 1), &written, NULL);
}

/* The timer destroys the window, and WM_DESTROY posts the quit that ends the message loop in
   wWinMain. */
static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) DestroyWindow(window);
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE prev, PWSTR commandLine, int show) {
  (void)prev;
  (void)commandLine;
  Describe();
  WriteUtf8(GetStdHandle(STD_OUTPUT_HANDLE));
  wchar_t reportPath[MAX_PATH];
  if (GetEnvironmentVariableW(L"SFX_DEMO_REPORT", reportPath, MAX_PATH)) {
    HANDLE file = CreateFileW(reportPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    WriteUtf8(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }

  WNDCLASSW wc = {0};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = L"DemoEngine";
  RegisterClassW(&wc);
  HWND window = CreateWindowW(L"DemoEngine", L"Demo setup engine", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                              CW_USEDEFAULT, CW_USEDEFAULT, 560, 360, NULL, NULL, instance, NULL);
  /* Without a window the run still exits with 0, its report already written. */
  if (!window) return 0;
  HWND text = CreateWindowW(L"STATIC", g_report, WS_CHILD | WS_VISIBLE, 8, 8, 536, 320, window, NULL, instance, NULL);
  SendMessageW(text, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
  ShowWindow(window, show);
  /* Timer 1 fires after 4000 ms and closes the window. */
  SetTimer(window, 1, 4000, NULL);
  MSG msg;
  /* GetMessageW returns 0 for WM_QUIT and -1 on error, and both end the loop. */
  while (GetMessageW(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
