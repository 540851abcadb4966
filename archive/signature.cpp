// Checking the trailer that closes a file's signed data.
#include "archive/signature.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/keyslots.h"
#include "archive/pefields.h"
#include "common/status.h"

namespace {


// The file's first length bytes in a new buffer (free it).
uint32_t ReadPrefix(DataSource &file, uint32_t length, uint8_t **prefix) {
  *prefix = static_cast<uint8_t *>(malloc(length ? length : 1));
  if (!*prefix) return kErrNotEnoughMemory;
  uint32_t status = uint32_t(file.ReadAt(0, *prefix, length));
  if (status != 0) {
    free(*prefix);
    *prefix = nullptr;
  }
  return status;
}

// A code signature added after ours rewrites the PE checksum and the
// certificate-table entry, inside the data our signature covers; the tool
// signs with both zero. The signature is taken over the data with those
// fields zero only when the file is exactly such an installer: the table
// runs to the end of the file and parses as certificate entries, our
// trailer ends at most 7 zero bytes before it, and the data it signs ends
// with the self-extract trailer (so the image's own trailer, which signs
// the bare stub, can never stand in for the outer one).
bool SignedBeforeCodeSignature(DataSource &file, uint32_t dataEnd, PeSigningFields *fields) {
  uint32_t size = file.Size();
  if (!ReadPeSigningFields(file, fields) || fields->certTable == 0) return false;
  if (fields->certSize == 0 || uint64_t(fields->certTable) + fields->certSize != size) return false;
  uint64_t trailerEnd = uint64_t(dataEnd) + kBinaryTrailerSize;
  if (trailerEnd > fields->certTable || fields->certTable - trailerEnd > kMostPadding) return false;
  uint8_t padding[kMostPadding];
  uint32_t padded = uint32_t(fields->certTable - trailerEnd);
  if (padded && file.ReadAt(trailerEnd, padding, padded) != kOk) return false;
  for (uint32_t i = 0; i < padded; ++i)
    if (padding[i] != 0) return false;
  char magic[sizeof kMagicSelfExtract];
  if (dataEnd < kSelfExtractTrailerSize || file.ReadAt(dataEnd - sizeof magic, magic, sizeof magic) != kOk ||
      memcmp(magic, kMagicSelfExtract, sizeof magic) != 0)
    return false;
  return IsCertificateTable(file, fields->certTable, fields->certSize);
}

// Where a countersignature block lies in data that ends at dataEnd, what it
// binds, and its bytes; false when the data is too short to hold one.
struct BlockPlace {
  uint32_t at, directory;
  uint8_t block[kCountersignBlockSize];
};

bool PlaceBlock(DataSource &file, uint32_t dataEnd, BlockPlace *place) {
  uint8_t tail[kCountersignBlockSize + kSelfExtractTrailerSize];
  const uint32_t installerTail = sizeof tail;
  if (dataEnd >= installerTail && file.ReadAt(dataEnd - installerTail, tail, installerTail) == kOk &&
      memcmp(tail + sizeof tail - sizeof kMagicSelfExtract, kMagicSelfExtract, sizeof kMagicSelfExtract) == 0) {
    place->at = dataEnd - installerTail;
    const uint8_t *offset = tail + kCountersignBlockSize;
    place->directory = LoadU32LE(offset);
    memcpy(place->block, tail, kCountersignBlockSize);
    return true;
  }
  if (dataEnd < kCountersignBlockSize) return false;
  place->at = place->directory = dataEnd - kCountersignBlockSize;
  return file.ReadAt(place->at, place->block, kCountersignBlockSize) == kOk;
}

void DropUnpacked(PieceUnpack *unpack) {
  if (!unpack) return;
  free(unpack->bytes);
  unpack->bytes = nullptr;
  unpack->produced = 0;
}

// One pass over the signed data: the MD5 for the DSA check and, when asked,
// the SHA-256 of the bytes before the block and the package of unpack, all
// from one read. The DSA check proves the MD5's bytes (zeroed ranges as
// zero) are what a trusted key signed; the countersignature, judged by the
// caller, proves the same of the SHA-256's bytes. The package's bytes were
// decoded from those very pieces, so they are kept only when the DSA check
// passed.
uint32_t CheckPass(DataSource &file, uint32_t dataEnd, const ZeroRange *zero, int zeroCount, const uint8_t signature[40],
                   const KeyRecord keys[kKeySlots], int *slot, const BlockPlace *place,
                   CountersignRequest *countersign, PieceUnpack *unpack) {
  uint8_t digest[kDigestSize];
  Sha256Context sha;
  Sha256Init(&sha);
  const PassTaps taps = {place ? &sha : nullptr, place ? place->at : 0, unpack, false};
  uint32_t status = HashFilePrefix(file, int32_t(dataEnd), zero, zeroCount, digest, kPassPieceSize, &taps);
  if (status == 0) status = VerifyBinaryKindSlots(digest, signature, keys, slot);
  if (status != 0) DropUnpacked(unpack);
  if (status == 0 && countersign) {
    countersign->result = kCountersignMissing;
    if (place) {
      uint8_t shaDigest[kSha256Size];
      CountersignDigest(&sha, place->block, shaDigest);
      countersign->result = CheckCountersignature(place->block, place->directory, shaDigest, countersign->keys,
                                                  countersign->keyCount, &countersign->slot);
    }
  }
  return status;
}

// Kind 1. A code-signed installer is checked with the two fields zero first,
// so that it is hashed once; everything is also checked as it stands.
uint32_t VerifyBinary(DataSource &file, uint32_t dataEnd, const uint8_t signature[40], const KeyRecord keys[kKeySlots],
                      int *slot, CountersignRequest *countersign, PieceUnpack *unpack) {
  BlockPlace place;
  const BlockPlace *block = countersign && PlaceBlock(file, dataEnd, &place) ? &place : nullptr;
  PeSigningFields fields;
  if (SignedBeforeCodeSignature(file, dataEnd, &fields)) {
    const ZeroRange zero[] = {{fields.checksum, 4}, {fields.certEntry, 8}};
    if (CheckPass(file, dataEnd, zero, 2, signature, keys, slot, block, countersign, unpack) == 0) return 0;
  }
  return CheckPass(file, dataEnd, nullptr, 0, signature, keys, slot, block, countersign, unpack);
}

}  // namespace

