#include "writer/packer.h"

#include <stdlib.h>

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

uint32_t DataPackerLzma::PackBound(uint32_t n) { return Saturate(uint64_t(n) * 11 / 10 + 0x4000); }
