// The packers' encoders: how the writer makes the packed stream of a
// package. The stub only decodes (archive/unpack.h) and links none of this.
#pragma once
#include <stdint.h>
#include "archive/unpack.h"

class DataPacker {
 public:
  virtual ~DataPacker() {}
  virtual int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) = 0;
  virtual uint32_t PackBound(uint32_t n) = 0;
};

class DataPackerZlib : public DataPacker {
 public:
  int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  uint32_t PackBound(uint32_t n) override;
};

class DataPackerLzma : public DataPacker {
 public:
  int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  uint32_t PackBound(uint32_t n) override;
};
