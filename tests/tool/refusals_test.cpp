// What sfxtool refuses, and the installers it makes on purpose that the
// stub's reader refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tool/toolrun.h"
#include "writer/directorywriter.h"

namespace fs = std::filesystem;

namespace {

// The content is written under the given name and its path is returned, ready to pass as a
// --directory value.
std::string Directory(const std::string &dir, const std::string &name, const Bytes &bytes) {
  WriteBytes(dir + "/" + name, bytes);
  return dir + "/" + name;
}

TEST(Tool, MakesInstallersTheReaderRefuses) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  DirectoryContent badName;
  badName.records = {{"..\\evil.dll", 2000, 10, 0}};
  DirectoryContent subFolder;
  subFolder.records = {{"sub\\file.txt", 2000, 10, 0}};
  // An empty directory is given an extra CMDP chunk of 12 zero bytes. Verify refuses it with
  // status -1.
  Bytes longPointer = BuildDirectory(DirectoryContent());
  AppendChunk(longPointer, "CMDP", Bytes(12));

  struct Row {
    const char *what;
    std::vector<std::string> packOptions;
    std::vector<std::string> afterwards;  // a sign command run on the installer
    int exit;
    const char *message;
  };
  const Row rows[] = {
      {"sound", {}, {}, 0, "archive opens"},
      {"mode \"Extract\"", {"--mode", "Extract"}, {}, 1, "status 87"},
      {"engine pointer of 12 bytes", {"--directory", Directory(dir, "cmdp.bin", longPointer)}, {}, 1, "status -1"},
      {"entry name leaving the folder", {"--directory", Directory(dir, "name.bin", BuildDirectory(badName))}, {}, 1,
       "status 1006"},
      {"entry name with a sub-folder", {"--directory", Directory(dir, "sub.bin", BuildDirectory(subFolder))}, {}, 0,
       "archive opens"},
      {"no seal", {"--seal", "none"}, {}, 1, "no signature trailer"},
      {"digest seal", {"--seal", "digest"}, {}, 1, "closed by an unsigned digest: nothing signed it"},
      {"digest by sign", {"--seal", "none"}, {"sign", "--kind", "digest"}, 1,
       "closed by an unsigned digest: nothing signed it"},
      {"text signature by sign", {"--seal", "none"}, {"sign", "--kind", "text", "-k", PrivateKey("tool")}, 1,
       "status 1006"},
      {"signed by another key", {"--key", PrivateKey("openssl"), "--allow-untrusted-key"}, {}, 1,
       "does not verify with any key"},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // A counter gives each row its own installer file, so no row reads another's output.
    std::string installer = dir + "/case" + std::to_string(n++) + ".exe";
    ASSERT_EQ(RunTool(Plus(Plus(pack, row.packOptions), {"-o", installer})).exit, 0);
    // The sign command gets the installer appended as its last argument and must succeed before
    // verify runs.
    if (!row.afterwards.empty()) {
      ASSERT_EQ(RunTool(Plus(row.afterwards, {installer})).exit, 0);
    }
    ToolResult verified = RunTool({"verify", "-k", PublicKey("tool"), installer});
    EXPECT_EQ(verified.exit, row.exit) << verified.out << verified.err;
    EXPECT_TRUE(Has(verified.out + verified.err, row.message)) << verified.out << verified.err;
    // list and extract open the installer the same way.
    EXPECT_EQ(RunTool({"list", "-k", PublicKey("tool"), installer}).exit, row.exit);
  }
}

