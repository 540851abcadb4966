// Decoding the hexadecimal payload of a text trailer.
#pragma once
#include <stdint.h>

// Each pair on its own through the C library's base-16 conversion, low 8
// bits kept: a pair that is not hexadecimal gives a wrong byte, not an error.
void DecodeHexPairs(const uint8_t *text, uint32_t bytes, uint8_t *out);
