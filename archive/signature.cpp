// Checking the trailer that closes a file's signed data.
#include "archive/signature.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/keyslots.h"
#include "archive/pefields.h"
#include "common/status.h"

namespace {

const uint32_t kMostPadding = 7;

// The file's first length bytes in a new buffer (free it).
uint32_t ReadPrefix(CUFile &file, uint32_t length, uint8_t **prefix) {
  *prefix = static_cast<uint8_t *>(malloc(length ? length : 1));
  if (!*prefix) return kErrNotEnoughMemory;
  uint32_t status = 0;
  if (file.Seek(0, SEEK_SET) != 0) status = kSignatureFailed;
  else if (!file.Read(*prefix, length)) status = uint32_t(file.m_lastError);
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
bool SignedBeforeCodeSignature(CUFile &file, uint32_t dataEnd, PeSigningFields *fields) {
  uint32_t size = file.GetSize();
  if (!ReadPeSigningFields(file, fields) || fields->certTable == 0) return false;
  if (fields->certSize == 0 || uint64_t(fields->certTable) + fields->certSize != size) return false;
  uint64_t trailerEnd = uint64_t(dataEnd) + kBinaryTrailerSize;
  if (trailerEnd > fields->certTable || fields->certTable - trailerEnd > kMostPadding) return false;
  uint8_t padding[kMostPadding];
  uint32_t padded = uint32_t(fields->certTable - trailerEnd);
  if (padded && !ReadAt(file, trailerEnd, padding, padded)) return false;
  for (uint32_t i = 0; i < padded; ++i)
    if (padding[i] != 0) return false;
  char magic[sizeof kMagicSelfExtract];
  if (dataEnd < kSelfExtractTrailerSize || !ReadAt(file, dataEnd - sizeof magic, magic, sizeof magic) ||
      memcmp(magic, kMagicSelfExtract, sizeof magic) != 0)
    return false;
  return IsCertificateTable(file, fields->certTable, fields->certSize);
}

// Kind 1. A code-signed installer is checked with the two fields zero first,
// so that it is hashed once; everything is also checked as it stands.
uint32_t VerifyBinary(CUFile &file, uint32_t dataEnd, const uint8_t signature[40], const KeyRecord keys[kKeySlots],
                      int *slot) {
  uint8_t digest[kDigestSize];
  PeSigningFields fields;
  if (SignedBeforeCodeSignature(file, dataEnd, &fields)) {
    const ZeroRange zero[] = {{fields.checksum, 4}, {fields.certEntry, 8}};
    if (HashFilePrefix(file, int32_t(dataEnd), zero, 2, digest) == 0 &&
        VerifyBinaryKindSlots(digest, signature, keys, slot) == 0)
      return 0;
  }
  uint32_t status = HashFilePrefix(file, int32_t(dataEnd), nullptr, 0, digest);
  if (status != 0) return status;
  return VerifyBinaryKindSlots(digest, signature, keys, slot);
}

}  // namespace

uint32_t VerifySignedFile(int mode, CUFile &file, const KeyRecord keys[kKeySlots], int *slot) {
  *slot = -1;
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
  if (kind == kTrailerBinary) return VerifyBinary(file, dataEnd, payload, keys, slot);

  uint8_t *prefix;
  status = ReadPrefix(file, dataEnd, &prefix);
  if (status != 0) return status;
  uint8_t digest[kDigestSize];
  Md5Printable(prefix, dataEnd, digest);
  free(prefix);
  if (kind == kTrailerTextSignature) return VerifyTextKindSlots(digest, payload, keys, slot);
  return memcmp(digest, payload, kDigestSize) == 0 ? 0u : uint32_t(kSignatureFailed);
}
