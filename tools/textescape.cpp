#include "tools/textescape.h"

#include <stdint.h>
#include <stdio.h>

std::string Escaped(const std::string &text, bool json) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    unsigned code = c;
    // A C1 control is C2 80..C2 9F; a lone byte of that range is part of
    // another character (the 93 of U+54C1) and stays as it is.
    bool c1 = c == 0xC2 && i + 1 < text.size() && uint8_t(text[i + 1]) >= 0x80 && uint8_t(text[i + 1]) <= 0x9F;
    if (c1) code = uint8_t(text[++i]);
    if (json && (c == '"' || c == '\\')) {
      out += '\\';
      out += char(c);
    } else if (code < 0x20 || code == 0x7F || c1) {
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
