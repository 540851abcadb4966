#include "archive/trailersearch.h"

#include <stdio.h>
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/hexpairs.h"
#include "archive/filesource.h"
#include "archive/pefields.h"
#include "common/status.h"

namespace {

const uint32_t kMagicSize = kTrailerMagicSize;
const uint32_t kTextScanPositions = 100;

// The file offset of the certificate table that a PE image's headers name.
bool CertificateTableOffset(DataSource &file, uint32_t *offset) {
  PeSigningFields fields;
  if (!ReadPeSigningFields(file, &fields)) return false;
  *offset = fields.certTable;
  return fields.certTable != 0;
}

// Scans from size - 8 downward, at most 100 positions and never position 0,
// for magic. Takes the wanted-th match, or the first when there are fewer.
bool ScanForMagic(DataSource &file, const char magic[8], int wanted, uint32_t *position) {
  uint32_t size = file.Size();
  if (size <= kMagicSize) return false;
  uint32_t highest = size - kMagicSize;
  uint32_t lowest = highest >= kTextScanPositions ? highest - (kTextScanPositions - 1) : 1;
  uint8_t tail[kTextScanPositions - 1 + kMagicSize];
  if (file.ReadAt(lowest, tail, size - lowest) != kOk) return false;
  int matches = 0;
  for (uint32_t p = highest + 1; p-- > lowest;) {
    if (memcmp(tail + (p - lowest), magic, kMagicSize) != 0) continue;
    if (matches++ == 0) *position = p;
    if (matches == wanted) {
      *position = p;
      break;
    }
  }
  return matches > 0;
}

// A text block: magic, hexadecimal payload, magic. The scan finds the closing
// magic; the block must open with the magic as well.
uint32_t FindTextTrailer(DataSource &file, const char magic[8], int wanted, uint32_t blockSize,
                         uint32_t payloadSize, uint32_t *dataEnd, uint8_t *payload) {
  uint32_t m = 0;
  if (!ScanForMagic(file, magic, wanted, &m)) return kSignatureFailed;
  uint32_t closing = blockSize - kMagicSize;
  if (m < closing) return kSignatureFailed;
  uint8_t block[kTextSignatureTrailerSize];
  if (file.ReadAt(m - closing, block, blockSize) != kOk) return kSignatureFailed;
  if (memcmp(block, magic, kMagicSize) != 0) return kSignatureFailed;
  DecodeHexPairs(block + kMagicSize, payloadSize, payload);
  *dataEnd = m - closing;
  return 0;
}

}  // namespace

bool HasBinaryMagicAt(DataSource &file, uint32_t position) {
  char magic[kMagicSize];
  return file.ReadAt(position, magic, kMagicSize) == kOk && memcmp(magic, kMagicBinary, kMagicSize) == 0;
}

uint32_t FindBinaryTrailer(DataSource &file, uint32_t *dataEnd, uint8_t signature[40]) {
  uint32_t size = file.Size();
  if (size < kBinaryTrailerSize) return kSignatureFailed;
  uint32_t m = size - kMagicSize;
  if (!HasBinaryMagicAt(file, m)) {
    // Behind a PE image's trailer may come up to 7 zero bytes of alignment,
    // then the certificate table.
    uint32_t c;
    if (!CertificateTableOffset(file, &c)) return kSignatureFailed;
    if (c > kMostPadding) {
      for (uint32_t i = 0; i < kMostPadding; ++i) {
        uint8_t b;
        if (file.ReadAt(c - 1, &b, 1) != kOk || b != 0) break;
        --c;
      }
    }
    if (c < kBinaryTrailerSize) return kSignatureFailed;
    m = c - kMagicSize;
    if (!HasBinaryMagicAt(file, m)) return kSignatureFailed;
  }
  if (file.ReadAt(m - kSignatureSize, signature, kSignatureSize) != kOk) return kSignatureFailed;
  *dataEnd = m - kSignatureSize;
  return 0;
}

uint32_t FindTextSignatureTrailer(DataSource &file, uint32_t *dataEnd, uint8_t signature[40]) {
  // A third magic within reach is the closing magic of an earlier block.
  return FindTextTrailer(file, kMagicTextSignature, 3, kTextSignatureTrailerSize, kSignatureSize,
                         dataEnd, signature);
}

uint32_t FindTextDigestTrailer(DataSource &file, uint32_t *dataEnd, uint8_t digest[16]) {
  return FindTextTrailer(file, kMagicTextDigest, 1, kTextDigestTrailerSize, kDigestSize, dataEnd,
                         digest);
}

uint32_t FindSignatureTrailer(DataSource &file, int *kind, uint32_t *dataEnd, uint8_t payload[40]) {
  if (FindBinaryTrailer(file, dataEnd, payload) == 0) {
    *kind = kTrailerBinary;
  } else if (FindTextSignatureTrailer(file, dataEnd, payload) == 0) {
    *kind = kTrailerTextSignature;
  } else if (FindTextDigestTrailer(file, dataEnd, payload) == 0) {
    *kind = kTrailerTextDigest;
  } else {
    return kSignatureFailed;
  }
  return 0;
}

uint32_t FindSignatureTrailer(const WChar *path, int *kind, uint32_t *dataEnd, uint8_t payload[40]) {
  FileSource file;
  int status = file.Open(path);
  if (status != kOk) return uint32_t(status);
  return FindSignatureTrailer(file, kind, dataEnd, payload);
}

