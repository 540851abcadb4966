// Finding the trailer that closes a file's signed data, and checking it.
#include "archive/signature.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/md5.h"
#include "common/status.h"

namespace {

const uint32_t kMagicSize = kTrailerMagicSize;
const uint32_t kTextScanPositions = 100;
const uint32_t kHashPiece = 2048;

// Reads count bytes at an absolute position. A seek or read that falls short
// counts as not finding what was looked for.
bool ReadAt(CUFile &file, uint64_t position, void *dst, uint32_t count) {
  if (position > 0x7FFFFFFF) return false;
  if (file.Seek(int32_t(position), SEEK_SET) != int32_t(position)) return false;
  return file.Read(dst, count);
}

bool ReadLE(CUFile &file, uint64_t position, uint32_t bytes, uint32_t *value) {
  uint8_t b[4] = {};
  if (!ReadAt(file, position, b, bytes)) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

// Where a PE image's headers keep the two fields that a code signature
// (Authenticode) added later rewrites: the checksum and the certificate-table
// entry, whose first field is the certificate table's file offset.
struct PeSigningFields {
  uint32_t checksum;   // file offset of the 4-byte checksum
  uint32_t certEntry;  // file offset of the 8-byte certificate-table entry
  uint32_t certTable;  // the table's file offset, 0 when there is none
};

bool ReadPeSigningFields(CUFile &file, PeSigningFields *fields) {
  uint8_t mz[2];
  if (!ReadAt(file, 0, mz, 2)) return false;
  if (!((mz[0] == 'M' && mz[1] == 'Z') || (mz[0] == 'Z' && mz[1] == 'M'))) return false;
  uint32_t pe, machine, optionalSize, directories, table;
  uint8_t signature[4];
  if (!ReadLE(file, 60, 4, &pe) || !ReadAt(file, pe, signature, 4)) return false;
  if (memcmp(signature, "PE\0\0", 4) != 0) return false;
  // COFF header at pe + 4: machine, then the optional header's size at +16.
  if (!ReadLE(file, uint64_t(pe) + 4, 2, &machine)) return false;
  if (!ReadLE(file, uint64_t(pe) + 20, 2, &optionalSize) || optionalSize < 96) return false;
  // The 64-bit layout is chosen by the machine alone, not by the optional
  // header's magic. Its directory count sits at 92 (108), entries follow.
  bool wide = machine == 0x0200 || machine == 0x8664;
  uint64_t count = uint64_t(pe) + 24 + (wide ? 108 : 92);
  if (!ReadLE(file, count, 4, &directories) || directories < 5) return false;
  if (!ReadLE(file, count + 4 + 4 * 8, 4, &table)) return false;
  fields->checksum = pe + 24 + 64;
  fields->certEntry = uint32_t(count + 4 + 4 * 8);
  fields->certTable = table;
  return true;
}

// The position just past the binary trailer of a PE image: the file offset
// of its certificate table, read from the headers.
bool CertificateTableOffset(CUFile &file, uint32_t *offset) {
  PeSigningFields fields;
  if (!ReadPeSigningFields(file, &fields)) return false;
  *offset = fields.certTable;
  return fields.certTable != 0;
}

// Scans from size - 8 downward, at most 100 positions and never position 0,
// for magic. Takes the wanted-th match, or the first when there are fewer.
bool ScanForMagic(CUFile &file, const char magic[8], int wanted, uint32_t *position) {
  uint32_t size = file.GetSize();
  if (size <= kMagicSize) return false;
  uint32_t highest = size - kMagicSize;
  uint32_t lowest = highest >= kTextScanPositions ? highest - (kTextScanPositions - 1) : 1;
  uint8_t tail[kTextScanPositions - 1 + kMagicSize];
  if (!ReadAt(file, lowest, tail, size - lowest)) return false;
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

// Each pair on its own through the C library's base-16 conversion, low 8
// bits kept: a pair that is not hexadecimal gives a wrong byte, not an error.
void DecodeHexPairs(const uint8_t *text, uint32_t bytes, uint8_t *out) {
  for (uint32_t i = 0; i < bytes; ++i) {
    char pair[3] = {char(text[2 * i]), char(text[2 * i + 1]), 0};
    out[i] = uint8_t(strtoul(pair, nullptr, 16));
  }
}

// A text block: magic, hexadecimal payload, magic. The scan finds the closing
// magic; the block must open with the magic as well.
uint32_t FindTextTrailer(CUFile &file, const char magic[8], int wanted, uint32_t blockSize,
                         uint32_t payloadSize, uint32_t *dataEnd, uint8_t *payload) {
  uint32_t m;
  if (!ScanForMagic(file, magic, wanted, &m)) return kSignatureFailed;
  uint32_t closing = blockSize - kMagicSize;
  if (m < closing) return kSignatureFailed;
  uint8_t block[kTextSignatureTrailerSize];
  if (!ReadAt(file, m - closing, block, blockSize)) return kSignatureFailed;
  if (memcmp(block, magic, kMagicSize) != 0) return kSignatureFailed;
  DecodeHexPairs(block + kMagicSize, payloadSize, payload);
  *dataEnd = m - closing;
  return 0;
}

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

// Slots 1 to 3 select those keys, anything else slot 0.
const uint8_t *KeyForSlot(const KeyRecord keys[kKeySlots], int slot) {
  return keys[slot >= 1 && slot <= 3 ? slot : 0];
}

uint32_t VerifyWithSlots(const uint8_t digest[16], const uint8_t signature[40], const KeyRecord keys[kKeySlots],
                         const int *slots, int count, int *verified) {
  for (int i = 0; i < count; ++i) {
    if (DsaVerifyDigest(digest, kDigestSize, signature, KeyForSlot(keys, slots[i])) == 0) {
      *verified = slots[i];
      return 0;
    }
  }
  return kSignatureFailed;
}

// MD5 of a file's first length bytes (0 and below count back from the end),
// read in 2048-byte pieces, with the given byte ranges taken as zero.
struct ZeroRange {
  uint32_t offset, length;
};

uint32_t HashFilePrefix(CUFile &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16]) {
  memset(digest, 0, kDigestSize);
  int64_t size = file.GetSize();
  int64_t left = length;
  if (left <= 0) left += size;
  if (left < 0 || left > size) return kPackageFailed;

  uint8_t piece[kHashPiece];
  Md5Context ctx;
  Md5Init(&ctx);
  if (file.Seek(0, SEEK_SET) != 0) return uint32_t(kSignatureFailed);
  for (uint64_t at = 0; left > 0; at += kHashPiece) {
    uint32_t n = left < kHashPiece ? uint32_t(left) : kHashPiece;
    if (!file.Read(piece, n)) return uint32_t(file.m_lastError);
    for (int i = 0; i < zeroCount; ++i) {
      for (uint64_t b = zero[i].offset; b < uint64_t(zero[i].offset) + zero[i].length; ++b) {
        if (b >= at && b < at + n) piece[b - at] = 0;
      }
    }
    Md5Update(&ctx, piece, n);
    left -= n;
  }
  Md5Final(&ctx, digest);
  return 0;
}

// A code signature added after ours rewrites the checksum and the
// certificate-table entry, inside the data our signature covers. When the
// trailer was found in front of a certificate table, the signature is also
// accepted over the data with those two fields zero, as they were when the
// file was signed.
uint32_t VerifyBeforeCodeSignature(CUFile &file, uint32_t dataEnd, const uint8_t signature[40],
                                   const KeyRecord keys[kKeySlots], const int *slots, int slotCount, int *verified) {
  PeSigningFields fields;
  if (HasBinaryMagicAt(file, file.GetSize() - kMagicSize) || !ReadPeSigningFields(file, &fields) ||
      fields.certTable == 0) {
    return kSignatureFailed;
  }
  const ZeroRange zero[] = {{fields.checksum, 4}, {fields.certEntry, 8}};
  uint8_t digest[kDigestSize];
  if (HashFilePrefix(file, int32_t(dataEnd), zero, 2, digest) != 0) return kSignatureFailed;
  return VerifyWithSlots(digest, signature, keys, slots, slotCount, verified);
}

}  // namespace

bool HasBinaryMagicAt(CUFile &file, uint32_t position) {
  char magic[kMagicSize];
  return ReadAt(file, position, magic, kMagicSize) && memcmp(magic, kMagicBinary, kMagicSize) == 0;
}

uint32_t FindBinaryTrailer(CUFile &file, uint32_t *dataEnd, uint8_t signature[40]) {
  uint32_t size = file.GetSize();
  if (size < kBinaryTrailerSize) return kSignatureFailed;
  uint32_t m = size - kMagicSize;
  if (!HasBinaryMagicAt(file, m)) {
    // Behind a PE image's trailer may come up to 7 zero bytes of alignment,
    // then the certificate table.
    uint32_t c;
    if (!CertificateTableOffset(file, &c)) return kSignatureFailed;
    if (c > 7) {
      for (int i = 0; i < 7; ++i) {
        uint8_t b;
        if (!ReadAt(file, c - 1, &b, 1) || b != 0) break;
        --c;
      }
    }
    if (c < kBinaryTrailerSize) return kSignatureFailed;
    m = c - kMagicSize;
    if (!HasBinaryMagicAt(file, m)) return kSignatureFailed;
  }
  if (!ReadAt(file, m - kSignatureSize, signature, kSignatureSize)) return kSignatureFailed;
  *dataEnd = m - kSignatureSize;
  return 0;
}

uint32_t FindTextSignatureTrailer(CUFile &file, uint32_t *dataEnd, uint8_t signature[40]) {
  // A third magic within reach is the closing magic of an earlier block.
  return FindTextTrailer(file, kMagicTextSignature, 3, kTextSignatureTrailerSize, kSignatureSize,
                         dataEnd, signature);
}

uint32_t FindTextDigestTrailer(CUFile &file, uint32_t *dataEnd, uint8_t digest[16]) {
  return FindTextTrailer(file, kMagicTextDigest, 1, kTextDigestTrailerSize, kDigestSize, dataEnd,
                         digest);
}

uint32_t FindSignatureTrailer(CUFile &file, int *kind, uint32_t *dataEnd, uint8_t payload[40]) {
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
  CUFile file;
  if (!file.OpenRead(path)) return uint32_t(file.m_lastError);
  return FindSignatureTrailer(file, kind, dataEnd, payload);
}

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

