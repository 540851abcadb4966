#include "archive/packer.h"

#include <stdio.h>  // SEEK_SET
#include <stdlib.h>
#include <string.h>

#include <new>

#include "LzmaDec.h"
#include "LzmaEnc.h"
#include "common/status.h"
#include "zlib.h"

namespace {

const uint32_t kLzmaPropsSize = LZMA_PROPS_SIZE;

// Bounds are computed wide and saturate, so that a huge input gets a
// capacity the packer then reports as too small instead of a wrapped one.
uint32_t Saturate(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

void *LzmaAlloc(ISzAllocPtr, size_t size) { return size ? malloc(size) : nullptr; }
void LzmaFree(ISzAllocPtr, void *address) { free(address); }
const ISzAlloc kLzmaHeap = {LzmaAlloc, LzmaFree};

}  // namespace

// ---- zlib

int DataPackerZlib::Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  uLongf length = *dstLength;
  int status = compress2(dst, &length, src, srcLength, 9);
  *dstLength = uint32_t(length);
  return status;
}

int DataPackerZlib::Unpack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  uLongf length = *dstLength;
  int status = uncompress(dst, &length, src, srcLength);
  *dstLength = uint32_t(length);
  return status;
}

uint32_t DataPackerZlib::PackBound(uint32_t n) { return Saturate(uint64_t(n) + n / 1000 + 12); }

// ---- LZMA: 5 property bytes, then a raw stream without end marker.

int DataPackerLzma::Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  if (*dstLength <= kLzmaPropsSize) return kErrMoreData;
  // The level-5 settings, spelled out so that every package carries the
  // properties 5D 00 00 00 01 whatever the SDK's defaults become.
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1u << 24;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;
  props.fb = 32;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.writeEndMark = 0;
  props.numThreads = 1;
  SizeT streamLength = *dstLength - kLzmaPropsSize;
  SizeT propsSize = kLzmaPropsSize;
  int status = LzmaEncode(dst + kLzmaPropsSize, &streamLength, src, srcLength, &props, dst,
                          &propsSize, 0, nullptr, &kLzmaHeap, &kLzmaHeap);
  *dstLength = uint32_t(kLzmaPropsSize + streamLength);
  return status;
}

int DataPackerLzma::Unpack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  if (srcLength < kLzmaPropsSize) {
    *dstLength = 0;
    return SZ_ERROR_INPUT_EOF;
  }
  SizeT produced = *dstLength;
  SizeT streamLength = srcLength - kLzmaPropsSize;
  ELzmaStatus finish;
  int status = LzmaDecode(dst, &produced, src + kLzmaPropsSize, &streamLength, src, kLzmaPropsSize,
                          LZMA_FINISH_ANY, &finish, &kLzmaHeap);
  *dstLength = uint32_t(produced);
  if (status != SZ_OK) return status;
  // Without an end marker only the header's length ends the stream: input
  // left over means that length was wrong.
  if (streamLength != srcLength - kLzmaPropsSize) return kErrUnusedInput;
  return 0;
}

uint32_t DataPackerLzma::PackBound(uint32_t n) { return Saturate(uint64_t(n) * 11 / 10 + 0x4000); }

// ---- packages

uint32_t UnpackPackage(CGenFile &file, uint8_t **out, uint32_t *outLength) {
  *out = nullptr;
  char magic[16] = {};
  file.Seek(0, SEEK_SET);
  file.Read(magic, sizeof magic);
  int packerId;
  if (memcmp(magic, kMagicZlibPackage, sizeof magic) == 0) {
    packerId = kPackerZlib;
  } else if (memcmp(magic, kMagicLzmaPackage, sizeof magic) == 0) {
    packerId = kPackerLzma;
  } else {
    return kPackageFailed;
  }

  uint32_t unpackedLength = ReadU32LE(file);
  uint32_t packedLength = ReadU32LE(file);
  uint8_t *buffer = new (std::nothrow) uint8_t[unpackedLength];
  if (!buffer) return kErrNotEnoughMemory;
  // The packed stream must lie inside the file: a disk file would otherwise
  // hand out a zero-filled block.
  uint32_t size = file.GetSize();
  uint8_t *block = nullptr;
  if (file.m_position <= size && packedLength <= size - file.m_position) {
    block = file.ReadBlock(packedLength);
  }
  if (!block) {
    delete[] buffer;
    return kErrNotEnoughMemory;
  }

  DataPackerZlib zlibPacker;
  DataPackerLzma lzmaPacker;
  DataPacker &packer = packerId == kPackerZlib ? static_cast<DataPacker &>(zlibPacker)
                                               : static_cast<DataPacker &>(lzmaPacker);
  uint32_t length = unpackedLength;
  int status = packer.Unpack(block, packedLength, buffer, &length);
  file.ReleaseBlock(block);
  if (status != 0) {
    delete[] buffer;
    return kPackageFailed;
  }
  *outLength = length;
  *out = buffer;
  return 0;
}
