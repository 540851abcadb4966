/*
 * Escaped walks text one UTF-8 sequence at a time through DecodeUtf8, which returns length 0 for a
 * byte that starts no sequence. JsonString and TableText are its two modes. ShownText leaves
 * control characters as they are and escapes only those stray bytes.
 */
#include "tools/textescape.h"

#include <stdint.h>
#include <stdio.h>

#include "common/utf8.h"

std::string Escaped(const std::string &text, bool json) {
  std::string out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t length = DecodeUtf8(p + i, text.size() - i, &code);
    char escape[8];
    if (length == 0) {
      // A byte of no UTF-8 sequence: shown, never passed on.
      snprintf(escape, sizeof escape, "%s%02X", json ? "\\\\x" : "\\x", p[i]);
      out += escape;
      ++i;
      continue;
    }
    if (json && (code == '"' || code == '\\')) {
      out += '\\';
      out += char(code);
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

std::string ShownText(const std::string &text) {
  std::string out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t length = DecodeUtf8(p + i, text.size() - i, &code);
    if (length == 0) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", p[i]);
      out += escape;
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

std::string JsonString(const std::string &text) { return "\"" + Escaped(text, true) + "\""; }

std::string TableText(const std::string &text) { return Escaped(text, false); }
