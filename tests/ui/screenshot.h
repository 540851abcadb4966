// Saves a rectangle of the screen as a PNG file (test artefacts).
#pragma once
#include <windows.h>

#include <string>

bool SaveScreenArea(const RECT &area, const std::wstring &path);