uint32_t VerifySignedFile(int mode, DataSource &file, const KeyRecord keys[kKeySlots], int *slot,
                          CountersignRequest *countersign, PieceUnpack *unpack) {
  *slot = -1;
  if (unpack) {
    unpack->bytes = nullptr;
    unpack->produced = 0;
  }
  if (countersign) {
    countersign->result = kCountersignMissing;
    countersign->slot = -1;
  }
  if (!keys) return kSignatureFailed;
  int kind;
  uint32_t dataEnd;
  uint8_t payload[kSignatureSize];
  uint32_t status = FindSignatureTrailer(file, &kind, &dataEnd, payload);
  if (status != 0) return status;
  bool digestKind = kind == kTrailerTextDigest;
  if (!((mode == kVerifySigned && !digestKind) || (mode == kVerifyDigest && digestKind))) {
    return kSignatureFailed;
  }
  if (kind == kTrailerBinary) return VerifyBinary(file, dataEnd, payload, keys, slot, countersign, unpack);

  uint8_t *prefix;
  status = ReadPrefix(file, dataEnd, &prefix);
  if (status != 0) return status;
  uint8_t digest[kDigestSize];
  Md5Printable(prefix, dataEnd, digest);
  free(prefix);
  if (kind == kTrailerTextSignature) return VerifyTextKindSlots(digest, payload, keys, slot);
  return memcmp(digest, payload, kDigestSize) == 0 ? 0u : uint32_t(kSignatureFailed);
}
