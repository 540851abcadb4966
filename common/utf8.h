// UTF-16 to UTF-8 and back, for the host's file calls and the tool's text.
// Kept apart from wide.h so that the stub links no std::string.
#pragma once
#include <string>

#include "common/wide.h"

std::string WideToUtf8(const WChar *s);
WString Utf8ToWide(const char *s);
// The length (1 to 4) of the well-formed UTF-8 sequence at p, n bytes
// available, with *code its code point; 0 when p starts none (a stray or
// missing continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeUtf8(const unsigned char *p, size_t n, uint32_t *code);

#ifndef _WIN32
// A Windows-style path for the POSIX calls: UTF-8, with '\\' as '/', and
// kHostBackslash back as '\\'. A lone U+DC80..U+DCFF is the byte 80..FF of
// a name that is not UTF-8 (HostPathToWide), so every name round-trips.
std::string HostPath(const WChar *path);
enum { kHostBackslash = 0xF05C, kHostRawByte = 0xDC00 };
#endif
// A host path (UTF-8) as such a path. On Linux a backslash is an ordinary
// character in a file name, not a separator: it becomes kHostBackslash, a
// private-use character that no entry name can hold (they are Latin-1); and
// a path is bytes: one that is not part of a UTF-8 sequence becomes
// kHostRawByte plus the byte, which no UTF-8 text holds. On Windows the
// path is used as it is.
WString HostPathToWide(const char *path);
