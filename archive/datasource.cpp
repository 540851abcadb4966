/*
 * Reads from byte sources: a memory span copied in place, a read clipped where the source ends,
 * and little-endian numbers read whole or not at all.
 */
#include "archive/datasource.h"

#include <string.h>

#include "common/status.h"

int SpanSource::ReadAt(uint64_t position, void *buffer, uint32_t length) {
  // With size 10, position 8 and length 4 this returns 38 and copies nothing.
  if (!InsideSize(position, length, size_)) return kErrHandleEof;
  if (length) memcpy(buffer, data_ + position, length);
  return kOk;
}

int ReadUpTo(DataSource &source, uint64_t position, void *buffer, uint32_t length, uint32_t *got) {
  *got = 0;
  uint32_t size = source.Size();
  // A position at or past the end leaves 0, so no read is made and *got stays 0.
  uint32_t left = position < size ? uint32_t(size - position) : 0;
  uint32_t n = length < left ? length : left;
  int status = n ? source.ReadAt(position, buffer, n) : int(kOk);
  if (status == kOk) *got = n;
  return status;
}

bool ReadU16LE(DataSource &source, uint64_t position, uint32_t *value) {
  uint8_t bytes[2];
  // A short read fails the whole number; *value keeps what it held.
  if (source.ReadAt(position, bytes, sizeof bytes) != kOk) return false;
  *value = LoadU16LE(bytes);
  return true;
}

bool ReadU32LE(DataSource &source, uint64_t position, uint32_t *value) {
  uint8_t bytes[4];
  if (source.ReadAt(position, bytes, sizeof bytes) != kOk) return false;
  *value = LoadU32LE(bytes);
  return true;
}
