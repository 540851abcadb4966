// Helpers of the key tests: hex text and the keys OpenSSL made at build time.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

#include "writer/signingkey.h"

std::vector<uint8_t> FromHex(const std::string &hex);
std::string ToHex(const uint8_t *bytes, size_t length);  // upper case
