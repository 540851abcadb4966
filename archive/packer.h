// Packages: a 24-byte header (16-byte magic naming the packer, unpacked
// length, packed length, little-endian) followed by the packed stream.
#pragma once
#include <stdint.h>
#include "archive/format.h"
#include "archive/genfile.h"

enum PackerId { kPackerZlib = 1, kPackerLzma = 2 };

class DataPacker {
 public:
  virtual ~DataPacker() {}
  virtual int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) = 0;
  virtual int Unpack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) = 0;
  virtual uint32_t PackBound(uint32_t n) = 0;
};

class DataPackerZlib : public DataPacker {
 public:
  int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  int Unpack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  uint32_t PackBound(uint32_t n) override;
};

class DataPackerLzma : public DataPacker {
 public:
  int Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  int Unpack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) override;
  uint32_t PackBound(uint32_t n) override;
};

// Reads the package that starts at position 0 of file. On success *out is a
// new[] buffer owned by the caller (delete[]) and *outLength its length.
uint32_t UnpackPackage(CGenFile &file, uint8_t **out, uint32_t *outLength);
