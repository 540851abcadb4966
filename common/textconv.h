// Copies between 8-bit text and UTF-16. Each returns a new zero-terminated
// buffer of the source length plus one character (free with delete[]), or
// nullptr when memory is short. Conversion stops at the first zero.
#pragma once
#include <stddef.h>
#include "common/wide.h"

WChar *ToWide(const char *src, size_t length);
char *ToNarrow(const WChar *src);
