/*
 * Decodes a package held in memory or read piece by piece. ParsePackageHeader chooses the packer
 * from the 16-byte magic and reads the two little-endian lengths that follow. UnpackStream passes
 * the stream to the zlib or LZMA decoder. BufferSource and BufferSink let those streaming decoders
 * read one whole buffer and fill one caller buffer. UnpackPackage chains the steps: parse the
 * header, allocate the output, check that the packed stream fits, then decode.
 */
#include "archive/unpack.h"

#include <string.h>

#include <new>

#include "archive/checkstatus.h"
#include "common/status.h"

namespace {

// Bytes at or past available count as zero, so a truncated header gives partial lengths without
// reading past the buffer: with available 18 and at 16, only bytes 16 and 17 contribute.
uint32_t U32At(const uint8_t *bytes, uint32_t available, uint32_t at) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (at + i < available) value |= uint32_t(bytes[at + i]) << (8 * i);
  return value;
}

// The whole packed buffer as a single piece.
class BufferSource : public PackedSource {
 public:
  BufferSource(const uint8_t *data, uint32_t length) : data_(data), length_(length) {}
  // Gives the whole buffer on the first call and returns 0 on the next, which ends the input; an
  // empty buffer ends it at once.
  uint32_t Next(const uint8_t **data) override {
    *data = data_;
    uint32_t n = length_;
    length_ = 0;
    return n;
  }

 private:
  const uint8_t *data_;
  uint32_t length_;
};

// Fills one caller-owned buffer from its start.
class BufferSink : public UnpackSink {
 public:
  BufferSink(uint8_t *data, uint32_t capacity) : data_(data), capacity_(capacity), filled_(0) {}
  // The callers pass one value as both capacity and limit. The decoders ask for room only while
  // below the limit, so this is never zero.
  uint8_t *Room(uint32_t *size) override {
    *size = capacity_ - filled_;
    return data_ + filled_;
  }
  int Filled(uint32_t count) override {
    filled_ += count;
    return 0;
  }

 private:
  uint8_t *data_;
  uint32_t capacity_;
  uint32_t filled_;
};

}  // namespace

uint32_t ParsePackageHeader(const uint8_t *bytes, uint32_t available, PackageHeader *header) {
  if (available >= 16 && memcmp(bytes, kMagicZlibPackage, 16) == 0) {
    header->packer = kPackerZlib;
  } else if (available >= 16 && memcmp(bytes, kMagicLzmaPackage, 16) == 0) {
    header->packer = kPackerLzma;
  } else {
    return kPackageFailed;
  }
  header->unpackedLength = U32At(bytes, available, kPackageUnpackedAt);
  header->packedLength = U32At(bytes, available, kPackagePackedAt);
  return 0;
}

uint32_t ParseRegionHeader(const uint8_t *bytes, uint32_t available, uint32_t length, PackageHeader *header) {
  if (ParsePackageHeader(bytes, available, header) != 0) return kPackageFailed;
  if (header->unpackedLength >= kImpossibleLength) return kPackageFailed;
  // The packed stream must fit behind the header bytes already read: with length 100 and available
  // 24, packedLength can be at most 76.
  if (header->packedLength > length - available) return kPackageFailed;
  return 0;
}

int UnpackStream(int packer, PackedSource &in, uint32_t limit, UnpackSink &out, uint32_t *produced) {
  *produced = 0;
  if (packer == kPackerZlib) return UnpackZlibStream(in, limit, out, produced);
  if (packer == kPackerLzma) return UnpackLzmaStream(in, limit, out, produced);
  return kPackageFailed;
}

int UnpackBuffer(int packer, const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  BufferSource in(src, srcLength);
  BufferSink out(dst, *dstLength);
  // *dstLength goes in as both capacity and limit and comes out as the count produced.
  return UnpackStream(packer, in, *dstLength, out, dstLength);
}

int UnpackIntoBuffer(int packer, PackedSource &in, uint8_t *dst, uint32_t *dstLength) {
  BufferSink out(dst, *dstLength);
  return UnpackStream(packer, in, *dstLength, out, dstLength);
}

uint32_t UnpackPackage(const uint8_t *package, uint32_t size, uint8_t **out, uint32_t *outLength) {
  *out = nullptr;
  uint32_t got = size < kPackageHeaderSize ? size : uint32_t(kPackageHeaderSize);
  PackageHeader header;
  if (ParsePackageHeader(package, got, &header) != 0) return kPackageFailed;

  uint8_t *buffer = new (std::nothrow) uint8_t[header.unpackedLength];
  if (!buffer) return kErrNotEnoughMemory;
  // The packed stream must lie inside the block.
  if (header.packedLength > size - got) {
    delete[] buffer;
    return kErrNotEnoughMemory;
  }

  uint32_t length = header.unpackedLength;
  // The decoder's own status is folded into kPackageFailed. length may come out below
  // unpackedLength when LZMA stops at an end marker.
  int status = UnpackBuffer(header.packer, package + got, header.packedLength, buffer, &length);
  if (status != 0) {
    delete[] buffer;
    return kPackageFailed;
  }
  *outLength = length;
  *out = buffer;
  return 0;
}
