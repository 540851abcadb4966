#include "tools/textescape.h"

#include <stdint.h>
#include <stdio.h>

std::string Escaped(const std::string &text, bool json) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    unsigned code = c;
    if (c == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9F)
      code = uint8_t(text[++i]);
    if (json && (c == '"' || c == '\\')) {
      out += '\\';
      out += char(c);
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", code);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out;
}

std::string JsonString(const std::string &text) { return "\"" + Escaped(text, true) + "\""; }

std::string TableText(const std::string &text) { return Escaped(text, false); }
