// SHA-256 (FIPS 180-4), incremental, with the processor's SHA extensions
// where it has them and a portable path otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum { kSha256Size = 32 };

// Which compression function a context uses. kSha256Auto takes the
// extensions when the processor reports them (CPUID), else the portable one.
enum Sha256Path { kSha256Auto, kSha256Portable, kSha256Extensions };

// Compresses blocks 64-byte blocks of data into state.
typedef void (*Sha256Blocks)(uint32_t state[8], const uint8_t *data, size_t blocks);

struct Sha256Context {
  uint64_t bytes;        // count of bytes hashed
  uint32_t state[8];     // chaining values
  uint8_t block[64];     // partial block
  Sha256Blocks compress;
};

// Whether this processor has the SHA extensions (and the SSE4.1 they need
// here); always false off x86.
bool Sha256HasExtensions();
// path kSha256Extensions on a processor without them falls back to the
// portable path; Sha256HasExtensions says which one runs.
void Sha256Init(Sha256Context *ctx, Sha256Path path = kSha256Auto);
void Sha256Update(Sha256Context *ctx, const void *data, size_t length);
void Sha256Final(Sha256Context *ctx, uint8_t digest[kSha256Size]);
void Sha256Buffer(const uint8_t *bytes, size_t length, uint8_t digest[kSha256Size]);

// The two compression functions, for Sha256Init's choice.
void Sha256BlocksPortable(uint32_t state[8], const uint8_t *data, size_t blocks);
void Sha256BlocksExtensions(uint32_t state[8], const uint8_t *data, size_t blocks);
extern const uint32_t kSha256RoundConstants[64];
