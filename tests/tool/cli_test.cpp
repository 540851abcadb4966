// What users of command-line tools expect: --version, progress only on a
// terminal, -q.
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>

#include "tests/tool/toolrun.h"
#include "writer/p256key.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Runs sfxtool with a terminal for its stdin, stdout and stderr (script(1)
// gives it one); returns what appeared on the terminal.
std::string OnTerminal(const std::vector<std::string> &args, const std::string &dir) {
  std::string line = ShellQuoted(std::string(SFX_BUILD_DIR) + "/sfxtool");
  for (const std::string &arg : args) line += " " + ShellQuoted(arg);
  std::string script = "script -qec " + ShellQuoted(line) + " /dev/null > " + ShellQuoted(dir + "/terminal.txt");
  EXPECT_EQ(RunProgram({"sh", "-c", script}), 0);
  Bytes text = ReadBytes(dir + "/terminal.txt");
  return std::string(text.begin(), text.end());
}

// Installed beside its stub, the tool names that stub's keys: after the
// own-key flow (another stub put in its place) the maker's, not its own.
TEST(Cli, VersionNamesTheKeysOfTheInstalledStub) {
  std::string dir = Scratch();
  fs::create_directories(dir + "/bin");
  fs::create_directories(dir + "/share/sfxtool");
  fs::copy_file(std::string(SFX_BUILD_DIR) + "/sfxtool", dir + "/bin/sfxtool");
  WriteBytes(dir + "/share/sfxtool/sfxstub.exe", PeStubTrusting(LoadedKey(PublicKey("openssl"))));
  std::string out;
  ASSERT_EQ(RunProgram({"sh", "-c", ShellQuoted(dir + "/bin/sfxtool") + " --version > " + ShellQuoted(dir + "/v.txt")}), 0);
  Bytes text = ReadBytes(dir + "/v.txt");
  out.assign(text.begin(), text.end());
  EXPECT_TRUE(Has(out, "keys of the stub it installs (" + dir + "/bin/../share/sfxtool/sfxstub.exe):\n")) << out;
  EXPECT_TRUE(Has(out, "  slot 0: fingerprint " + OpensslFingerprint(PublicKey("openssl"), dir) + "\n")) << out;
  EXPECT_TRUE(Has(out, "  slot 1: (unused)\n")) << out;
}

TEST(Cli, VersionNamesTheBuildsKeysAndTheLibraries) {
  ToolResult version = RunTool({"--version"});
  ASSERT_EQ(version.exit, 0) << version.err;
  EXPECT_EQ(version.out.rfind("sfxtool ", 0), 0u) << version.out;
  // Each key by the fingerprint OpenSSL gives for the PEM file the build
  // was given, so a maker can tell which keys the stub trusts.
  std::vector<std::string> lines = {"  Crypto++ ", "  zlib ", "  LZMA SDK "};
  std::vector<std::string> keys;
  std::string list = SFX_BUILD_KEY_FILES;
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find('|', start), list.size());
    if (end > start) keys.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_FALSE(keys.empty());
  std::string dir = Scratch();
  for (size_t slot = 0; slot < 4; ++slot) {
    std::string shown = slot < keys.size() ? "fingerprint " + OpensslFingerprint(keys[slot], dir) : "(unused)";
    lines.push_back("  slot " + std::to_string(slot) + ": " + shown + "\n");
  }
  for (const std::string &line : lines) EXPECT_TRUE(Has(version.out, line)) << line << "\n" << version.out;
}

