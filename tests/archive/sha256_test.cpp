/*
 * Checks the SHA-256 routines against known digests on each compression path the machine offers:
 * the portable one always, and the extension path only when Sha256HasExtensions reports it. Each
 * input is hashed once in a single update and again in fixed-size pieces, so partial blocks
 * carried between Sha256Update calls are tested as well as whole messages. A fixture table of
 * length and digest pairs drives the second test, and FixtureInput rebuilds each input from its
 * length alone. The last test checks that Sha256Init with no path picks its compress function by
 * the same extension check.
 */
#include <gtest/gtest.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "archive/sha256.h"
#include "tests/archive/testfiles.h"

namespace {

// Renders bytes as lowercase hex, two characters per byte, so digests compare as strings against
// the tables. For example, byte 0x0a gives "0a"; pair has room for the two digits plus the
// terminator snprintf writes.
std::string Hex(const uint8_t *bytes, size_t n) {
  std::string s;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(pair, sizeof pair, "%02x", bytes[i]);
    s += pair;
  }
  return s;
}

// Each path the processor can run: the portable one always, the extensions
// where it has them (a test forces each).
std::vector<Sha256Path> Paths() {
  std::vector<Sha256Path> paths = {kSha256Portable};
  if (Sha256HasExtensions()) paths.push_back(kSha256Extensions);
  return paths;
}

// Hashes data in pieces of piece bytes.
std::string Sha256Of(const Bytes &data, Sha256Path path, size_t piece = SIZE_MAX) {
  Sha256Context ctx;
  Sha256Init(&ctx, path);
  // With the default piece of SIZE_MAX, min hands over all the data in one update. Empty data
  // makes no update call, only Final. With piece 7 on 56 bytes, there are 8 updates of 7.
  for (size_t at = 0; at < data.size(); at += piece) Sha256Update(&ctx, data.data() + at, std::min(piece, data.size() - at));
  uint8_t digest[kSha256Size];
  Sha256Final(&ctx, digest);
  return Hex(digest, sizeof digest);
}

// The data make_fixtures.py hashed with OpenSSL for this length.
Bytes FixtureInput(size_t length) {
  Bytes out(length);
  // Seeding with the length gives each length its own byte stream rather than prefixes of one
  // stream. Any change to the seed or step changes every input and breaks every fixture row.
  uint32_t x = uint32_t(length);
  for (size_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined; each byte is bits 24 to 31 of
    // the new state.
    x = x * 69069u + 1u;
    out[i] = uint8_t(x >> 24);
  }
  return out;
}

TEST(Sha256, NistVectorsOnEachPath) {
  struct Row { std::string input; const char *digest; };
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256Path path : Paths()) {
    for (const Row &r : rows) {
      EXPECT_EQ(Sha256Of(ToBytes(r.input), path), r.digest) << "path " << path << ", " << r.input.size() << " bytes";
      // Seven does not divide 64, so block boundaries fall inside pieces: bytes 63 to 69 form one
      // piece. The 1,000,000-byte row takes 142,858 updates, the last of 1 byte.
      EXPECT_EQ(Sha256Of(ToBytes(r.input), path, 7), r.digest) << "path " << path << ", in pieces of 7";
    }
  }
}

// Random lengths (and those around the padding) against OpenSSL's digests,
// whole and in pieces that straddle blocks.
TEST(Sha256, MatchesOpenSslOnRandomLengths) {
  std::ifstream table(TestPath("fixtures/sha256-openssl.txt"));
  ASSERT_TRUE(table) << "fixture missing";
  size_t length;
  std::string digest;
  int rows = 0;
  while (table >> length >> digest) {
    Bytes data = FixtureInput(length);
    for (Sha256Path path : Paths()) {
      EXPECT_EQ(Sha256Of(data, path), digest) << "path " << path << ", length " << length;
      // 4099 is 64 blocks plus 3 bytes, so each later piece starts 3 bytes further into a block.
      EXPECT_EQ(Sha256Of(data, path, 4096 + 3), digest) << "path " << path << ", length " << length;
    }
    ++rows;
  }
  // Without this, an empty or unreadable table would let the test pass with no checks.
  EXPECT_GT(rows, 0);
}

TEST(Sha256, AutoTakesTheExtensionsWhereThereAreSome) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  // Compares function pointers, so the test shows which path was chosen, not only that the digest
  // is right.
  EXPECT_EQ(ctx.compress, Sha256HasExtensions() ? &Sha256BlocksExtensions : &Sha256BlocksPortable);
  Sha256Init(&ctx, kSha256Portable);
  EXPECT_EQ(ctx.compress, &Sha256BlocksPortable);
}

}  // namespace
