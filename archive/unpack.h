// Decoding packages: the 24-byte header (magic naming the packer, unpacked
// length, packed length) and the packed stream behind it. The decoders read
// the packed bytes and hand out the unpacked ones piece by piece, so neither
// side need be held whole; UnpackPackage is the in-memory form over them.
#pragma once
#include <stdint.h>
#include "archive/format.h"

enum PackerId { kPackerZlib = 1, kPackerLzma = 2 };

// Where packed bytes come from. Next points *data at the next piece and
// returns its length, 0 once there is no more.
class PackedSource {
 public:
  virtual uint32_t Next(const uint8_t **data) = 0;

 protected:
  ~PackedSource() {}
};

// Where unpacked bytes go. Room gives the space for the next piece (at least
// one byte); Filled says how much of it was written and returns 0 to go on,
// or a status that stops the decoder, which then returns it.
class UnpackSink {
 public:
  virtual uint8_t *Room(uint32_t *size) = 0;
  virtual int Filled(uint32_t count) = 0;

 protected:
  ~UnpackSink() {}
};

// No installer reaches 2 GiB (the file layer's offsets are signed 32-bit),
// so nothing inside one can be this long. Such lengths are refused as the
// whole-block reads refused them, for want of memory, instead of writing
// gigabytes of zeros past the end of the file.
const uint32_t kImpossibleLength = 0x7FFFFFFFu;

struct PackageHeader {
  int packer;  // PackerId
  uint32_t unpackedLength;
  uint32_t packedLength;
};

// Reads a header from the first `available` bytes of a package; bytes past
// them count as zero. 0, or 0x20000011 when the magic names no packer.
uint32_t ParsePackageHeader(const uint8_t *bytes, uint32_t available, PackageHeader *header);

// The header of the package stored in a region of length bytes, read from
// the region's first `available` bytes (at most kPackageHeaderSize), with
// the limits the region sets: 0, or 0x20000011 when the magic names no
// packer, the unpacked length is impossible or the packed stream would run
// past the region.
uint32_t ParseRegionHeader(const uint8_t *bytes, uint32_t available, uint32_t length, PackageHeader *header);

// Decodes one packed stream into at most `limit` bytes (the header's
// unpacked length). *produced is the count handed to the sink. Returns the
// packer's own status:
//   zlib: 0 (stream ended), -5 (output does not fit in limit), -3 (damaged,
//         bad check value, or input ended first), -4 (no memory);
//   LZMA: 0 (limit reached or end marker, all input used), 1 (damaged),
//         2 (no memory), 4 (unsupported properties), 6 (input ended first,
//         or fewer than 5 property bytes), 1001 (input left over).
// A status from the sink's Filled is returned as it is. Bytes behind a zlib
// stream are not read; an LZMA stream must use all of its input.
int UnpackStream(int packer, PackedSource &in, uint32_t limit, UnpackSink &out, uint32_t *produced);
int UnpackZlibStream(PackedSource &in, uint32_t limit, UnpackSink &out, uint32_t *produced);
int UnpackLzmaStream(PackedSource &in, uint32_t limit, UnpackSink &out, uint32_t *produced);

// One packed buffer into one output buffer of capacity *dstLength, which
// comes out as the count written. Statuses as UnpackStream.
int UnpackBuffer(int packer, const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength);

// One packed stream from in into one buffer of capacity *dstLength, which
// comes out as the count written. Statuses as UnpackStream.
int UnpackIntoBuffer(int packer, PackedSource &in, uint8_t *dst, uint32_t *dstLength);

// Unpacks the package that starts at package[0] (size bytes) into memory. On
// success *out is a new[] buffer owned by the caller (delete[]) and
// *outLength the count unpacked. 0; 0x20000011 for an unknown magic or a
// stream that does not decode; 8 when the output cannot be allocated or the
// packed length runs past the end of the block.
uint32_t UnpackPackage(const uint8_t *package, uint32_t size, uint8_t **out, uint32_t *outLength);