TEST(Cli, ProgressOnlyOnATerminalAndQuietSilencesIt) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  pack.insert(pack.end(), {"--time", "1700000000", "-o", dir + "/setup.exe"});
  struct Row {
    bool terminal, quiet, progress;
  } rows[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Row &row : rows) {
    std::vector<std::string> args = pack;
    if (row.quiet) args.push_back("-q");
    std::string shown;
    if (row.terminal) {
      shown = OnTerminal(args, dir);
    } else {
      ToolResult result = RunTool(args);
      EXPECT_EQ(result.exit, 0) << result.err;
      shown = result.out + result.err;
    }
    EXPECT_EQ(Has(shown, "packing: 100%"), row.progress) << row.terminal << row.quiet << ": " << shown;
  }
  // -q leaves verify's success lines out; failures still speak.
  ToolResult quiet = RunTool({"verify", "-q", "-k", PublicKey("tool"), dir + "/setup.exe"});
  EXPECT_EQ(quiet.exit, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  ToolResult loud = RunTool({"verify", "-k", PublicKey("tool"), dir + "/setup.exe"});
  EXPECT_TRUE(Has(loud.out, "archive opens")) << loud.out;
  ToolResult failed = RunTool({"verify", "-q", "-k", PublicKey("openssl"), dir + "/setup.exe"});
  EXPECT_EQ(failed.exit, 1);
  EXPECT_NE(failed.err, "");
}

// A mistyped command or option is named with the one it most likely meant;
// a word close to none gets no guess.
TEST(Cli, DidYouMean) {
  struct Row {
    std::vector<std::string> args;
    const char *said;
  } rows[] = {
      {{"pakc"}, "unknown command 'pakc' (did you mean 'pack'?)"},
      {{"keytabel"}, "(did you mean 'keytable'?)"},
      {{"frobnicate"}, "unknown command 'frobnicate'\n"},
      {{"pack", "--kye", "k"}, "unknown option --kye (did you mean --key?)"},
      {{"verify", "--jsno"}, "unknown option --jsno (did you mean --json?)"},
      {{"verify", "--quite"}, "(did you mean --quiet?)"},
      {{"verify", "--signature-onyl=1"}, "(did you mean --signature-only?)"},
      {{"verify", "--colour"}, "unknown option --colour\n"},
  };
  for (const Row &row : rows) {
    ToolResult result = RunTool(row.args);
    EXPECT_EQ(result.exit, 2) << row.args[0];
    EXPECT_TRUE(Has(result.err, row.said)) << row.said << "\n" << result.err;
  }
}

// -q: no command that succeeds prints a line (list shows what it is asked for).
TEST(Cli, QuietSilencesEverySuccessLine) {
  std::string dir = Scratch();
  std::vector<std::string> pack = SampleInputs(dir);
  pack.insert(pack.end(), {"--time", "1700000000", "-o", dir + "/setup.exe"});
  std::vector<std::vector<std::string>> commands = {
      pack,
      {"keygen", dir + "/made"},
      {"sign", "-k", PrivateKey("tool"), "-o", dir + "/signed.exe", dir + "/setup.exe"},
      {"verify", "-k", PublicKey("tool"), dir + "/setup.exe"},
      {"extract", "-k", PublicKey("tool"), "-o", dir + "/out", dir + "/setup.exe"},
      {"msi", "-o", dir + "/setup.msi", "--name", "Quarn", "--version", "1.0.0", "--manufacturer", "Quarn Software",
       "--upgrade-code", "{6B0C1F54-3D2E-4A7B-9C8D-0E1F2A3B4C5D}", dir + "/setup.exe"},
  };
  for (std::vector<std::string> args : commands) {
    args.insert(args.begin() + 1, "-q");
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit, 0) << args[0] << ": " << result.err;
    EXPECT_EQ(result.out + result.err, "") << args[0];
  }
}

}  // namespace

