// The partial-block buffering of a hash with 64-byte blocks (MD5, SHA-256):
// the caller's bytes complete the buffered block, whole blocks go to the
// compression function straight from the caller's memory, the rest waits.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// used: bytes already in block (0 to 63), before this call's length counted.
// compress(data, blocks) takes whole 64-byte blocks.
template <typename Compress>
void FeedBlocks(uint8_t block[64], size_t used, const uint8_t *p, size_t length, Compress compress) {
  if (length == 0) return;  // an empty piece may come with no buffer at all
  if (used) {
    size_t take = 64 - used < length ? 64 - used : length;
    memcpy(block + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    compress(block, 1);
  }
  if (length >= 64) compress(p, length / 64);
  p += length & ~size_t(63);
  length &= 63;
  if (length) memcpy(block, p, length);
}
