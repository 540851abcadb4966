// The signature trailer that closes a file's signed data, and its check.
#pragma once
#include <stdint.h>
#include "archive/format.h"
#include "archive/genfile.h"
#include "archive/keytable.h"
#include "common/wide.h"

enum TrailerKind { kTrailerTextSignature = 0, kTrailerBinary = 1, kTrailerTextDigest = 2 };
enum VerifyMode { kVerifySigned = 2, kVerifyDigest = 3 };

// payload receives 40 signature bytes (kinds 1 and 0) or 16 digest bytes (kind 2).
uint32_t FindSignatureTrailer(CUFile &file, int *kind, uint32_t *dataEnd, uint8_t payload[40]);
// The same on a file opened here by path; an open failure gives its Win32 code.
uint32_t FindSignatureTrailer(const WChar *path, int *kind, uint32_t *dataEnd, uint8_t payload[40]);
uint32_t FindBinaryTrailer(CUFile &file, uint32_t *dataEnd, uint8_t signature[40]);
bool HasBinaryMagicAt(CUFile &file, uint32_t position);
uint32_t FindTextSignatureTrailer(CUFile &file, uint32_t *dataEnd, uint8_t signature[40]);
uint32_t FindTextDigestTrailer(CUFile &file, uint32_t *dataEnd, uint8_t digest[16]);

// Checks the trailer that closes the open file against the key table (four
// records, slots 0 to 3). *slot receives the slot whose key verified, or -1
// (a digest has no key; a failure has none).
uint32_t VerifySignedFile(int mode, CUFile &file, const KeyRecord keys[kKeySlots], int *slot);
// Returns 0 or 0x2000000b; keyRecord is one 404-byte record of the table.
uint32_t DsaVerifyDigest(const uint8_t *digest, uint32_t digestLength, const uint8_t signature[40],
                         const uint8_t *keyRecord);
uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]);
void Md5Printable(const uint8_t *bytes, uint32_t length, uint8_t digest[16]);
void Md5Buffer(const uint8_t *bytes, uint32_t length, uint8_t digest[16]);