namespace {

// The build's key table comes from sfxtool keytable: what it refuses, and an
// unchanged table left untouched so that nothing built from it is rebuilt.
TEST(Cli, KeytableForTheBuild) {
  std::string dir = Scratch();
  std::string out = dir + "/table.cpp";
  struct Row {
    std::vector<std::string> args;
    int exit;
    const char *message;
  } rows[] = {
      {{"-o", out}, 2, "one to four KEY files"},
      {{"-o", out, PublicKey("tool"), PublicKey("tool"), PublicKey("tool"), PublicKey("tool"), PublicKey("tool")},
       2, "one to four KEY files"},
      {{PublicKey("tool")}, 2, "-o OUT is required"},
      {{"-o", dir + "/missing.pem", dir + "/missing.pem"}, 1, "missing.pem"},
      {{"-o", out, dir}, 1, ""},
  };
  for (const Row &row : rows) {
    ToolResult result = RunTool(Plus({"keytable"}, row.args));
    EXPECT_EQ(result.exit, row.exit) << row.args.back() << ": " << result.err;
    EXPECT_TRUE(Has(result.err, row.message)) << result.err;
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0);
  }
  // The output may never be one of the keys.
  std::string key = dir + "/key.pem";
  WriteBytes(key, ReadBytes(PublicKey("tool")));
  EXPECT_EQ(RunTool({"keytable", "-o", key, key}).exit, 1);
  EXPECT_TRUE(ReadBytes(key) == ReadBytes(PublicKey("tool")));

  ASSERT_EQ(RunTool({"keytable", "-o", out, PublicKey("openssl"), PublicKey("tool")}).exit, 0);
  Bytes source = ReadBytes(out);
  // By default the stub requires the countersignature (option bit 2).
  EXPECT_TRUE(Has(std::string(source.begin(), source.end()), "{'K', 'O', 'R', 'K', 'e', 'y', 's', '1'}, 2, 1888, {"));
  struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime(out.c_str(), &old), 0);
  ASSERT_EQ(RunTool({"keytable", "-o", out, PublicKey("openssl"), PublicKey("tool")}).exit, 0);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000) << "an unchanged table was rewritten";
  ASSERT_EQ(RunTool({"keytable", "--digest-trailers", "-o", out, PublicKey("openssl"), PublicKey("tool")}).exit, 0);
  source = ReadBytes(out);
  EXPECT_TRUE(Has(std::string(source.begin(), source.end()), "'1'}, 3, 1888, {"));
  // P-256 keys: a point of the curve follows the DSA records; the optional
  // countersignature clears bit 2; a DSA key is no countersignature key.
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/cs"}).exit, 0);
  ASSERT_EQ(RunTool({"keytable", "--countersign-optional", "--countersign", dir + "/cs-public.pem", "-o", out,
                     PublicKey("tool")})
                .exit,
            0);
  source = ReadBytes(out);
  EXPECT_TRUE(Has(std::string(source.begin(), source.end()), "'1'}, 0, 1888, {"));
  Bytes pem = ReadBytes(dir + "/cs-public.pem");
  P256Key p256;
  std::string error;
  ASSERT_EQ(ParseP256Key(std::string(pem.begin(), pem.end()), nullptr, &p256, &error), 0);
  std::string first = "}, {\n  {" + std::to_string(p256.point[0]) + "," + std::to_string(p256.point[1]) + ",";
  EXPECT_TRUE(Has(std::string(source.begin(), source.end()), first));
  ToolResult notP256 = RunTool({"keytable", "--countersign", PublicKey("tool"), "-o", out, PublicKey("tool")});
  EXPECT_EQ(notP256.exit, 1);
  EXPECT_TRUE(Has(notP256.err, "not an ECDSA key on P-256")) << notP256.err;

  // The records alone: slot order, unused slots zero, and the same records
  // that the stub's table holds for the same keys (a private key gives its
  // public part).
  ASSERT_EQ(RunTool({"keytable", "--records", "-o", dir + "/records.bin", PrivateKey("tool"), PublicKey("openssl")}).exit,
            0);
  Bytes records = ReadBytes(dir + "/records.bin");
  ASSERT_EQ(records.size(), size_t(kKeySlots * kKeyRecordSize));
  KeyTableBytes tool = KeysOf(LoadedKey(PublicKey("tool")));
  KeyTableBytes openssl = KeysOf(LoadedKey(PublicKey("openssl")));
  EXPECT_TRUE(std::equal(records.begin(), records.begin() + kKeyRecordSize, tool.begin()));
  EXPECT_TRUE(std::equal(records.begin() + kKeyRecordSize, records.begin() + 2 * kKeyRecordSize, openssl.begin()));
  EXPECT_TRUE(std::all_of(records.begin() + 2 * kKeyRecordSize, records.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
