// An entry name decides a path inside the destination folder: refuse any
// name that could leave it.
#pragma once
#include "common/wide.h"

// False for an empty or absolute name, one with ':' (drive or stream), one
// starting with '\' or '/', and one with a "." or ".." component (split at
// both separators). Sub-folder names like "a\b" are allowed.
bool IsSafeEntryName(const WString &name);
