// UTF-16 text for paths and the archive's strings. On Windows this is the
// native wchar_t; the host build uses char16_t so that the same code and the
// same bytes serve both.
#pragma once
#include <string>

#ifdef _WIN32
typedef wchar_t WChar;
#define W16(s) L##s
#else
typedef char16_t WChar;
#define W16(s) u##s
#endif

typedef std::basic_string<WChar> WString;

// Length of a zero-terminated UTF-16 string.
size_t WideLength(const WChar *s);

#ifndef _WIN32
// Host edge only: UTF-16 to UTF-8 for the POSIX file calls, and back.
std::string WideToUtf8(const WChar *s);
WString Utf8ToWide(const char *s);
// A Windows-style path for the POSIX calls: UTF-8, with '\\' as '/', and
// kHostBackslash back as '\\'.
std::string HostPath(const WChar *path);
// A host path (UTF-8) as such a path. A backslash is an ordinary character
// in a host file name, not a separator: it becomes kHostBackslash, a
// private-use character that no entry name can hold (they are Latin-1).
WString HostPathToWide(const char *path);
enum { kHostBackslash = 0xF05C };
#endif
