#include "archive/filehash.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/filesource.h"
#include "archive/md5.h"
#include "common/status.h"

namespace {

// Clears the bytes of piece (file bytes at..at+n) that fall in a range.
void ZeroOverlaps(uint8_t *piece, uint64_t at, uint32_t n, const ZeroRange *zero, int zeroCount) {
  for (int i = 0; i < zeroCount; ++i) {
    uint64_t from = zero[i].offset, to = from + zero[i].length;
    if (from < at) from = at;
    if (to > at + n) to = at + n;
    if (from < to) memset(piece + (from - at), 0, size_t(to - from));
  }
}

}  // namespace

uint32_t HashFilePrefix(DataSource &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16],
                        uint32_t pieceSize, const Sha256Tap *tap) {
  memset(digest, 0, 16);
  int64_t size = file.Size();
  int64_t left = length;
  if (left <= 0) left += size;
  if (left < 0 || left > size) return kPackageFailed;
  if (tap && tap->length > left) return kErrInvalidParameter;
  if (pieceSize == 0) return kErrInvalidParameter;
  uint8_t *piece = static_cast<uint8_t *>(malloc(pieceSize));
  if (!piece) return kErrNotEnoughMemory;

  uint32_t status = 0;
  Md5Context ctx;
  Md5Init(&ctx);
  for (uint64_t at = 0; status == 0 && left > 0; at += pieceSize) {
    uint32_t n = left < pieceSize ? uint32_t(left) : pieceSize;
    int read = file.ReadAt(at, piece, n);
    if (read != kOk) {
      status = uint32_t(read);
      break;
    }
    ZeroOverlaps(piece, at, n, zero, zeroCount);
    Md5Update(&ctx, piece, n);
    if (tap && at < tap->length) {
      uint64_t shaLeft = tap->length - at;
      Sha256Update(tap->ctx, piece, shaLeft < n ? size_t(shaLeft) : n);
    }
    left -= n;
  }
  free(piece);
  if (status == 0) Md5Final(&ctx, digest);
  return status;
}

uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]) {
  memset(digest, 0, 16);
  FileSource file;
  int status = file.Open(path);
  if (status != kOk) return uint32_t(status);
  return HashFilePrefix(file, length, nullptr, 0, digest);
}
