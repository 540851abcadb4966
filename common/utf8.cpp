#include "common/utf8.h"

std::string WideToUtf8(const WChar *s) {
  std::string out;
  for (size_t i = 0; s[i]; ++i) {
    uint32_t c = s[i];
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

#ifndef _WIN32
std::string HostPath(const WChar *path) {
  WString mapped(path);
  for (WChar &c : mapped) c = c == W16('\\') ? W16('/') : c == WChar(kHostBackslash) ? W16('\\') : c;
  return WideToUtf8(mapped.c_str());
}

WString HostPathToWide(const char *path) {
  WString out = Utf8ToWide(path);
  for (WChar &c : out)
    if (c == W16('\\')) c = WChar(kHostBackslash);
  return out;
}
#else
WString HostPathToWide(const char *path) { return Utf8ToWide(path); }
#endif
