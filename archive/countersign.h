// The countersignature: ECDSA on NIST P-256 over SHA-256, the block that
// carries it (archive/format.h) and the stub's keys for it.
#pragma once
#include <stdint.h>

#include "archive/checkstatus.h"
#include "archive/format.h"
#include "archive/sha256.h"

// What a countersignature check found; each refusal names its check.
enum CountersignResult {
  kCountersignVerified = 0,
  kCountersignMissing,       // no block magic before the self-extract trailer
  kCountersignMisplaced,     // the block names another directory offset than the trailer
  kCountersignUnknownKey,    // no trusted key has the block's fingerprint
  kCountersignBadSignature,  // r or s out of range, or the signature does not verify
};

// Whether key (X then Y) is a point of P-256 other than the point at
// infinity: what a key table holds before the stub trusts it. An all-zero
// key is not.
bool P256KeyValid(const CountersignKey key);
// SHA-256 of the key's DER SubjectPublicKeyInfo.
void P256Fingerprint(const CountersignKey key, uint8_t fingerprint[kSha256Size]);
// 0 when r and s (32 bytes each, big-endian) are a signature of digest by
// key, r and s each in 1 .. n-1; else kSignatureFailed.
uint32_t P256VerifyDigest(const uint8_t digest[kSha256Size], const uint8_t r[kP256NumberSize],
                          const uint8_t s[kP256NumberSize], const CountersignKey key);

// The digest a block signs: feed ctx the file's bytes before the block, then
// call this; it adds the block's signed part and finishes ctx.
void CountersignDigest(Sha256Context *ctx, const uint8_t block[kCountersignBlockSize],
                       uint8_t digest[kSha256Size]);

// Checks block against the self-extract trailer's directory offset and the
// trusted keys (all-zero slots skipped, invalid keys never match). digest:
// CountersignDigest of the file. *slot: the key that verified, else -1.
CountersignResult CheckCountersignature(const uint8_t block[kCountersignBlockSize], uint32_t directoryOffset,
                                        const uint8_t digest[kSha256Size], const CountersignKey *keys,
                                        int keyCount, int *slot);
