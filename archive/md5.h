// MD5 (RFC 1321), incremental.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct Md5Context {
  uint64_t bits;       // count of bits hashed
  uint32_t state[4];   // chaining values
  uint8_t block[64];   // partial block
};

void Md5Init(Md5Context *ctx);
void Md5Update(Md5Context *ctx, const void *data, size_t length);
void Md5Final(Md5Context *ctx, uint8_t digest[16]);

// MD5 of a memory buffer in one pass.
void Md5Buffer(const uint8_t *bytes, uint32_t length, uint8_t digest[16]);
// MD5 of the printable bytes (0x20 to 0x7F) of a buffer, in their order;
// Md5UpdatePrintable adds a buffer's printable bytes to a running digest.
void Md5UpdatePrintable(Md5Context *ctx, const uint8_t *bytes, size_t length);
void Md5Printable(const uint8_t *bytes, uint32_t length, uint8_t digest[16]);
