#include "common/textconv.h"

#include <new>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

// One conversion on every platform, bounded by the length: the archive's
// text chunks carry no terminator, and a block may end right behind one.
// Each byte becomes the code unit of the same value (Latin-1), as the
// Windows C runtime's "C" locale maps them, so the host's fuzzers and
// sanitizers run what the stub runs.
WChar *ToWide(const char *src, size_t length) {
  WChar *out = new (std::nothrow) WChar[length + 1];
  if (!out) return nullptr;
  size_t i = 0;
  for (; i < length && src[i]; ++i) out[i] = WChar(static_cast<unsigned char>(src[i]));
  memset(out + i, 0, (length + 1 - i) * sizeof(WChar));
  return out;
}

#ifdef _WIN32
// No best-fit substitutes: "C:\Пётр" must not become "C:\????", nor
// "ā" an "a", as either would name another file.
char *ToCodePage(const WChar *src, unsigned codePage) {
  size_t wideLength = WideLength(src);
  if (wideLength == 0) return new (std::nothrow) char[1]();
  if (wideLength > 0x7FFFFFFF) return nullptr;
  const int length = static_cast<int>(wideLength);
  // A UTF-8 system code page takes no default-character check; invalid
  // UTF-16 is refused by the flag instead.
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  int size = WideCharToMultiByte(codePage, flags, src, length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
  if (size <= 0 || lossy) return nullptr;
  char *out = new (std::nothrow) char[size + 1];
  if (!out) return nullptr;
  if (WideCharToMultiByte(codePage, flags, src, length, out, size, nullptr, utf8 ? nullptr : &lossy) != size ||
      lossy) {
    delete[] out;
    return nullptr;
  }
  out[size] = '\0';
  return out;
}

char *ToNarrow(const WChar *src) { return ToCodePage(src, GetACP()); }
#endif
