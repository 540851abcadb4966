// The countersignature's mathematics and block: deterministic P-256 signing
// against the published RFC 6979 vectors, the stub's verification of them,
// and the block check's refusals.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/countersign.h"
#include "tests/keys/keyfixtures.h"
#include "writer/countersignwriter.h"
#include "writer/ecdsasign.h"

namespace {

// RFC 6979, A.2.5: ECDSA, 256 bits (prime field).
P256Key Rfc6979Key() {
  // The point field takes the public key as the two 32-byte coordinate halves of the 64-byte hex
  // string; only kCountersignKeySize bytes are copied into it.
  P256Key key;
  std::vector<uint8_t> point = FromHex(
      "60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
      "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  memcpy(key.point, point.data(), kCountersignKeySize);
  // With d set the key can sign; the public-only keys parsed later leave it empty.
  key.d = FromHex("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721");
  return key;
}

// The group order n of P-256.
const char kOrder[] = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

// Signing is deterministic, so each message yields one fixed r and s; the same signature must then
// pass the stub's check and fail it once the digest changes by one bit.
TEST(P256, Rfc6979VectorsSignAndVerify) {
  struct Row { const char *message, *r, *s; };
  const Row rows[] = {
      {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
       "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
      {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
       "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
  };
  P256Key key = Rfc6979Key();
  // Checked before any signing, so a key the table check refuses fails here rather than as a
  // signature mismatch.
  ASSERT_TRUE(P256KeyValid(key.point));
  for (const Row &r : rows) {
    uint8_t digest[kSha256Size], signature[64];
    Sha256Buffer(reinterpret_cast<const uint8_t *>(r.message), strlen(r.message), digest);
    // The signature is r in its first 32 bytes and s in the next 32, each big-endian, which is why
    // the two hex halves are compared separately.
    ASSERT_EQ(SignP256Digest(key, digest, signature), 0) << r.message;
    EXPECT_EQ(ToHex(signature, 32), r.r) << r.message;
    EXPECT_EQ(ToHex(signature + 32, 32), r.s) << r.message;
    // P256VerifyDigest returns 0 when the signature holds and nonzero otherwise.
    EXPECT_EQ(P256VerifyDigest(digest, signature, signature + 32, key.point), 0u) << r.message;
    // Flipping the low bit of the last digest byte leaves r and s unchanged, so verification must
    // now fail.
    digest[31] ^= 1;
    EXPECT_NE(P256VerifyDigest(digest, signature, signature + 32, key.point), 0u) << r.message;
  }
}

// Three keys the table check must reject: all zeros, the good point with one bit of its second
// coordinate flipped, and all 0xFF bytes.
TEST(P256, KeysTheTableRefuses) {
  P256Key good = Rfc6979Key();
  CountersignKey zero = {}, offCurve, infinityLike;
  memcpy(offCurve, good.point, sizeof offCurve);
  // Changing Y's low bit leaves X as it was, and the test requires the resulting pair to be
  // rejected as not lying on the curve.
  offCurve[63] ^= 1;
  memset(infinityLike, 0xFF, sizeof infinityLike);  // coordinates above p
  EXPECT_TRUE(P256KeyValid(good.point));
  const unsigned char *bad[] = {zero, offCurve, infinityLike};
  for (const unsigned char *key : bad) EXPECT_FALSE(P256KeyValid(key));
}

// Runs twice: once with no passphrase and once with one. Each generated pair must parse back, only
// the private half may sign, and both halves must carry the same point.
TEST(P256, GeneratedKeysReadBackPlainAndEncrypted) {
  const std::string pass = "correct horse";
  for (const std::string *passphrase : {static_cast<const std::string *>(nullptr), &pass}) {
    std::string privatePem, publicPem, error;
    ASSERT_EQ(GenerateP256KeyPem(&privatePem, &publicPem, &error, passphrase), 0) << error;
    P256Key privateKey, publicKey;
    ASSERT_EQ(ParseP256Key(privatePem, passphrase, &privateKey, &error), 0) << error;
    ASSERT_EQ(ParseP256Key(publicPem, nullptr, &publicKey, &error), 0) << error;
    EXPECT_TRUE(privateKey.CanSign());
    EXPECT_FALSE(publicKey.CanSign());
    EXPECT_EQ(memcmp(privateKey.point, publicKey.point, kCountersignKeySize), 0);
    // The text check accepts the private PEM only when it is unencrypted; the public PEM is
    // accepted in both runs.
    EXPECT_EQ(IsP256KeyText(privatePem), passphrase == nullptr);
    EXPECT_TRUE(IsP256KeyText(publicPem));
    if (passphrase) {
      // An encrypted private key must not parse without its passphrase.
      EXPECT_NE(ParseP256Key(privatePem, nullptr, &privateKey, &error), 0);
    }
  }
}

// A block over some bytes, then each way it can fail, checked as the stub
// checks it.
TEST(Countersignature, BlockRefusals) {
  // kDirectory is written into the block, and the check compares it with the directory value it is
  // given; the exact number does not matter.
  const uint32_t kDirectory = 0x1234;
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  P256Key key = Rfc6979Key(), other;
  std::string privatePem, publicPem, error;
  // A freshly generated key that the two-slot table below never holds, used to build a block that
  // is correctly signed but by an unknown signer.
  ASSERT_EQ(GenerateP256KeyPem(&privatePem, &publicPem, &error), 0);
  ASSERT_EQ(ParseP256Key(privatePem, nullptr, &other, &error), 0);

  std::vector<uint8_t> signedData = data;
  ASSERT_EQ(AppendCountersignBlock(signedData, kDirectory, key), 0);
  // Appending adds exactly one block; good keeps only that block, and every row starts from a copy
  // of it.
  ASSERT_EQ(signedData.size(), data.size() + kCountersignBlockSize);
  std::vector<uint8_t> good(signedData.end() - kCountersignBlockSize, signedData.end());
  std::vector<uint8_t> byOther = data;
  ASSERT_EQ(AppendCountersignBlock(byOther, kDirectory, other), 0);

  // Writes the bytes of a hex number at a byte offset in the block; 64 hex digits fill one 32-byte
  // field.
  auto setNumber = [](std::vector<uint8_t> &b, int at, const std::string &hex) {
    std::vector<uint8_t> n = FromHex(hex);
    memcpy(b.data() + at, n.data(), n.size());
  };
  // zero makes 32 zero bytes; order is the group order n. Both lie outside 1..n-1, the range an r
  // or s must fall in.
  const std::string zero(64, '0'), order = kOrder;
  struct Row {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> change;
    uint32_t directory;
    CountersignResult expected;
  };
  // Each row maps one damage to one result: a bad magic reads as no block, a mismatched directory
  // as misplaced, an unknown fingerprint or signer as unknown key, and any r or s change as a bad
  // signature.
  const Row rows[] = {
      {"sound", [](std::vector<uint8_t> &) {}, kDirectory, kCountersignVerified},
      {"no block", [](std::vector<uint8_t> &b) { memset(b.data(), 0, b.size()); }, kDirectory, kCountersignMissing},
      {"magic bit", [](std::vector<uint8_t> &b) { b[kCountersignMagicAt + 3] ^= 0x10; }, kDirectory,
       kCountersignMissing},
      {"another directory", [](std::vector<uint8_t> &) {}, kDirectory + 1, kCountersignMisplaced},
      {"directory field", [](std::vector<uint8_t> &b) { b[kCountersignDirectoryAt] ^= 1; }, kDirectory,
       kCountersignMisplaced},
      {"fingerprint bit", [](std::vector<uint8_t> &b) { b[kCountersignFingerprintAt + 9] ^= 4; }, kDirectory,
       kCountersignUnknownKey},
      {"untrusted key", [&](std::vector<uint8_t> &b) { b.assign(byOther.end() - kCountersignBlockSize, byOther.end()); },
       kDirectory, kCountersignUnknownKey},
      {"r bit", [](std::vector<uint8_t> &b) { b[kCountersignRAt + 31] ^= 1; }, kDirectory, kCountersignBadSignature},
      {"s bit", [](std::vector<uint8_t> &b) { b[kCountersignSAt] ^= 0x80; }, kDirectory, kCountersignBadSignature},
      {"r zero", [&](std::vector<uint8_t> &b) { setNumber(b, kCountersignRAt, zero); }, kDirectory,
       kCountersignBadSignature},
      {"s zero", [&](std::vector<uint8_t> &b) { setNumber(b, kCountersignSAt, zero); }, kDirectory,
       kCountersignBadSignature},
      {"r is n", [&](std::vector<uint8_t> &b) { setNumber(b, kCountersignRAt, order); }, kDirectory,
       kCountersignBadSignature},
      {"s is n", [&](std::vector<uint8_t> &b) { setNumber(b, kCountersignSAt, order); }, kDirectory,
       kCountersignBadSignature},
  };
  // The table has two entries: slot 0 is all zeros and slot 1 holds the RFC key, so a verified
  // block must report slot 1.
  CountersignKey keys[2] = {};
  memcpy(keys[1], key.point, kCountersignKeySize);  // slot 0 unused
  for (const Row &r : rows) {
    std::vector<uint8_t> block = good;
    r.change(block);
    // The digest covers the data followed by the block, as CountersignDigest extends the context.
    // It is recomputed for every row because the block bytes differ each time.
    Sha256Context ctx;
    Sha256Init(&ctx);
    Sha256Update(&ctx, data.data(), data.size());
    uint8_t digest[kSha256Size];
    CountersignDigest(&ctx, block.data(), digest);
    // Preset to 7 so the test can tell that the check writes the slot: 1 on success, -1 on every
    // refusal.
    int slot = 7;
    EXPECT_EQ(CheckCountersignature(block.data(), r.directory, digest, keys, 2, &slot), r.expected) << r.what;
    EXPECT_EQ(slot, r.expected == kCountersignVerified ? 1 : -1) << r.what;
  }

  // The bytes before the block are covered: one changed byte fails.
  data[1500] ^= 1;
  // The block is untouched, but one byte in the middle of the covered data has changed, so the
  // signature must fail as bad rather than be reported as missing or misplaced.
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, data.data(), data.size());
  uint8_t digest[kSha256Size];
  CountersignDigest(&ctx, good.data(), digest);
  // The slot is not checked here.
  int slot;
  EXPECT_EQ(CheckCountersignature(good.data(), kDirectory, digest, keys, 2, &slot), kCountersignBadSignature);
}

}  // namespace
