// DSA signatures as the stub checks them: over a raw digest taken as one
// big-endian number, written as r then s, 20 bytes each.
#pragma once
#include <stdint.h>

#include "writer/signingkey.h"

// Deterministic: k comes from the private key and the digest (RFC 6979,
// HMAC-DRBG over SHA-256), so the same key and digest always give the same
// signature, and an ordinary DSA verifier accepts it. A digest longer than q
// is cut to q's leading bits, as DSA does. A key with an external signer
// passes the digest to it. Returns 0, or 1006 when the key cannot sign.
int SignDigest(const SigningKey &key, const uint8_t *digest, uint32_t digestLength, uint8_t signature[40]);
