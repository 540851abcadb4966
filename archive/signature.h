// Checking the trailer that closes a file's signed data.
#pragma once
#include <stdint.h>
#include "archive/filehash.h"
#include "archive/format.h"
#include "archive/genfile.h"
#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/trailersearch.h"

enum VerifyMode { kVerifySigned = 2, kVerifyDigest = 3 };

// Checks the trailer that closes the open file against the key table (four
// records, slots 0 to 3). *slot receives the slot whose key verified, or -1
// (a digest has no key; a failure has none).
uint32_t VerifySignedFile(int mode, CUFile &file, const KeyRecord keys[kKeySlots], int *slot);
// Returns 0 or 0x2000000b; keyRecord is one 404-byte record of the table.
uint32_t DsaVerifyDigest(const uint8_t *digest, uint32_t digestLength, const uint8_t signature[40],
                         const uint8_t *keyRecord);
