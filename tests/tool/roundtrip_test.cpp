// sfxtool pack, list, extract and verify on each other's output.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "archive/filesource.h"
#include "archive/unpack.h"
#include "archive/signature.h"
#include "tests/tool/toolrun.h"

namespace fs = std::filesystem;

namespace {

// UnpackPackage returns 0 on success and hands back a buffer made with new[]. The copy into Bytes
// comes before the delete[].
Bytes Unpacked(const Bytes &package) {
  uint8_t *out = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(UnpackPackage(package.data(), uint32_t(package.size()), &out, &length), 0u);
  Bytes result(out, out + length);
  delete[] out;
  return result;
}

TEST(Tool, PackListExtractVerify) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  // The time is given in ISO form here, and list shows it back unchanged.
  pack.insert(pack.end(), {"--time", "2024-01-02T03:04:05Z", "-o", dir + "/setup_demo.exe"});
  ToolResult packed = RunTool(pack);
  ASSERT_EQ(packed.exit, 0) << packed.err;
  std::string installer = dir + "/setup_demo.exe";

  ToolResult verified = RunTool({"verify", "--key", PublicKey("tool"), installer});
  EXPECT_EQ(verified.exit, 0) << verified.err;
  EXPECT_TRUE(Has(verified.out, "verified by the stub's key in slot 0")) << verified.out;
  // The four entries are a.cab, b.cab, engine.exe and servers.def, as the list lines below show.
  EXPECT_TRUE(Has(verified.out, "archive opens, 4 entries")) << verified.out;

  ToolResult listed = RunTool({"list", "-k", PublicKey("tool"), installer});
  ASSERT_EQ(listed.exit, 0) << listed.err;
  for (const char *line : {"sfx name:  setup_demo",
                           "template:  /sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%",
                           "(entry \"engine.exe\")", "zlib    2024-01-02T03:04:05Z  a.cab",
                           "lzma    2024-01-02T03:04:05Z  b.cab", "lzma    2024-01-02T03:04:05Z  engine.exe",
                           "stored  2024-01-02T03:04:05Z  servers.def"})
    EXPECT_TRUE(Has(listed.out, line)) << line << "\n" << listed.out;

  ToolResult json = RunTool({"list", "--json", "-k", PublicKey("tool"), installer});
  ASSERT_EQ(json.exit, 0) << json.err;
  WriteBytes(dir + "/list.json", Bytes(json.out.begin(), json.out.end()));
  // python3's json.tool exits with a nonzero status on invalid JSON, so this checks the whole
  // listing parses.
  EXPECT_EQ(RunProgram({"python3", "-m", "json.tool", dir + "/list.json"}), 0) << json.out;
  EXPECT_TRUE(Has(json.out, "\"name\": \"servers.def\"")) << json.out;
  // The listing gives both forms, and 1704164645 seconds is 2024-01-02T03:04:05Z.
  EXPECT_TRUE(Has(json.out, "\"time\": \"2024-01-02T03:04:05Z\", \"timeSeconds\": 1704164645")) << json.out;

  ToolResult extracted = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/out", installer});
  ASSERT_EQ(extracted.exit, 0) << extracted.err;
  std::vector<std::string> names;
  for (const auto &item : fs::directory_iterator(dir + "/out")) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  // The four entries plus setup.ovr make five files, and setup.ovr holds exactly the engine's
  // bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"a.cab", "b.cab", "engine.exe", "servers.def", "setup.ovr"}));
  EXPECT_EQ(ReadBytes(dir + "/out/setup.ovr"), ReadBytes(dir + "/engine.exe"));
  // Entries are written as stored: packages with their trailers, and the
  // text with its text signature.
  EXPECT_EQ(Unpacked(ReadBytes(dir + "/out/a.cab")), ReadBytes(dir + "/product/a.cab"));
  EXPECT_EQ(Unpacked(ReadBytes(dir + "/out/b.cab")), ReadBytes(dir + "/product/b.cab"));
  Bytes text = ReadBytes(dir + "/out/servers.def"), original = ReadBytes(dir + "/servers.def");
  // The text entry is its source followed by one trailer of kTextSignatureTrailerSize bytes. Its
  // first bytes match the source exactly.
  ASSERT_EQ(text.size(), original.size() + kTextSignatureTrailerSize);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), text.begin()));
  for (const char *name : {"a.cab", "servers.def", "engine.exe"}) {
    struct stat st;
    ASSERT_EQ(stat((dir + "/out/" + name).c_str(), &st), 0);
    // Each extracted file's modification time is set from the packed time, 1704164645.
    EXPECT_EQ(st.st_mtime, 1704164645) << name;
    // Each stored entry carries its own trailer, which verifies by itself.
    ToolResult entry = RunTool({"verify", "--signature-only", "-k", PublicKey("tool"), dir + "/out/" + name});
    EXPECT_EQ(entry.exit, 0) << name << entry.err;
  }
}

