// MD5 over a file's first bytes, optionally with some byte ranges taken as
// zero, and from the same pieces, where a caller asks for them, the SHA-256
// and a package decoded into memory. The file is read once, on the calling
// thread; the MD5 runs there and everything else on a second thread where
// one can be had, so that the pass costs what the MD5 costs on two cores.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "archive/datasource.h"
#include "archive/sha256.h"
#include "common/wide.h"

struct ZeroRange {
  uint32_t offset, length;
};

enum { kHashPieceSize = 0x10000, kPassPieceSize = 0x80000 };

// A package stored inside the hashed bytes, decoded from the pieces the hash
// reads (after the zeroed ranges are applied: what is decoded is what was
// hashed). Decoding is an early start only: any failure (a package that
// does not decode, that does not lie wholly in the hashed bytes or in the
// SHA-256's part of them, that unpacks to more than largest, no memory, no
// second thread) leaves bytes nullptr and nothing else changed, so that the
// caller decodes the package later from the file, as it would without this.
struct PieceUnpack {
  uint32_t offset, length;      // in: the package's stored region
  uint32_t largest;             // in: the most it may unpack to
  void *(*allocate)(size_t);    // in: the output's memory (released with free)
  uint8_t *bytes;               // out: the unpacked bytes, or nullptr
  uint32_t produced;            // out: their count
};

// What the pass feeds besides the MD5.
struct PassTaps {
  Sha256Context *sha;   // the SHA-256 of the first shaLength bytes (zeroed ranges
  uint32_t shaLength;   // included), left open for the caller to finish; at most the MD5's length
  PieceUnpack *unpack;  // or nullptr
  bool oneThread;       // everything on the calling thread: the SHA-256 piece by piece, nothing decoded
};

// MD5 of the open file's first length bytes (0 and below count back from
// the end), read from offset 0 in pieces of pieceSize bytes, with the given
// ranges taken as zero; with taps, also what they describe. 0x20000011 when
// the length lies outside the file, 8 when no piece buffer can be had, the
// file's last error when a read fails; the taps' results count only for 0.
uint32_t HashFilePrefix(DataSource &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16],
                        uint32_t pieceSize = kHashPieceSize, const PassTaps *taps = nullptr);
// The same on a file opened here by path, nothing zeroed.
uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]);
