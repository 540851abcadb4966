// MD5 against OpenSSL's on the same buffers, the hash of a 60 MB file
// prefix as the signature check takes it (with the countersignature's
// SHA-256 on each path), one DSA and one ECDSA P-256 verification.
#include <benchmark/benchmark.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/gfpcrypt.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "archive/countersign.h"
#include "archive/filehash.h"
#include "archive/filesource.h"
#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/sha256.h"
#include "archive/signature.h"

namespace {

std::vector<uint8_t> Buffer(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 2654435761u >> 13);
  return b;
}

void Md5Ours(benchmark::State &state) {
  std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  uint8_t digest[16];
  for (auto _ : state) {
    Md5Buffer(data.data(), uint32_t(data.size()), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Md5Ours)->Arg(2048)->Arg(1 << 20);

void Md5OpenSsl(benchmark::State &state) {
  std::vector<uint8_t> data = Buffer(size_t(state.range(0)));
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  const EVP_MD *md5 = EVP_md5();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, md5, nullptr);
    EVP_DigestUpdate(ctx, data.data(), data.size());
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(Md5OpenSsl)->Arg(2048)->Arg(1 << 20);

// A 60 MB file in the page cache, removed when the benchmark ends.
struct ScratchFile60MB {
  static const size_t kSize = 60u << 20;
  std::string path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/md5_bench.bin";
  bool ok = false;
  ScratchFile60MB() {
    std::vector<uint8_t> data = Buffer(kSize);
    FILE *f = fopen(path.c_str(), "wb");
    ok = f && fwrite(data.data(), 1, kSize, f) == kSize;
    if (f) fclose(f);
  }
  ~ScratchFile60MB() { unlink(path.c_str()); }
  std::u16string Wide() const { return std::u16string(path.begin(), path.end()); }
};

// The signature check's hash as the stub runs it: reads from disk (page
// cache) into MD5.
void Md5FilePrefix60MB(benchmark::State &state) {
  ScratchFile60MB file;
  if (!file.ok) state.SkipWithError("cannot write the file");
  std::u16string wide = file.Wide();
  uint8_t digest[16];
  for (auto _ : state) {
    if (Md5FilePrefix(wide.c_str(), 0, digest) != 0) state.SkipWithError("Md5FilePrefix failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ScratchFile60MB::kSize));
}
BENCHMARK(Md5FilePrefix60MB)->Unit(benchmark::kMillisecond);

// The same hash by read size, to choose the size.
void HashPieces60MB(benchmark::State &state) {
  ScratchFile60MB file;
  if (!file.ok) state.SkipWithError("cannot write the file");
  std::u16string wide = file.Wide();
  FileSource opened;
  if (opened.Open(wide.c_str()) != 0) state.SkipWithError("cannot open the file");
  uint8_t digest[16];
  for (auto _ : state) {
    if (HashFilePrefix(opened, 0, nullptr, 0, digest, uint32_t(state.range(0))) != 0)
      state.SkipWithError("HashFilePrefix failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ScratchFile60MB::kSize));
}
BENCHMARK(HashPieces60MB)->Arg(2048)->Arg(16384)->Arg(65536)->Arg(262144)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// SHA-256 on each path, as the countersignature check takes it.
void Sha256ByPath(benchmark::State &state) {
  if (state.range(0) == kSha256Extensions && !Sha256HasExtensions()) state.SkipWithError("no SHA extensions here");
  std::vector<uint8_t> data = Buffer(1 << 20);
  uint8_t digest[kSha256Size];
  for (auto _ : state) {
    Sha256Context ctx;
    Sha256Init(&ctx, Sha256Path(state.range(0)));
    Sha256Update(&ctx, data.data(), data.size());
    Sha256Final(&ctx, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(Sha256ByPath)->Arg(kSha256Portable)->Arg(kSha256Extensions);

// The check's one pass over 60 MB in the stub's pieces: MD5 alone (-1), or
// MD5 and SHA-256 from the same pieces on the portable (1) or extension (2)
// path, the SHA-256 on a second thread (0) or after the MD5 on one (1). The
// difference in time is what the countersignature adds to a run.
void HashWithSha256_60MB(benchmark::State &state) {
  ScratchFile60MB file;
  if (!file.ok) state.SkipWithError("cannot write the file");
  if (state.range(0) == kSha256Extensions && !Sha256HasExtensions()) state.SkipWithError("no SHA extensions here");
  FileSource opened;
  if (opened.Open(file.Wide().c_str()) != 0) state.SkipWithError("cannot open the file");
  uint8_t digest[16];
  for (auto _ : state) {
    Sha256Context ctx;
    Sha256Init(&ctx, state.range(0) < 0 ? kSha256Auto : Sha256Path(state.range(0)));
    const PassTaps taps = {&ctx, uint32_t(ScratchFile60MB::kSize - 128), nullptr, state.range(1) != 0};
    if (HashFilePrefix(opened, 0, nullptr, 0, digest, kPassPieceSize, state.range(0) < 0 ? nullptr : &taps) != 0)
      state.SkipWithError("HashFilePrefix failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ScratchFile60MB::kSize));
}
BENCHMARK(HashWithSha256_60MB)
    ->Args({-1, 1})
    ->Args({kSha256Portable, 1})
    ->Args({kSha256Portable, 0})
    ->Args({kSha256Extensions, 1})
    ->Args({kSha256Extensions, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One ECDSA P-256 verification (RFC 6979's key and its "sample" signature).
void P256Verify(benchmark::State &state) {
  CountersignKey key;
  const char *hex = "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                    "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299"
                    "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
                    "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8";
  uint8_t bytes[128];
  for (int i = 0; i < 128; ++i) sscanf(hex + 2 * i, "%2hhx", &bytes[i]);
  memcpy(key, bytes, 64);
  uint8_t digest[kSha256Size];
  Sha256Buffer(reinterpret_cast<const uint8_t *>("sample"), 6, digest);
  for (auto _ : state) {
    if (P256VerifyDigest(digest, bytes + 64, bytes + 96, key) != 0) state.SkipWithError("signature refused");
  }
}
BENCHMARK(P256Verify)->Unit(benchmark::kMicrosecond);

// A fresh 1024/160 key in slot 0 and a signature made here with the plain
// DSA formulas over an MD5 digest.
void DsaVerify(benchmark::State &state) {
  using CryptoPP::Integer;
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::DL_GroupParameters_DSA group;
  group.GenerateRandomWithKeySize(rng, 1024);
  const Integer &p = group.GetModulus(), &q = group.GetSubgroupOrder(), &g = group.GetGenerator();
  Integer x(rng, Integer::One(), q - 1), k(rng, Integer::One(), q - 1);
  Integer y = a_exp_b_mod_c(g, x, p);
  static KeyRecord table[kKeySlots];
  p.Encode(table[0] + kKeyPOffset, 128);
  q.Encode(table[0] + kKeyQOffset, 20);
  g.Encode(table[0] + kKeyGOffset, 128);
  y.Encode(table[0] + kKeyYOffset, 128);

  uint8_t digest[16], signature[40];
  const char text[] = "one signed file";
  Md5Buffer(reinterpret_cast<const uint8_t *>(text), sizeof text, digest);
  Integer e(digest, 16);
  Integer r = a_exp_b_mod_c(g, k, p) % q;
  Integer s = (k.InverseMod(q) * (e + x * r)) % q;
  r.Encode(signature, 20);
  s.Encode(signature + 20, 20);

  for (auto _ : state) {
    if (DsaVerifyDigest(digest, 16, signature, table[0]) != 0) state.SkipWithError("signature refused");
  }
}
BENCHMARK(DsaVerify)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
