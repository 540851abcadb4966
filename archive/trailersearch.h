// Finding the signature trailer that closes a file's signed data.
#pragma once
#include <stdint.h>
#include "archive/format.h"
#include "archive/datasource.h"
#include "common/wide.h"

enum TrailerKind { kTrailerTextSignature = 0, kTrailerBinary = 1, kTrailerTextDigest = 2 };

// payload receives 40 signature bytes (kinds 1 and 0) or 16 digest bytes (kind 2).
uint32_t FindSignatureTrailer(DataSource &file, int *kind, uint32_t *dataEnd, uint8_t payload[40]);
// The same on a file opened here by path; an open failure gives its Win32 code.
uint32_t FindSignatureTrailer(const WChar *path, int *kind, uint32_t *dataEnd, uint8_t payload[40]);
// At the end of the file, or in front of the certificate table that the PE
// headers point to (after up to 7 zero bytes of alignment).
uint32_t FindBinaryTrailer(DataSource &file, uint32_t *dataEnd, uint8_t signature[40]);
bool HasBinaryMagicAt(DataSource &file, uint32_t position);
uint32_t FindTextSignatureTrailer(DataSource &file, uint32_t *dataEnd, uint8_t signature[40]);
uint32_t FindTextDigestTrailer(DataSource &file, uint32_t *dataEnd, uint8_t digest[16]);
