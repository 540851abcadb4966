/*
 * Computes MD5 digests: Md5Init sets the chaining values, Md5Update buffers input and runs
 * Transform over whole 64-byte blocks, and Md5Final pads the message, appends its bit count and
 * writes the state out little-endian. The context's bit count is the only record of how many bytes
 * wait in its partial block, so calls must run Init, then any Updates, then Final once.
 * Md5Printable and Md5Buffer wrap the three calls for one buffer, the former passing only bytes
 * 0x20 to 0x7F.
 */
#include "archive/md5.h"

#include "archive/blockfeed.h"

#include <string.h>

namespace {

// Reads four bytes as a little-endian word; both branches give the same value, the first through
// memcpy so that an unaligned pointer is allowed.
inline uint32_t LoadLE(const uint8_t *p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  memcpy(&v, p, 4);  // one unaligned load on little-endian machines
  return v;
#else
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

inline void StoreLE(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Every call in this file passes a shift between 4 and 23, so neither shift is by 32.
inline uint32_t Rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }

// The round functions, written so that each step's chain through b is as
// short as possible: in G the term without b is added first.
#define MD5_F(a, b, c, d, x, t, s) a = Rotl(a + (d ^ (b & (c ^ d))) + x + t, s) + b
#define MD5_G(a, b, c, d, x, t, s) a = Rotl(a + x + t + (c & ~d) + (b & d), s) + b
#define MD5_H(a, b, c, d, x, t, s) a = Rotl(a + (b ^ c ^ d) + x + t, s) + b
#define MD5_I(a, b, c, d, x, t, s) a = Rotl(a + (c ^ (b | ~d)) + x + t, s) + b

// Runs the 64 steps on each of blocks consecutive 64-byte blocks, keeping the chaining values in
// locals and storing them back once at the end.
void Transform(uint32_t state[4], const uint8_t *data, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    const uint32_t x0 = LoadLE(data), x1 = LoadLE(data + 4), x2 = LoadLE(data + 8),
                   x3 = LoadLE(data + 12), x4 = LoadLE(data + 16), x5 = LoadLE(data + 20),
                   x6 = LoadLE(data + 24), x7 = LoadLE(data + 28), x8 = LoadLE(data + 32),
                   x9 = LoadLE(data + 36), x10 = LoadLE(data + 40), x11 = LoadLE(data + 44),
                   x12 = LoadLE(data + 48), x13 = LoadLE(data + 52), x14 = LoadLE(data + 56),
                   x15 = LoadLE(data + 60);
    // Saved so that each block's result is added to the values it started from.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    // Each round applies its function 16 times, rotating the roles of a, b, c and d by one
    // position per step and taking the message words in its own order.
    MD5_F(a, b, c, d, x0, 0xd76aa478, 7);
    MD5_F(d, a, b, c, x1, 0xe8c7b756, 12);
    MD5_F(c, d, a, b, x2, 0x242070db, 17);
    MD5_F(b, c, d, a, x3, 0xc1bdceee, 22);
    MD5_F(a, b, c, d, x4, 0xf57c0faf, 7);
    MD5_F(d, a, b, c, x5, 0x4787c62a, 12);
    MD5_F(c, d, a, b, x6, 0xa8304613, 17);
    MD5_F(b, c, d, a, x7, 0xfd469501, 22);
    MD5_F(a, b, c, d, x8, 0x698098d8, 7);
    MD5_F(d, a, b, c, x9, 0x8b44f7af, 12);
    MD5_F(c, d, a, b, x10, 0xffff5bb1, 17);
    MD5_F(b, c, d, a, x11, 0x895cd7be, 22);
    MD5_F(a, b, c, d, x12, 0x6b901122, 7);
    MD5_F(d, a, b, c, x13, 0xfd987193, 12);
    MD5_F(c, d, a, b, x14, 0xa679438e, 17);
    MD5_F(b, c, d, a, x15, 0x49b40821, 22);

    MD5_G(a, b, c, d, x1, 0xf61e2562, 5);
    MD5_G(d, a, b, c, x6, 0xc040b340, 9);
    MD5_G(c, d, a, b, x11, 0x265e5a51, 14);
    MD5_G(b, c, d, a, x0, 0xe9b6c7aa, 20);
    MD5_G(a, b, c, d, x5, 0xd62f105d, 5);
    MD5_G(d, a, b, c, x10, 0x02441453, 9);
    MD5_G(c, d, a, b, x15, 0xd8a1e681, 14);
    MD5_G(b, c, d, a, x4, 0xe7d3fbc8, 20);
    MD5_G(a, b, c, d, x9, 0x21e1cde6, 5);
    MD5_G(d, a, b, c, x14, 0xc33707d6, 9);
    MD5_G(c, d, a, b, x3, 0xf4d50d87, 14);
    MD5_G(b, c, d, a, x8, 0x455a14ed, 20);
    MD5_G(a, b, c, d, x13, 0xa9e3e905, 5);
    MD5_G(d, a, b, c, x2, 0xfcefa3f8, 9);
    MD5_G(c, d, a, b, x7, 0x676f02d9, 14);
    MD5_G(b, c, d, a, x12, 0x8d2a4c8a, 20);

    MD5_H(a, b, c, d, x5, 0xfffa3942, 4);
    MD5_H(d, a, b, c, x8, 0x8771f681, 11);
    MD5_H(c, d, a, b, x11, 0x6d9d6122, 16);
    MD5_H(b, c, d, a, x14, 0xfde5380c, 23);
    MD5_H(a, b, c, d, x1, 0xa4beea44, 4);
    MD5_H(d, a, b, c, x4, 0x4bdecfa9, 11);
    MD5_H(c, d, a, b, x7, 0xf6bb4b60, 16);
    MD5_H(b, c, d, a, x10, 0xbebfbc70, 23);
    MD5_H(a, b, c, d, x13, 0x289b7ec6, 4);
    MD5_H(d, a, b, c, x0, 0xeaa127fa, 11);
    MD5_H(c, d, a, b, x3, 0xd4ef3085, 16);
    MD5_H(b, c, d, a, x6, 0x04881d05, 23);
    MD5_H(a, b, c, d, x9, 0xd9d4d039, 4);
    MD5_H(d, a, b, c, x12, 0xe6db99e5, 11);
    MD5_H(c, d, a, b, x15, 0x1fa27cf8, 16);
    MD5_H(b, c, d, a, x2, 0xc4ac5665, 23);

    MD5_I(a, b, c, d, x0, 0xf4292244, 6);
    MD5_I(d, a, b, c, x7, 0x432aff97, 10);
    MD5_I(c, d, a, b, x14, 0xab9423a7, 15);
    MD5_I(b, c, d, a, x5, 0xfc93a039, 21);
    MD5_I(a, b, c, d, x12, 0x655b59c3, 6);
    MD5_I(d, a, b, c, x3, 0x8f0ccc92, 10);
    MD5_I(c, d, a, b, x10, 0xffeff47d, 15);
    MD5_I(b, c, d, a, x1, 0x85845dd1, 21);
    MD5_I(a, b, c, d, x8, 0x6fa87e4f, 6);
    MD5_I(d, a, b, c, x15, 0xfe2ce6e0, 10);
    MD5_I(c, d, a, b, x6, 0xa3014314, 15);
    MD5_I(b, c, d, a, x13, 0x4e0811a1, 21);
    MD5_I(a, b, c, d, x4, 0xf7537e82, 6);
    MD5_I(d, a, b, c, x11, 0xbd3af235, 10);
    MD5_I(c, d, a, b, x2, 0x2ad7d2bb, 15);
    MD5_I(b, c, d, a, x9, 0xeb86d391, 21);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

void Md5Init(Md5Context *ctx) {
  ctx->bits = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void Md5Update(Md5Context *ctx, const void *data, size_t length) {
  // Bytes already waiting in the partial block, taken from the bit count before this call's input
  // is added.
  size_t used = size_t(ctx->bits >> 3) & 63;
  ctx->bits += uint64_t(length) << 3;
  uint32_t *state = ctx->state;
  FeedBlocks(ctx->block, used, static_cast<const uint8_t *>(data), length,
             [state](const uint8_t *p, size_t blocks) { Transform(state, p, blocks); });
}

void Md5Final(Md5Context *ctx, uint8_t digest[16]) {
  uint8_t tail[64] = {0x80};
  size_t used = size_t(ctx->bits >> 3) & 63;
  // The padding is one 0x80 byte then zeros, bringing the length to 56 mod 64 so the 8-byte count
  // ends a block. With 10 bytes waiting pad is 46, giving 56 plus 8; with 60 waiting pad is 60,
  // giving 120 plus 8, two blocks.
  size_t pad = (used < 56 ? 56 : 120) - used;
  // The count is captured before padding because the Md5Update calls below add to ctx->bits.
  uint8_t count[8];
  for (int i = 0; i < 8; ++i) count[i] = uint8_t(ctx->bits >> (8 * i));
  Md5Update(ctx, tail, pad);
  Md5Update(ctx, count, 8);
  for (int i = 0; i < 4; ++i) StoreLE(digest + 4 * i, ctx->state[i]);
}

void Md5UpdatePrintable(Md5Context *ctx, const uint8_t *bytes, size_t length) {
  // Filtered in pieces through a buffer of fixed size, so that no
  // allocation can fail; the digest is that of the whole filtered copy.
  uint8_t piece[1024];
  uint32_t used = 0;
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7F) continue;
    piece[used++] = bytes[i];
    // Full pieces go to the digest as they fill: 3000 printable bytes give two updates of 1024 and
    // a final one of 952.
    if (used == sizeof piece) {
      Md5Update(ctx, piece, used);
      used = 0;
    }
  }
  // Hashes what remains, which may be nothing.
  Md5Update(ctx, piece, used);
}

void Md5Printable(const uint8_t *bytes, uint32_t length, uint8_t digest[16]) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5UpdatePrintable(&ctx, bytes, length);
  Md5Final(&ctx, digest);
}

void Md5Buffer(const uint8_t *bytes, uint32_t length, uint8_t digest[16]) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, bytes, length);
  Md5Final(&ctx, digest);
}
