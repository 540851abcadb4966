/*
 * Converts between UTF-16 and UTF-8 by hand, one code point at a time, joining or splitting
 * surrogate pairs on the way. DecodeUtf8 is the strict reader that HostPathToWide uses to tell
 * UTF-8 from raw bytes. HostPath undoes that mapping and the backslash swap. Utf8ToWide decodes
 * without DecodeUtf8's checks.
 */
#include "common/utf8.h"

#include <string.h>

std::string WideToUtf8(const WChar *s) {
  std::string out;
  for (size_t i = 0; s[i]; ++i) {
    uint32_t c = s[i];
    // A pair joins only when a low surrogate follows: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. A lone surrogate is written as three bytes.
    if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

WString Utf8ToWide(const char *s) {
  WString out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  while (*p) {
    uint32_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= 0x3F >> extra;
    // Continuation bytes are taken only while they match 10xxxxxx: E2 82 AC keeps 0x2, then 0x82,
    // then 0x20AC.
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += WChar(0xD800 + (c >> 10));
      out += WChar(0xDC00 + (c & 0x3FF));
    } else {
      out += WChar(c);
    }
  }
  return out;
}

size_t DecodeUtf8(const unsigned char *p, size_t n, uint32_t *code) {
  if (n == 0) return 0;
  uint32_t c = p[0];
  size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0 || length > n) return 0;
  if (length > 1) c &= 0x7F >> length;
  for (size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms: E0 80 80 decodes to 0, below kLeast[3] = 0x800.
  if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return 0;
  *code = c;
  return length;
}

#ifndef _WIN32
std::string HostPath(const WChar *path) {
  std::string out;
  WString run;  // the characters since the last raw byte
  for (size_t i = 0; path[i]; ++i) {
    WChar c = path[i];
    // U+DC80..U+DCFF stands for a raw byte unless a high surrogate precedes it. The pending run is
    // flushed first so the byte lands in order.
    bool lone = c >= WChar(kHostRawByte + 0x80) && c <= WChar(kHostRawByte + 0xFF) &&
                !(i > 0 && path[i - 1] >= 0xD800 && path[i - 1] < 0xDC00);
    if (lone) {
      out += WideToUtf8(run.c_str());
      run.clear();
      out += char(c - kHostRawByte);
      continue;
    }
    run.push_back(c == W16('\\') ? W16('/') : c == WChar(kHostBackslash) ? W16('\\') : c);
  }
  return out + WideToUtf8(run.c_str());
}

WString HostPathToWide(const char *path) {
  WString out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(path);
  size_t n = strlen(path);
  for (size_t i = 0; i < n;) {
    uint32_t c;
    size_t length = DecodeUtf8(p + i, n - i, &c);
    if (length == 0) {
      // Bytes below 0x80 always decode, so only 80..FF land here: 0xFF becomes U+DCFF, which
      // HostPath turns back into 0xFF.
      out.push_back(WChar(kHostRawByte + p[i]));
      ++i;
      continue;
    }
    i += length;
    if (c >= 0x10000) {
      out.push_back(WChar(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(WChar(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(c == '\\' ? WChar(kHostBackslash) : WChar(c));
    }
  }
  return out;
}
#else
WString HostPathToWide(const char *path) { return Utf8ToWide(path); }
#endif
