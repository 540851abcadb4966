/*
 * Converts between bytes and upper-case hex text for the key tests; FromHex reads digits in pairs
 * and ignores an odd trailing digit.
 */
#include "tests/keys/keyfixtures.h"

#include <stdlib.h>

std::vector<uint8_t> FromHex(const std::string &hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
  return bytes;
}

std::string ToHex(const uint8_t *bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    // High nibble first, so the byte 0x3C becomes "3C".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}
