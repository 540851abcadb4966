// An entry name decides a path inside the destination folder: refuse any
// name that could leave it.
#pragma once
#include "common/wide.h"

// False for an empty or absolute name, one with ':' (drive or stream), one
// starting with '\' or '/', one with a "." or ".." component (split at both
// separators), and one with a component that Windows opens as a device
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, also with an
// extension or trailing blanks). Sub-folder names like "a\b" are allowed.
bool IsSafeEntryName(const WString &name);