  uint8_t digest[kDigestSize];
  if (kind == kTrailerBinary) {
    status = HashFilePrefix(file, int32_t(dataEnd), nullptr, 0, digest);
    if (status != 0) return status;
    static const int kBinarySlots[] = {1, 0, 2};
    status = VerifyWithSlots(digest, payload, keys, kBinarySlots, 3, slot);
    if (status == kSignatureFailed)
      status = VerifyBeforeCodeSignature(file, dataEnd, payload, keys, kBinarySlots, 3, slot);
    return status;
  }

  uint8_t *prefix;
  status = ReadPrefix(file, dataEnd, &prefix);
  if (status != 0) return status;
  Md5Printable(prefix, dataEnd, digest);
  free(prefix);
  if (kind == kTrailerTextSignature) {
    static const int kTextSlots[] = {1, 3, 0, 2};
    return VerifyWithSlots(digest, payload, keys, kTextSlots, 4, slot);
  }
  return memcmp(digest, payload, kDigestSize) == 0 ? 0u : uint32_t(kSignatureFailed);
}

uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]) {
  memset(digest, 0, kDigestSize);
  CUFile file;
  if (!file.OpenRead(path)) return uint32_t(file.m_lastError);
  return HashFilePrefix(file, length, nullptr, 0, digest);
}

void Md5Printable(const uint8_t *bytes, uint32_t length, uint8_t digest[16]) {
  // Filtered in pieces through a buffer of fixed size, so that no
  // allocation can fail; the digest is that of the whole filtered copy.
  uint8_t piece[1024];
  uint32_t used = 0;
  Md5Context ctx;
  Md5Init(&ctx);
  for (uint32_t i = 0; i < length; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7F) continue;
    piece[used++] = bytes[i];
    if (used == sizeof piece) {
      Md5Update(&ctx, piece, used);
      used = 0;
    }
  }
  Md5Update(&ctx, piece, used);
  Md5Final(&ctx, digest);
}

void Md5Buffer(const uint8_t *bytes, uint32_t length, uint8_t digest[16]) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, bytes, length);
  Md5Final(&ctx, digest);
}
