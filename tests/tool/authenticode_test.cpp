// Installers Authenticode-signed after packing, with osslsigncode and a
// self-signed test certificate.
#include <gtest/gtest.h>

#include "archive/signature.h"
#include "tests/archive/testfiles.h"
#include "tests/tool/toolrun.h"

namespace {

const uint32_t kPeHeader = 0x80;  // where PeStub puts it
const uint32_t kChecksum = kPeHeader + 24 + 64;
const uint32_t kCertificateEntry = kPeHeader + 24 + 96 + 4 * 8;

struct Signed {
  std::string dir, installer, authenticode;
};

Signed PackAndAuthenticode() {
  Signed s;
  s.dir = Scratch();
  s.installer = s.dir + "/setup.exe";
  s.authenticode = s.dir + "/setup-signed.exe";
  std::vector<std::string> pack = SampleInputs(s.dir);
  pack.insert(pack.end(), {"--time", "0", "-o", s.installer});
  EXPECT_EQ(RunTool(pack).exit, 0);
  EXPECT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=sfxtool test", "-keyout", s.dir + "/cert-key.pem", "-out", s.dir + "/cert.pem"}),
            0);
  EXPECT_EQ(RunProgram({"osslsigncode", "sign", "-certs", s.dir + "/cert.pem", "-key", s.dir + "/cert-key.pem",
                        "-in", s.installer, "-out", s.authenticode}),
            0);
  return s;
}

TEST(Authenticode, OsslsigncodeSignsAndTheTrailerStaysInFrontOfTheTable) {
  Signed s = PackAndAuthenticode();
  EXPECT_EQ(RunProgram({"osslsigncode", "verify", "-CAfile", s.dir + "/cert.pem", "-in", s.authenticode}), 0);

  // The reader still finds the outer trailer, now in front of the table.
  int kind = -1;
  uint32_t before = 0, after = 0;
  uint8_t payload[40];
  ASSERT_EQ(FindSignatureTrailer(Wide(s.installer).c_str(), &kind, &before, payload), 0u);
  ASSERT_EQ(FindSignatureTrailer(Wide(s.authenticode).c_str(), &kind, &after, payload), 0u);
  EXPECT_EQ(kind, int(kTrailerBinary));
  EXPECT_EQ(after, before);

  // Signing rewrote exactly the PE checksum and the certificate-table
  // entry inside the signed data, and appended the table behind it.
  Bytes original = ReadBytes(s.installer), signedCopy = ReadBytes(s.authenticode);
  ASSERT_GT(signedCopy.size(), original.size());
  std::vector<uint32_t> changed;
  for (uint32_t i = 0; i < original.size(); ++i)
    if (original[i] != signedCopy[i]) changed.push_back(i);
  for (uint32_t i : changed)
    EXPECT_TRUE((i >= kChecksum && i < kChecksum + 4) || (i >= kCertificateEntry && i < kCertificateEntry + 8)) << i;
  EXPECT_FALSE(changed.empty());
}

// The outer signature covers the whole PE header, and Authenticode signing
// rewrites the checksum and the certificate-table entry in it: in front of a
// certificate table the signature is checked with those fields zero.
TEST(Authenticode, SignedInstallerStillVerifiesAndOpens) {
  Signed s = PackAndAuthenticode();
  ToolResult verified = RunTool({"verify", "-k", PublicKey("tool"), s.authenticode});
  EXPECT_EQ(verified.exit, 0) << verified.err;
  EXPECT_NE(verified.out.find("archive opens, 4 entries"), std::string::npos) << verified.out;
}

// Only those two fields, and only in front of a certificate table.
TEST(Authenticode, OtherChangesStillFail) {
  Signed s = PackAndAuthenticode();
  struct Row { const char *what; std::string file; uint32_t offset; };
  Bytes signedCopy = ReadBytes(s.authenticode), plain = ReadBytes(s.installer);
  const Row rows[] = {
      {"signed copy, byte after the fields", s.authenticode, kCertificateEntry + 8},
      {"signed copy, byte in the payload", s.authenticode, uint32_t(plain.size() / 2)},
      {"no table, checksum changed", s.installer, kChecksum},
  };
  for (const Row &r : rows) {
    Bytes bytes = r.file == s.installer ? plain : signedCopy;
    bytes[r.offset] ^= 0x5A;
    std::string path = s.dir + "/changed.exe";
    WriteBytes(path, bytes);
    EXPECT_NE(RunTool({"verify", "-k", PublicKey("tool"), path}).exit, 0) << r.what;
  }
}

}  // namespace
