// Copies between 8-bit text and UTF-16. Each returns a new zero-terminated
// buffer (free with delete[]), or nullptr.
#pragma once
#include <stddef.h>
#include "common/wide.h"

// The archive's 8-bit text: at most length bytes, stopping at the first zero;
// each byte becomes the code unit of the same value. A buffer of length + 1
// characters; nullptr only when memory is short.
WChar *ToWide(const char *src, size_t length);

#ifdef _WIN32
// src in the system's ANSI code page, for callers that take narrow paths.
// nullptr when a character has no exact form in that code page (the caller
// must not pass a different path), or when memory is short.
char *ToNarrow(const WChar *src);
// The same in a given code page.
char *ToCodePage(const WChar *src, unsigned codePage);
#endif
