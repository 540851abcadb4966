// MD5 over a file's first bytes, optionally with some byte ranges taken as
// zero.
#pragma once
#include <stdint.h>
#include "archive/genfile.h"
#include "common/wide.h"

struct ZeroRange {
  uint32_t offset, length;
};

enum { kHashPieceSize = 0x10000 };

// MD5 of the open file's first length bytes (0 and below count back from
// the end), read from offset 0 in pieces of pieceSize bytes, with the given
// ranges taken as zero. 0x20000011 when the length lies outside the file, 8
// when no piece buffer can be had, the file's last error when a read fails.
uint32_t HashFilePrefix(CUFile &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16],
                        uint32_t pieceSize = kHashPieceSize);
// The same on a file opened here by path, nothing zeroed.
uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]);
