#include "common/textconv.h"

#include <new>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

WChar *ToWide(const char *src, size_t length) {
  WChar *out = new (std::nothrow) WChar[length + 1];
  if (!out) return nullptr;
  memset(out, 0, (length + 1) * sizeof(WChar));
#ifdef _WIN32
  // The C runtime's "%S" (a narrow string in a wide format) does the copy
  // and stops at the first zero byte.
  _snwprintf(out, length, L"%S", src);
#else
  // The host mirrors the Windows C locale: each byte becomes the code unit
  // of the same value.
  for (size_t i = 0; i < length && src[i]; ++i) out[i] = WChar(static_cast<unsigned char>(src[i]));
#endif
  return out;
}

char *ToNarrow(const WChar *src) {
  size_t length = WideLength(src);
  char *out = new (std::nothrow) char[length + 1];
  if (!out) return nullptr;
  memset(out, 0, length + 1);
#ifdef _WIN32
  _snprintf(out, length, "%S", src);
#else
  for (size_t i = 0; i < length; ++i) out[i] = src[i] < 0x100 ? char(src[i]) : '?';
#endif
  return out;
}
