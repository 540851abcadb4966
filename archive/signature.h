// Checking the trailer that closes a file's signed data.
#pragma once
#include <stdint.h>
#include "archive/countersign.h"
#include "archive/filehash.h"
#include "archive/format.h"
#include "archive/datasource.h"
#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/trailersearch.h"

enum VerifyMode { kVerifySigned = 2, kVerifyDigest = 3 };

// The countersignature check that a caller asks of a binary closing, made
// from the same reads as the MD5. The block lies directly before the
// self-extract trailer when the signed data ends with one (an installer),
// binding the directory offset it gives; else directly before the closing
// trailer (a lone signed file), binding its own offset.
struct CountersignRequest {
  const CountersignKey *keys;  // the trusted P-256 keys
  int keyCount;
  CountersignResult result;    // out: set whenever the DSA signature verified
  int slot;                    // out: the P-256 key that verified, else -1
};

// Checks the trailer that closes the open file against the key table (four
// records, slots 0 to 3). *slot receives the slot whose key verified, or -1
// (a digest has no key; a failure has none). With countersign, a binary
// closing that verifies also has its countersignature checked (the result
// is countersign's to judge; other kinds leave it kCountersignMissing).
// With unpack, a binary closing's pass also decodes that package from the
// pieces it hashes (archive/filehash.h); its bytes are left only when the
// signature verified, from the pass that verified it.
uint32_t VerifySignedFile(int mode, DataSource &file, const KeyRecord keys[kKeySlots], int *slot,
                          CountersignRequest *countersign = nullptr, PieceUnpack *unpack = nullptr);
// Returns 0 or 0x2000000b; keyRecord is one 404-byte record of the table.
uint32_t DsaVerifyDigest(const uint8_t *digest, uint32_t digestLength, const uint8_t signature[40],
                         const uint8_t *keyRecord);
