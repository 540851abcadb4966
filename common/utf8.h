// UTF-16 to UTF-8 and back, for the host's file calls and the tool's text.
// Kept apart from wide.h so that the stub links no std::string.
#pragma once
#include <string>

#include "common/wide.h"

std::string WideToUtf8(const WChar *s);
WString Utf8ToWide(const char *s);

#ifndef _WIN32
// A Windows-style path for the POSIX calls: UTF-8, with '\\' as '/', and
// kHostBackslash back as '\\'.
std::string HostPath(const WChar *path);
enum { kHostBackslash = 0xF05C };
#endif
// A host path (UTF-8) as such a path. On Linux a backslash is an ordinary
// character in a file name, not a separator: it becomes kHostBackslash, a
// private-use character that no entry name can hold (they are Latin-1). On
// Windows the path is used as it is.
WString HostPathToWide(const char *path);
