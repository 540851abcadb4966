// Signed files made by OpenSSL (make_fixtures.py) against the reader.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <sstream>

#include "archive/checkstatus.h"
#include "archive/filesource.h"
#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tests/archive/testfiles.h"

namespace {

const uint32_t kFail = kSignatureFailed;
const int kNone = -1;

std::string Fixture(const std::string &name) { return TestPath("fixtures/" + name); }

// Loads the four test keys for each test.
class Signatures : public testing::Test {
 protected:
  void SetUp() override {
    Bytes table = ReadAll(Fixture("keys.bin"));
    ASSERT_EQ(table.size(), sizeof m_keys);
    memcpy(m_keys, table.data(), sizeof m_keys);
    Bytes text = ReadAll(Fixture("manifest.txt"));
    std::istringstream manifest(std::string(text.begin(), text.end()));
    std::string name;
    uint32_t end;
    while (manifest >> name >> end) m_dataEnd[name] = end;
    ASSERT_FALSE(m_dataEnd.empty());
  }

  KeyRecord m_keys[kKeySlots];
  std::map<std::string, uint32_t> m_dataEnd;
};

struct Found {
  uint32_t status;
  int kind = kNone;
  uint32_t dataEnd = 0;
  uint8_t payload[40] = {};
};

Found Find(const std::string &path) {
  Found f;
  f.status = FindSignatureTrailer(Wide(path).c_str(), &f.kind, &f.dataEnd, f.payload);
  return f;
}

struct Verified {
  uint32_t status;
  int slot;
};

Verified Verify(int mode, const std::string &path, const KeyRecord *keys) {
  FileSource file;
  Verified v = {0, -2};
  EXPECT_TRUE(file.Open(Wide(path).c_str()) == 0) << path;
  v.status = VerifySignedFile(mode, file, keys, &v.slot);
  return v;
}

uint32_t VerifyStatus(int mode, const std::string &path, const KeyRecord *keys) {
  return Verify(mode, path, keys).status;
}

TEST_F(Signatures, SignedFilesOfEveryKind) {
  struct Row {
    const char *name;
    int kind;          // kNone: no trailer found
    uint32_t signedMode;  // VerifySignedFile(2)
    uint32_t digestMode;  // VerifySignedFile(3)
    int slot;             // the slot that verified in mode 2, or none
  };
  const Row rows[] = {
      // Kind 1 tries slots 1, 0, 2; kind 0 tries 1, 3, 0, 2.
      {"bin-slot0.bin", kTrailerBinary, 0, kFail, 0},
      {"bin-slot1.bin", kTrailerBinary, 0, kFail, 1},
      {"bin-slot2.bin", kTrailerBinary, 0, kFail, 2},
      {"bin-slot3.bin", kTrailerBinary, kFail, kFail, kNone},
      {"text-slot0.txt", kTrailerTextSignature, 0, kFail, 0},
      {"text-slot1.txt", kTrailerTextSignature, 0, kFail, 1},
      {"text-slot2.txt", kTrailerTextSignature, 0, kFail, 2},
      {"text-slot3.txt", kTrailerTextSignature, 0, kFail, 3},
      // Kind 1 in front of a PE certificate table.
      {"pe-pad0.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-pad4.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-pad7.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-pad8.exe", kNone, kFail, kFail, kNone},
      {"pe-zm.exe", kTrailerBinary, 0, kFail, 1},  // a signed file's "ZM" header counts as "MZ"
      {"pe-mx.exe", kNone, kFail, kFail, kNone},
      {"pe-not-pe.exe", kNone, kFail, kFail, kNone},
      {"pe-amd64.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-0200.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-i386-wide.exe", kNone, kFail, kFail, kNone},     // 64-bit layout, other machine
      {"pe-amd64-narrow.exe", kNone, kFail, kFail, kNone},  // the machine decides the layout
      {"pe-4-directories.exe", kNone, kFail, kFail, kNone},
      {"pe-5-directories.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-optional-95.exe", kNone, kFail, kFail, kNone},
      {"pe-optional-96.exe", kTrailerBinary, 0, kFail, 1},
      {"pe-no-table.exe", kNone, kFail, kFail, kNone},
      {"pe-trailer-at-end.exe", kTrailerBinary, 0, kFail, 1},
      // Text kinds hash the printable bytes only.
      {"text-lf.txt", kTrailerTextSignature, 0, kFail, 1},
      {"text-crlf.txt", kTrailerTextSignature, 0, kFail, 1},
      {"text-noisy.txt", kTrailerTextSignature, 0, kFail, 1},
      {"text-altered.txt", kTrailerTextSignature, kFail, kFail, kNone},
      {"text-third.txt", kTrailerTextSignature, 0, kFail, 1},
      {"digest.txt", kTrailerTextDigest, kFail, 0, kNone},
      {"digest-altered.txt", kTrailerTextDigest, kFail, kFail, kNone},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    std::string path = Fixture(r.name);
    Found f = Find(path);
    if (r.kind == kNone) {
      EXPECT_EQ(f.status, kFail);
    } else {
      ASSERT_EQ(f.status, 0u);
      EXPECT_EQ(f.kind, r.kind);
      ASSERT_EQ(m_dataEnd.count(r.name), 1u);
      EXPECT_EQ(f.dataEnd, m_dataEnd[r.name]);
      if (r.kind == kTrailerBinary) {
        Bytes file = ReadAll(path);
        EXPECT_EQ(0, memcmp(f.payload, file.data() + f.dataEnd, 40));
      }
    }
    Verified v = Verify(kVerifySigned, path, m_keys);
    EXPECT_EQ(v.status, r.signedMode);
    EXPECT_EQ(v.slot, r.slot);
    v = Verify(kVerifyDigest, path, m_keys);
    EXPECT_EQ(v.status, r.digestMode);
    EXPECT_EQ(v.slot, kNone);  // a digest names no key
  }
}

TEST_F(Signatures, MissingFileReportsTheOpenError) {
  std::string path = Fixture("no-such-file.bin");
  EXPECT_EQ(Find(path).status, 2u);
  uint8_t digest[16];
  EXPECT_EQ(Md5FilePrefix(Wide(path).c_str(), 0, digest), 2u);
}

// The digest and signature of bin-slot1.bin with r or s replaced.
TEST_F(Signatures, DsaRangeChecksAndKeyChoice) {
  Bytes file = ReadAll(Fixture("bin-slot1.bin"));
  uint32_t end = m_dataEnd["bin-slot1.bin"];
  uint8_t digest[16];
  Md5Buffer(file.data(), end, digest);
  Bytes good(file.begin() + end, file.begin() + end + 40);
  const uint8_t *q = m_keys[1] + kKeyQOffset;
  Bytes zero(20, 0), qBytes(q, q + 20), qPlus(qBytes);
  for (int i = 19; i >= 0 && ++qPlus[i] == 0; --i) {}
  Bytes r(good.begin(), good.begin() + 20), s(good.begin() + 20, good.end());
  struct Row { const char *what; Bytes signature; int key; uint32_t status; };
  const Row rows[] = {
      {"as signed", good, 1, 0},
      {"r = 0", Concat({zero, s}), 1, kFail},
      {"r = q", Concat({qBytes, s}), 1, kFail},
      {"r = q + 1", Concat({qPlus, s}), 1, kFail},
      {"s = 0", Concat({r, zero}), 1, kFail},
      {"s = q", Concat({r, qBytes}), 1, kFail},
      {"r and s swapped", Concat({s, r}), 1, kFail},
      {"other key", good, 2, kFail},
  };
  for (const Row &row : rows) {
    EXPECT_EQ(DsaVerifyDigest(digest, 16, row.signature.data(), m_keys[row.key]), row.status) << row.what;
  }
  Bytes other(digest, digest + 16);
  other[15] ^= 1;
  EXPECT_EQ(DsaVerifyDigest(other.data(), 16, good.data(), m_keys[1]), kFail);
  EXPECT_EQ(DsaVerifyDigest(digest, 16, good.data(), nullptr), kFail);
}

// A key whose q is not 20 bytes long, or an empty slot, verifies nothing.
TEST_F(Signatures, UnusableKeysFail) {
  std::string path = Fixture("bin-slot1.bin");
  ASSERT_EQ(VerifyStatus(kVerifySigned, path, m_keys), 0u);
  KeyRecord keys[kKeySlots];
  struct Row { const char *what; size_t offset; size_t length; };
  const Row rows[] = {
      {"q of 19 bytes", kKeyQOffset, 1},
      {"p even", kKeyPOffset + 127, 1},
      {"y zero", kKeyYOffset, 128},
      {"empty slot", 0, kKeyRecordSize},
  };
  for (const Row &r : rows) {
    memcpy(keys, m_keys, sizeof keys);
    memset(keys[1] + r.offset, 0, r.length);
    EXPECT_EQ(VerifyStatus(kVerifySigned, path, keys), kFail) << r.what;
  }
}

// Files made here: the short files and the reach of the text scan.
TEST_F(Signatures, ShortFilesAndTheScanReach) {
  Bytes magic = ToBytes("KORSignd");
  std::string path47 = TestPath("sig-47.bin"), path48 = TestPath("sig-48.bin");
  WriteAll(path47, Concat({Bytes(39, 'x'), magic}));
  WriteAll(path48, Concat({Bytes(40, 'x'), magic}));
  EXPECT_EQ(Find(path47).status, kFail);
  Found f = Find(path48);
  ASSERT_EQ(f.status, 0u);
  EXPECT_EQ(f.kind, kTrailerBinary);
  EXPECT_EQ(f.dataEnd, 0u);
  // Data end 0 hashes the whole file, signature included: it cannot verify.
  uint8_t whole[16], expected[16];
  Bytes bytes48 = ReadAll(path48);
  Md5Buffer(bytes48.data(), 48, expected);
  EXPECT_EQ(Md5FilePrefix(Wide(path48).c_str(), 0, whole), 0u);
  EXPECT_EQ(0, memcmp(whole, expected, 16));
  EXPECT_EQ(VerifyStatus(kVerifySigned, path48, m_keys), kFail);

  // The closing magic is looked for in the 100 positions from size - 8 down.
  Bytes text = ReadAll(Fixture("text-lf.txt"));
  text.pop_back();  // the line break after the block
  struct Row { size_t trailing; uint32_t status; };
  const Row rows[] = {{0, 0}, {99, 0}, {100, kFail}};
  for (const Row &r : rows) {
    std::string path = TestPath("sig-reach.txt");
    WriteAll(path, Concat({text, Bytes(r.trailing, '\n')}));
    EXPECT_EQ(VerifyStatus(kVerifySigned, path, m_keys), r.status) << r.trailing;
  }
}

// Each hexadecimal pair goes through the C library's conversion on its own.
TEST_F(Signatures, HexPairsConvertOneByOne) {
  std::string pairs = " f+f-1g00gAbaB";
  pairs += std::string(80 - pairs.size(), '0');
  std::string path = TestPath("sig-hex.txt");
  WriteAll(path, ToBytes("some text\n" + std::string("KORSignA") + pairs + "KORSignA"));
  FileSource file;
  ASSERT_TRUE(file.Open(Wide(path).c_str()) == 0);
  uint32_t dataEnd = 0;
  uint8_t signature[40];
  ASSERT_EQ(FindTextSignatureTrailer(file, &dataEnd, signature), 0u);
  EXPECT_EQ(dataEnd, 10u);
  Bytes expected = {0x0F, 0x0F, 0xFF, 0x00, 0x00, 0xAB, 0xAB};
  expected.resize(40, 0);
  EXPECT_EQ(Bytes(signature, signature + 40), expected);
  EXPECT_FALSE(HasBinaryMagicAt(file, 5000));
}

// The build's own table, from its PEM keys: a file that OpenSSL signed with
// the development key verifies with it, and with no other table.
TEST_F(Signatures, BuildKeyTableVerifiesTheDevelopmentKey) {
  std::string path = Fixture("dev-signed.bin");
  if (ReadAll(path).empty()) GTEST_SKIP() << "built with SFX_TRUSTED_KEYS: no development key";
  Verified v = Verify(kVerifySigned, path, g_TrustedKeys);
  EXPECT_EQ(v.status, 0u);
  EXPECT_EQ(v.slot, 0);
  EXPECT_EQ(VerifyStatus(kVerifySigned, path, m_keys), kFail);
}

}  // namespace
