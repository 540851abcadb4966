// sfxtool pack as a stream: the same bytes whatever the number of workers,
// nothing left beside the output, and the refusals that come before any work.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/toolrun.h"

namespace fs = std::filesystem;

namespace {

Bytes Incompressible(size_t n) {
  Bytes b(n);
  uint64_t x = 88172645463325252ull;
  for (uint8_t &byte : b) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    byte = uint8_t(x >> 32);
  }
  return b;
}

std::vector<std::string> Leftovers(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &item : fs::directory_iterator(dir))
    if (item.path().filename().string().rfind(".sfxtool-", 0) == 0) names.push_back(item.path().filename());
  return names;
}

// A packed entry larger than its memory allowance waits in a scratch file:
// the bytes are the same with one worker as with several.
TEST(Pack, SameBytesWhateverTheWorkers) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  WriteBytes(dir + "/product/big.bin", Incompressible(3 << 20));
  pack.insert(pack.end(), {"--time", "1700000000", "-q"});
  std::vector<Bytes> outputs;
  for (const char *jobs : {"1", "2", "5"}) {
    std::string out = dir + "/out" + jobs + "/setup.exe";
    fs::create_directories(dir + "/out" + jobs);
    ToolResult packed = RunTool(Plus(pack, {"--jobs", jobs, "-o", out}));
    ASSERT_EQ(packed.exit, 0) << packed.err;
    EXPECT_EQ(packed.out + packed.err, "");  // -q
    outputs.push_back(ReadBytes(out));
  }
  EXPECT_GT(outputs[0].size(), size_t(3 << 20));
  EXPECT_TRUE(outputs[0] == outputs[1]);
  EXPECT_TRUE(outputs[0] == outputs[2]);
  EXPECT_EQ(Leftovers(dir + "/out2"), std::vector<std::string>());
  ToolResult verified = RunTool({"verify", "--key", PublicKey("tool"), dir + "/out2/setup.exe"});
  EXPECT_EQ(verified.exit, 0) << verified.err;
}

// The output's folder is checked before anything is read: a missing input
// named after it is not what the refusal is about.
TEST(Pack, RefusesAnOutputFolderBeforeAnyWork) {
  std::string dir = Scratch();
  std::vector<std::string> pack = Plus(SampleInputs(dir), {dir + "/missing.cab"});
  WriteBytes(dir + "/plain", Bytes{1});
  const struct {
    std::string output, message;
  } rows[] = {
      {dir + "/no-such-folder/setup.exe", "cannot create a temporary file in its folder"},
      {dir + "/plain/setup.exe", "Not a directory"},
      {dir + "/product", "exists and is a folder"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.output);
    ToolResult packed = RunTool(Plus(pack, {"-o", row.output}));
    EXPECT_EQ(packed.exit, 1);
    EXPECT_TRUE(Has(packed.err, row.message)) << packed.err;
    EXPECT_FALSE(Has(packed.err, "missing.cab")) << packed.err;
  }
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
  EXPECT_EQ(Leftovers(dir + "/product"), std::vector<std::string>());
}

// A failure after the output was opened leaves nothing behind either.
TEST(Pack, LeavesNothingWhenItFails) {
  std::string dir = Scratch();
  ToolResult packed = RunTool(Plus(SampleInputs(dir), {dir + "/missing.cab", "-o", dir + "/setup.exe"}));
  EXPECT_EQ(packed.exit, 1);
  EXPECT_TRUE(Has(packed.err, "missing.cab")) << packed.err;
  EXPECT_FALSE(fs::exists(dir + "/setup.exe"));
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

// A finished installer, or a code-signed stub, given as --stub would carry
// its old archive or signature as dead weight: refused, naming what it is.
TEST(Pack, RefusesAStubThatIsNoBareStub) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  ASSERT_EQ(RunTool(Plus(pack, {"-q", "-o", dir + "/first.exe"})).exit, 0);
  Bytes signedStub = PeStubTrusting(LoadedKey(PublicKey("tool")));
  PutU32(signedStub, kPeStubCertificateEntry, uint32_t(signedStub.size()));
  PutU32(signedStub, kPeStubCertificateEntry + 4, 16);
  signedStub.resize(signedStub.size() + 16, 0);
  WriteBytes(dir + "/signed-stub.exe", signedStub);
  const struct {
    const char *stub, *message;
  } rows[] = {{"first.exe", "is an installer (it already carries an archive)"},
              {"signed-stub.exe", "is code-signed"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.stub);
    ToolResult packed = RunTool(Plus(pack, {"--stub", dir + "/" + row.stub, "-o", dir + "/second.exe"}));
    EXPECT_EQ(packed.exit, 1);
    EXPECT_TRUE(Has(packed.err, row.message)) << packed.err;
    EXPECT_TRUE(Has(packed.err, "give the stub as it was built")) << packed.err;
    EXPECT_FALSE(fs::exists(dir + "/second.exe"));
  }
  EXPECT_EQ(Leftovers(dir), std::vector<std::string>());
}

// One line at the end, unless -q: entries, bytes, time and the key.
TEST(Pack, SaysWhatItMadeAndWithWhichKey) {
  std::string dir = Scratch();
  ToolResult packed = RunTool(Plus(SampleInputs(dir), {"-o", dir + "/setup.exe"}));
  ASSERT_EQ(packed.exit, 0) << packed.err;
  std::string fingerprint = OpensslFingerprint(PublicKey("tool"), dir);
  std::string out = std::to_string(fs::file_size(dir + "/setup.exe"));
  EXPECT_TRUE(Has(packed.out, "setup.exe: 4 entries, ")) << packed.out;
  EXPECT_TRUE(Has(packed.out, " bytes in, " + out + " bytes out, ")) << packed.out;
  EXPECT_TRUE(Has(packed.out, " s, signed by key " + fingerprint + "\n")) << packed.out;

  ToolResult made = RunTool({"keygen", dir + "/made"});
  ASSERT_EQ(made.exit, 0) << made.err;
  EXPECT_TRUE(Has(made.out, "key " + OpensslFingerprint(dir + "/made-public.pem", dir) + "\n")) << made.out;
  EXPECT_EQ(RunTool({"keygen", "-q", dir + "/quiet"}).out, "");
}

}  // namespace
