// Deterministic DSA signing: the published RFC 6979 vectors for a key of the
// stub's size, and what the stub's own check makes of the signatures.
#include <gtest/gtest.h>
#include <string.h>

#include <cryptopp/sha.h>

#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/signature.h"
#include "tests/keys/keyfixtures.h"
#include "writer/dsasign.h"

namespace {

// RFC 6979, A.2.1: DSA, p 1024 bits, q 160 bits.
SigningKey Rfc6979Key() {
  SigningKey key;
  key.p = FromHex(
      "86F5CA03DCFEB225063FF830A0C769B9DD9D6153AD91D7CE27F787C43278B447"
      "E6533B86B18BED6E8A48B784A14C252C5BE0DBF60B86D6385BD2F12FB763ED88"
      "73ABFD3F5BA2E0A8C0A59082EAC056935E529DAF7C610467899C77ADEDFC846C"
      "881870B7B19B2B58F9BE0521A17002E3BDD6B86685EE90B3D9A1B02B782B1779");
  key.q = FromHex("996F967F6C8E388D9E28D01E205FBA957A5698B1");
  key.g = FromHex(
      "07B0F92546150B62514BB771E2A0C0CE387F03BDA6C56B505209FF25FD3C133D"
      "89BBCD97E904E09114D9A7DEFDEADFC9078EA544D2E401AEECC40BB9FBBF78FD"
      "87995A10A1C27CB7789B594BA7EFB5C4326A9FE59A070E136DB77175464ADCA4"
      "17BE5DCE2F40D10A46A3A3943F26AB7FD9C0398FF8C76EE0A56826A8A88F1DBD");
  key.y = FromHex(
      "5DF5E01DED31D0297E274E1691C192FE5868FEF9E19A84776454B100CF16F653"
      "92195A38B90523E2542EE61871C0440CB87C322FC4B4D2EC5E1E7EC766E1BE8D"
      "4CE935437DC11C3C8FD426338933EBFE739CB3465F4D3668C5E473508253B1E6"
      "82F65CBDC4FAE93C2EA212390E54905A86E2223170B44EAA7DA5DD9FFCFB7F3B");
  key.x = FromHex("411602CB19A6CCC34494D79D98EF1E7ED5AF25F7");
  return key;
}

// The vectors whose HMAC hash is SHA-256, the one the signer uses; the
// 32-byte message digest is cut to q's 160 leading bits.
TEST(SignDigest, MatchesTheRfc6979Vectors) {
  struct Row {
    const char *message, *r, *s;
  } rows[] = {
      {"sample", "81F2F5850BE5BC123C43F71A3033E9384611C545", "4CDD914B65EB6C66A8AAAD27299BEE6B035F5E89"},
      {"test", "22518C127299B0F6FDC9872B282B9E70D0790812", "6837EC18F150D55DE95B5E29BE7AF5D01E4FE160"},
  };
  for (const Row &row : rows) {
    uint8_t digest[32], signature[40];
    CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t *>(row.message), strlen(row.message));
    ASSERT_EQ(SignDigest(Rfc6979Key(), digest, sizeof digest, signature), 0) << row.message;
    EXPECT_EQ(ToHex(signature, 20), row.r) << row.message;
    EXPECT_EQ(ToHex(signature + 20, 20), row.s) << row.message;
  }
}

// Over MD5 digests, as every trailer is: one key and digest give one
// signature, another digest another, and the stub's check accepts both.
TEST(SignDigest, SameDigestSameSignatureAndTheStubAcceptsIt) {
  SigningKey key = Rfc6979Key();
  KeyRecord record = {};
  MakeKeyRecord(key, record);
  uint8_t first[16], second[16];
  Md5Buffer(reinterpret_cast<const uint8_t *>("one"), 3, first);
  Md5Buffer(reinterpret_cast<const uint8_t *>("two"), 3, second);
  uint8_t a[40], b[40], c[40];
  ASSERT_EQ(SignDigest(key, first, 16, a), 0);
  ASSERT_EQ(SignDigest(key, first, 16, b), 0);
  ASSERT_EQ(SignDigest(key, second, 16, c), 0);
  EXPECT_EQ(memcmp(a, b, 40), 0);
  EXPECT_NE(memcmp(a, c, 40), 0);
  EXPECT_EQ(DsaVerifyDigest(first, 16, a, record), 0u);
  EXPECT_EQ(DsaVerifyDigest(second, 16, c, record), 0u);
  EXPECT_NE(DsaVerifyDigest(second, 16, a, record), 0u);
}

TEST(SignDigest, RefusesAKeyWithoutItsPrivatePart) {
  SigningKey key = Rfc6979Key();
  key.x.clear();
  uint8_t digest[16] = {}, signature[40];
  EXPECT_NE(SignDigest(key, digest, 16, signature), 0);
}

}  // namespace
