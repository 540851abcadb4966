/*
 * Computes SHA-256 incrementally. Sha256Init picks one compression function per context and stores
 * it in compress. Sha256Update counts bytes and hands whole 64-byte blocks to that function
 * through FeedBlocks, keeping any remainder in block. Sha256Final pads through Sha256Update and
 * writes the state out big-endian. Sha256Buffer runs Init, Update and Final in that order for a
 * single buffer.
 */
#include "archive/sha256.h"

#include "archive/blockfeed.h"

#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

inline uint32_t LoadBE(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// s must lie in 1..31, since a shift of 32 is undefined; every call here uses 2 to 25.
inline uint32_t Rotr(uint32_t v, int s) { return (v >> s) | (v << (32 - s)); }

const uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// For each block, the first 16 schedule words are read big-endian and the other 48 are derived
// from earlier words.
void Sha256BlocksPortable(uint32_t state[8], const uint8_t *data, size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE(data + 4 * i);
    for (int i = 16; i < 64; ++i) {
      uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      // Ch is written as g ^ (e & (f ^ g)) and Maj as (a & b) | (c & (a | b)), forms equal to the
      // standard definitions.
      uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + (g ^ (e & (f ^ g))) +
                    kSha256RoundConstants[i] + w[i];
      uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) | (c & (a | b)));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added into the chaining values rather than replacing them.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

bool Sha256HasExtensions() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a, b, c, d;
  // Leaf 1 ECX: SSSE3 (bit 9) and SSE4.1 (bit 19); leaf 7 EBX bit 29: SHA.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 9)) || !(c & (1u << 19))) return false;
  // Leaf 7 is queried only when the processor reports it, since asking for a leaf above the
  // maximum returns unrelated data.
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;
#else
  return false;
#endif
}

void Sha256Init(Sha256Context *ctx, Sha256Path path) {
  ctx->bytes = 0;
  memcpy(ctx->state, kInitialState, sizeof kInitialState);
  bool fast = path != kSha256Portable && Sha256HasExtensions();
  ctx->compress = fast ? Sha256BlocksExtensions : Sha256BlocksPortable;
}

void Sha256Update(Sha256Context *ctx, const void *data, size_t length) {
  // The offset into the partial block has to be taken before bytes grows by length.
  size_t used = size_t(ctx->bytes & 63);
  ctx->bytes += length;
  FeedBlocks(ctx->block, used, static_cast<const uint8_t *>(data), length,
             [ctx](const uint8_t *p, size_t blocks) { ctx->compress(ctx->state, p, blocks); });
}

void Sha256Final(Sha256Context *ctx, uint8_t digest[kSha256Size]) {
  uint8_t tail[64] = {0x80};
  size_t used = size_t(ctx->bytes & 63);
  // The pad is at most 64 bytes, so tail is large enough. For example, used 0 gives 56 bytes and
  // used 60 gives 60, so with the 8 count bytes the total reaches 64 or 128.
  size_t pad = (used < 56 ? 56 : 120) - used;
  // The bit count is taken before the padding updates change bytes.
  uint64_t bits = ctx->bytes << 3;
  uint8_t count[8];
  for (int i = 0; i < 8; ++i) count[i] = uint8_t(bits >> (56 - 8 * i));
  Sha256Update(ctx, tail, pad);
  Sha256Update(ctx, count, 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = uint8_t(ctx->state[i] >> 24);
    digest[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
    digest[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
    digest[4 * i + 3] = uint8_t(ctx->state[i]);
  }
}

void Sha256Buffer(const uint8_t *bytes, size_t length, uint8_t digest[kSha256Size]) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, bytes, length);
  Sha256Final(&ctx, digest);
}
