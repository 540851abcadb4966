// The packers' encoders: how the writer makes the packed stream of a
// package. The stub only decodes (archive/unpack.h) and links none of this.
#pragma once
#include <stdint.h>
#include <functional>
#include <string>

#include "archive/unpack.h"
#include "writer/bytestream.h"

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

// Packs source, read in pieces to its end, into sink as the packer's stream
// (no package header): the same bytes as the one-shot packers above give for
// the whole input. expectedSize is the input's size as known before reading
// (LZMA sizes its match finder by it, as the one-shot call does by its
// buffer). threads 2 runs LZMA's match finder on a thread of its own (the
// same stream, sooner); zlib always takes one. onRead gets each piece's size
// as it is read. *read receives the bytes read. Returns 0, or a status with
// *error set: 87 past 2 GiB of input, 82 when source or sink fails, or the
// packer's own failure code.
int PackStream(int packer, ByteSource &source, uint64_t expectedSize, int threads, ByteSink &sink,
               const std::function<void(size_t)> &onRead, uint64_t *read, std::string *error);
