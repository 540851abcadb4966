// DSA signatures as the stub checks them: over a raw digest taken as one
// big-endian number, written as r then s, 20 bytes each.
#pragma once
#include <stdint.h>

#include "writer/signingkey.h"

// Returns 0, or 1006 when the key has no private part.
int SignDigest(const SigningKey &key, const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]);
