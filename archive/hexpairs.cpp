/*
 * Turns 2×bytes hex digits into bytes, one character pair per output byte.
 */
#include "archive/hexpairs.h"

#include <stdlib.h>

void DecodeHexPairs(const uint8_t *text, uint32_t bytes, uint8_t *out) {
  for (uint32_t i = 0; i < bytes; ++i) {
    char pair[3] = {char(text[2 * i]), char(text[2 * i + 1]), 0};
    out[i] = uint8_t(strtoul(pair, nullptr, 16));
  }
}