TEST(Tool, KeysFromOpensslAndFromKeygenServeEveryCommand) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  pack[6] = PrivateKey("openssl");  // the --key value
  pack.insert(pack.end(), {"-o", dir + "/setup.exe"});
  // The stub is rebuilt to trust the openssl key. Without that, an installer signed with that key
  // would not verify against the stub's key.
  WriteBytes(dir + "/stub.exe", PeStubTrusting(LoadedKey(PublicKey("openssl"))));
  ASSERT_EQ(RunTool(pack).exit, 0);
  // Any of the pinned keys may be the signer.
  ToolResult verified =
      RunTool({"verify", "-k", PublicKey("tool"), "-k", PublicKey("openssl"), dir + "/setup.exe"});
  EXPECT_EQ(verified.exit, 0) << verified.err;
  EXPECT_TRUE(Has(verified.out, "verified by the stub's key in slot 0")) << verified.out;
  // A private key holds its public part.
  EXPECT_EQ(RunTool({"list", "-k", PrivateKey("openssl"), dir + "/setup.exe"}).exit, 0);

  // keygen's files are standard PEM, and the private one is the owner's.
  EXPECT_EQ(RunProgram({"openssl", "pkey", "-in", PrivateKey("tool"), "-noout"}), 0);
  EXPECT_EQ(RunProgram({"openssl", "pkey", "-pubin", "-in", PublicKey("tool"), "-noout"}), 0);
  struct stat st;
  ASSERT_EQ(stat(PrivateKey("tool").c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits. 0600 means read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // OpenSSL's own private-key form is read too.
  ASSERT_EQ(RunProgram({"openssl", "pkey", "-in", PrivateKey("openssl"), "-traditional", "-out",
                        dir + "/traditional.pem"}),
            0);
  // sign with -o writes the signed copy to signed.bin.
  ASSERT_EQ(RunTool({"sign", "-k", dir + "/traditional.pem", "-o", dir + "/signed.bin", dir + "/stub.exe"}).exit, 0);
  EXPECT_EQ(RunTool({"verify", "--signature-only", "-k", PublicKey("openssl"), dir + "/signed.bin"}).exit, 0);
}

TEST(Tool, FixedTimeMakesBuildsReproducible) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  // Every output gets the same --sfx-name. In the round-trip test the sfx name followed the
  // output's file name, and here the outputs are named differently.
  auto packTo = [&](const std::string &name, std::vector<std::string> extra, std::vector<std::string> env) {
    std::vector<std::string> args = pack;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", dir + "/" + name, "--sfx-name", "setup"});
    EXPECT_EQ(RunTool(args, env).exit, 0);
    return ReadBytes(dir + "/" + name);
  };
  // The same moment is given three ways: as seconds, in ISO form, and through SOURCE_DATE_EPOCH.
  // All three must give identical bytes.
  Bytes first = packTo("1.exe", {"--time", "1700000000"}, {});
  Bytes second = packTo("2.exe", {"--time", "2023-11-14T22:13:20Z"}, {});
  Bytes third = packTo("3.exe", {}, {"SOURCE_DATE_EPOCH=1700000000"});
  EXPECT_TRUE(first == second);
  EXPECT_TRUE(first == third);

  // Without a fixed time each entry takes its file's modification time.
  struct utimbuf times = {1500000000, 1500000000};
  ASSERT_EQ(utime((dir + "/product/a.cab").c_str(), &times), 0);
  packTo("4.exe", {}, {});
  ToolResult listed = RunTool({"list", "-k", PublicKey("tool"), dir + "/4.exe"});
  EXPECT_TRUE(Has(listed.out, "2017-07-14T02:40:00Z  a.cab")) << listed.out;
}

TEST(Tool, SignAppendsEachTrailerKind) {
  std::string dir = Scratch();
  // The lines end with CRLF, so stripping the CRs below changes the bytes but not the lines.
  WriteBytes(dir + "/notes.txt", Bytes{'a', '=', '1', '\r', '\n', 'b', '=', '2', '\r', '\n'});
  WriteBytes(dir + "/data.bin", Bytes(300, 7));
  ASSERT_EQ(RunTool({"sign", "-k", PrivateKey("tool"), "--kind", "text", dir + "/notes.txt"}).exit, 0);
  ASSERT_EQ(RunTool({"sign", "-k", PrivateKey("tool"), dir + "/data.bin"}).exit, 0);
  Bytes data = ReadBytes(dir + "/data.bin");
  // With no --kind, sign appends a binary trailer of kBinaryTrailerSize bytes whose last 8 bytes
  // are "KORSignd".
  ASSERT_EQ(data.size(), 300u + kBinaryTrailerSize);
  EXPECT_EQ(memcmp(&data[data.size() - 8], "KORSignd", 8), 0);

  // A text signature survives a change of line ends.
  Bytes text = ReadBytes(dir + "/notes.txt");
  Bytes lfOnly;
  for (uint8_t c : text)
    if (c != '\r') lfOnly.push_back(c);
  WriteBytes(dir + "/notes-lf.txt", lfOnly);
  for (const char *name : {"notes.txt", "notes-lf.txt", "data.bin"}) {
    ToolResult r = RunTool({"verify", "--signature-only", "-k", PublicKey("tool"), dir + "/" + name});
    EXPECT_EQ(r.exit, 0) << name << r.err;
  }
  WriteBytes(dir + "/plain.txt", Bytes{'x', '\n'});
  // The digest kind needs no key, and verify checks it without one, reporting "digest matches".
  ToolResult digest = RunTool({"sign", "--kind", "digest", "-o", dir + "/digest.txt", dir + "/plain.txt"});
  ASSERT_EQ(digest.exit, 0) << digest.err;
  ToolResult checked = RunTool({"verify", "--signature-only", dir + "/digest.txt"});
  EXPECT_EQ(checked.exit, 0) << checked.err;
  EXPECT_TRUE(Has(checked.out, "digest matches")) << checked.out;
}

TEST(Tool, EveryCommandHasHelp) {
  for (const char *command : {"keygen", "pack", "verify", "list", "extract", "sign"}) {
    ToolResult r = RunTool({command, "--help"});
    EXPECT_EQ(r.exit, 0) << command;
    // rfind(..., 0) == 0 holds only when the help text begins with the usage line for that
    // command.
    EXPECT_EQ(r.out.rfind(std::string("usage: sfxtool ") + command, 0), 0u) << r.out;
  }
  ToolResult r = RunTool({"--help"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_TRUE(Has(r.out, "extract"));
}

}  // namespace
