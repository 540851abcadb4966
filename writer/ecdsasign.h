// ECDSA signatures on P-256 as the stub checks them: over a SHA-256 digest,
// written as r then s, 32 bytes each, big-endian.
#pragma once
#include <stdint.h>

#include "writer/p256key.h"

// Deterministic (RFC 6979 with SHA-256): the same key and digest always give
// the same signature. A key with an external signer passes the digest to it.
// Returns 0, or 1006 when the key cannot sign.
int SignP256Digest(const P256Key &key, const uint8_t digest[kSha256Size], uint8_t signature[2 * kP256NumberSize]);
