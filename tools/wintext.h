// UTF-8 and UTF-16 at the Windows tool's edge, and Win32 error texts.
#pragma once
#include <windows.h>

#include <string>

std::wstring WidePath(const std::string &utf8);
std::string Utf8Text(const wchar_t *wide);
// The system's message for a Win32 error code, with the code.
std::string Win32Message(DWORD code);