// No output and no temporary file may remain after a refusal.
void ExpectNothingWritten(const std::string &dir, const std::string &output) {
  // The walk is recursive, so a temporary ".sfxtool-" file left in any sub-folder also fails the
  // test.
  EXPECT_FALSE(fs::exists(output));
  for (const auto &item : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(item.path().filename().string().find(".sfxtool-"), std::string::npos) << item.path();
}

// Refusals about the inputs exit with 1, and bad option values exit with 2. The value 4294967296
// is 2^32, one more than a 32-bit unsigned count of seconds can hold.
TEST(Tool, PackRefusalsLeaveNothingBehind) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  fs::create_directories(dir + "/other");
  WriteBytes(dir + "/other/a.cab", Bytes{1});
  WriteBytes(dir + "/other/A.CAB", Bytes{1});
  WriteBytes(dir + "/setup.ovr", Bytes{1});
  fs::create_directories(dir + "/umlauts");
  WriteBytes(dir + "/umlauts/\u00e4.txt", Bytes{1});
  WriteBytes(dir + "/umlauts/\u00c4.txt", Bytes{2});
  WriteBytes(dir + "/QUARN~1.SET", Bytes{1});
  fs::create_directories(dir + "/nested/sub");
  WriteBytes(dir + "/rsa.pem", Bytes());
  // openssl genpkey makes an RSA key that is a valid private key, so the refusal must be about the
  // algorithm.
  ASSERT_EQ(RunProgram({"openssl", "genpkey", "-algorithm", "RSA", "-out", dir + "/rsa.pem"}), 0);

  struct Row {
    const char *what;
    std::vector<std::string> args;
    int exit;
    const char *message;
  };
  const Row rows[] = {
      {"two files of one name", Plus(pack, {dir + "/other/a.cab"}), 1, "two files are named \"a.cab\""},
      {"names equal but for case", Plus(pack, {dir + "/other/A.CAB"}), 1, "two files are named \"A.CAB\""},
      {"a name the stub writes itself", Plus(pack, {dir + "/setup.ovr"}), 1, "the stub writes a file of this name"},
      {"names equal but for a Latin-1 letter's case", Plus(pack, {dir + "/umlauts"}), 1,
       "(Windows takes \"\xc3\x84.txt\" for the same name)"},  // shown as UTF-8
      {"the short name of a file the stub writes", Plus(pack, {dir + "/QUARN~1.SET"}), 1,
       "short (8.3) name of a file the stub writes itself"},
      {"a folder with a sub-folder", Plus(pack, {dir + "/nested"}), 1, "the stub's workspace is flat"},
      {"a missing input", Plus(pack, {dir + "/missing.cab"}), 1, "no such file"},
      {"a public key to sign with", Plus(pack, {"--key", PublicKey("tool")}), 1, "not a private key"},
      {"an RSA key", Plus(pack, {"--key", dir + "/rsa.pem"}), 1, "not a DSA key"},
      {"a time that is no time", Plus(pack, {"--time", "yesterday"}), 2, "--time"},
      {"a time past 2106", Plus(pack, {"--time", "4294967296"}), 2, "--time"},
      {"an unknown packer", Plus(pack, {"--packer", "bzip2"}), 2, "--packer"},
      {"an unknown option", Plus(pack, {"--fast"}), 2, "unknown option --fast"},
      {"no engine", {"pack", "--stub", dir + "/stub.exe", "--key", PrivateKey("tool")}, 2, "--engine is required"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string output = dir + "/setup.exe";
    ToolResult r = RunTool(Plus(row.args, {"-o", output}));
    EXPECT_EQ(r.exit, row.exit);
    EXPECT_TRUE(Has(r.err, row.message)) << r.err;
    // A refusal prints nothing to stdout; everything goes to stderr.
    EXPECT_TRUE(r.out.empty());
    ExpectNothingWritten(dir, output);
  }
}

TEST(Tool, ExtractNeedsANewOrEmptyFolderAndAnInstallerThatOpens) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool(Plus(SampleInputs(dir), {"-o", dir + "/setup.exe"})).exit, 0);
  fs::create_directories(dir + "/busy");
  WriteBytes(dir + "/busy/keep.txt", Bytes{1});
  ToolResult busy = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/busy", dir + "/setup.exe"});
  EXPECT_EQ(busy.exit, 1);
  EXPECT_TRUE(Has(busy.err, "not empty")) << busy.err;
  // After the refusal the busy folder still holds exactly its one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/busy"), fs::directory_iterator()), 1);

  Bytes tampered = ReadBytes(dir + "/setup.exe");
  // Flipping the low bit of the middle byte is enough for extract to refuse. The refusal leaves
  // neither the out folder nor any temporary file behind.
  tampered[tampered.size() / 2] ^= 1;
  WriteBytes(dir + "/tampered.exe", tampered);
  ToolResult refused = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/out", dir + "/tampered.exe"});
  EXPECT_EQ(refused.exit, 1);
  ExpectNothingWritten(dir, dir + "/out");

  fs::create_directories(dir + "/empty");
  EXPECT_EQ(RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/empty", dir + "/setup.exe"}).exit, 0);
  // An existing empty folder is accepted. setup.ovr appears in it, the file that holds the
  // engine's bytes, as the round-trip test shows.
  EXPECT_TRUE(fs::exists(dir + "/empty/setup.ovr"));
}

}  // namespace
