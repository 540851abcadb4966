// MD5 over a file's first bytes, optionally with some byte ranges taken as
// zero, and SHA-256 over the same pieces where a caller asks for it.
#pragma once
#include <stdint.h>
#include "archive/datasource.h"
#include "archive/sha256.h"
#include "common/wide.h"

struct ZeroRange {
  uint32_t offset, length;
};

enum { kHashPieceSize = 0x10000 };

// A second digest taken from the same pieces, so that the file is read once:
// the SHA-256 of its first length bytes (zeroed ranges included), left open
// in ctx for the caller to finish.
struct Sha256Tap {
  Sha256Context *ctx;
  uint32_t length;  // at most the MD5's length
};

// MD5 of the open file's first length bytes (0 and below count back from
// the end), read from offset 0 in pieces of pieceSize bytes, with the given
// ranges taken as zero; with tap, also the SHA-256 that it describes. 0x20000011 when the length lies outside the file, 8
// when no piece buffer can be had, the file's last error when a read fails.
uint32_t HashFilePrefix(DataSource &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16],
                        uint32_t pieceSize = kHashPieceSize, const Sha256Tap *tap = nullptr);
// The same on a file opened here by path, nothing zeroed.
uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]);
