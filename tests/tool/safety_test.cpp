// sfxtool never destroys what it is given, never hangs on an input, and says
// truthfully why it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/tool/toolrun.h"
#include "writer/installerwriter.h"

namespace fs = std::filesystem;

namespace {

std::string Sfxtool() { return std::string(SFX_BUILD_DIR) + "/sfxtool"; }

// What every file under dir is, by content, for "nothing changed" checks.
std::map<std::string, Bytes> Snapshot(const std::string &dir) {
  std::map<std::string, Bytes> files;
  for (const auto &item : fs::recursive_directory_iterator(dir))
    if (fs::is_regular_file(fs::symlink_status(item.path()))) files[item.path().string()] = ReadBytes(item.path());
  return files;
}

TEST(ToolSafety, PackRefusesAnOutputThatIsAnInput) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  std::string key = PrivateKey("tool");
  fs::copy_file(key, dir + "/key.pem");
  fs::create_symlink(dir + "/key.pem", dir + "/key-link.pem");
  fs::create_hard_link(dir + "/engine.exe", dir + "/engine-hardlink.exe");
  std::vector<std::string> packOwnKey = pack;
  for (size_t i = 0; i + 1 < packOwnKey.size(); ++i)
    if (packOwnKey[i] == "--key") packOwnKey[i + 1] = dir + "/key.pem";

  struct Row {
    const char *what;
    std::vector<std::string> args;
    const char *message;
  };
  const Row rows[] = {
      {"the stub", Plus(pack, {"-o", dir + "/stub.exe"}), "is also an input"},
      {"the engine by another spelling", Plus(pack, {"-o", dir + "/./product/../engine.exe"}), "is also an input"},
      {"a hard link to the engine", Plus(pack, {"-o", dir + "/engine-hardlink.exe"}), "is also an input"},
      {"a product file", Plus(pack, {"-o", dir + "/servers.def"}), "is also an input"},
      {"the signing key", Plus(packOwnKey, {"-o", dir + "/key.pem"}), "is also an input"},
      {"a link to the signing key", Plus(packOwnKey, {"-o", dir + "/key-link.pem"}), "is also an input"},
      {"a new file in an input folder", Plus(pack, {"-o", dir + "/product/setup.exe"}), "inside the input folder"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    auto before = Snapshot(dir);
    ToolResult r = RunTool(row.args);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_TRUE(Has(r.err, row.message)) << r.err;
    EXPECT_EQ(Snapshot(dir), before);
    EXPECT_TRUE(fs::is_symlink(dir + "/key-link.pem"));
  }
  // sign: the key is no output either.
  auto before = Snapshot(dir);
  ToolResult sign = RunTool({"sign", "-k", dir + "/key.pem", "-o", dir + "/key-link.pem", dir + "/stub.exe"});
  EXPECT_EQ(sign.exit, 1);
  EXPECT_TRUE(Has(sign.err, "is also an input")) << sign.err;
  EXPECT_EQ(Snapshot(dir), before);
}

TEST(ToolSafety, OutputsThatAreNoRegularFilesStayAsTheyAre) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  fs::create_directories(dir + "/folder");
  fs::create_symlink(dir + "/nowhere", dir + "/dangling");
  struct Row {
    const char *what;
    std::string output;
    const char *message;
  };
  const Row rows[] = {
      {"a FIFO", dir + "/fifo", "is a FIFO"},
      {"a folder", dir + "/folder", "is a folder"},
      {"a link that leads nowhere", dir + "/dangling", "leads nowhere"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto &command : {Plus(pack, {"-o", row.output}),
                                std::vector<std::string>{"sign", "-k", PrivateKey("tool"), "-o", row.output,
                                                         dir + "/stub.exe"}}) {
      ToolResult r = RunTool(command);
      EXPECT_EQ(r.exit, 1) << command[0];
      EXPECT_TRUE(Has(r.err, row.message)) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
  EXPECT_TRUE(fs::is_directory(dir + "/folder"));
  EXPECT_TRUE(fs::is_symlink(dir + "/dangling"));
  EXPECT_FALSE(fs::exists(dir + "/nowhere"));
}

// A link is followed: its target gets the trailer, the link stays a link.
TEST(ToolSafety, SignFollowsALinkToItsTarget) {
  std::string dir = Scratch();
  SampleInputs(dir);
  fs::create_symlink("stub.exe", dir + "/link.exe");
  Bytes before = ReadBytes(dir + "/stub.exe");
  ToolResult r = RunTool({"sign", "-k", PrivateKey("tool"), dir + "/link.exe"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir + "/link.exe"));
  EXPECT_EQ(ReadBytes(dir + "/stub.exe").size(), before.size() + 48);
  ToolResult verified = RunTool({"verify", "--signature-only", "-k", PublicKey("tool"), dir + "/stub.exe"});
  EXPECT_EQ(verified.exit, 0) << verified.err;
}

// Without the non-blocking check each of these waits in open() for a writer
// that never comes.
TEST(ToolSafety, AFifoAsAnyInputIsRefusedAtOnce) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> packFifoStub = pack;
  packFifoStub[2] = fifo;  // --stub
  const std::vector<std::vector<std::string>> commands = {
      {"verify", "-k", PublicKey("tool"), fifo},
      {"list", "-k", PublicKey("tool"), fifo},
      {"extract", "-k", PublicKey("tool"), "-o", dir + "/out", fifo},
      {"sign", "-k", PrivateKey("tool"), fifo},
      {"verify", "-k", fifo, dir + "/stub.exe"},
      Plus(packFifoStub, {"-o", dir + "/a.exe"}),
      Plus(pack, {fifo, "-o", dir + "/b.exe"}),
      Plus(pack, {"--key", fifo, "-o", dir + "/c.exe"}),
  };
  for (const auto &command : commands) {
    SCOPED_TRACE(command[0] + " " + command[command.size() - 1]);
    ToolResult r = RunTool(command);
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(Has(r.err, fifo + ": is a FIFO, not a regular file")) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A 3 GiB file (sparse: it costs no disk) is refused from its size. The
// tool runs with 1 GiB of address space, so reading the file whole first
// would end in an allocation failure instead of this message.
TEST(ToolSafety, InputsOverTheFormatsLimitAreRefusedBeforeReading) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a 1 GiB address-space limit leaves no room for AddressSanitizer's shadow memory";
#endif
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  std::string big = dir + "/big.bin";
  { std::ofstream(big).close(); }
  fs::resize_file(big, 3ull << 30);
  std::vector<std::string> packBigStub = pack;
  packBigStub[2] = big;
  const std::vector<std::vector<std::string>> commands = {
      {"sign", "-k", PrivateKey("tool"), big},
      Plus(pack, {big, "-o", dir + "/a.exe"}),
      Plus(packBigStub, {"-o", dir + "/b.exe"}),
      {"verify", "-k", PublicKey("tool"), big},
  };
  for (const auto &command : commands) {
    SCOPED_TRACE(command[0]);
    std::string script = "ulimit -v 1048576 && exec \"$0\" \"$@\" 2>" + ShellQuoted(dir + "/err");
    std::vector<std::string> argv = Plus({"sh", "-c", script, Sfxtool()}, command);
    EXPECT_EQ(RunProgram(argv), 1);
    Bytes err = ReadBytes(dir + "/err");
    std::string text(err.begin(), err.end());
    EXPECT_TRUE(Has(text, big + ": 3221225472 bytes is too large: the installer format holds at most 2 GiB"))
        << text;
  }
  EXPECT_EQ(fs::file_size(big), 3ull << 30);
}

TEST(ToolSafety, NothingToSignOrRun) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  WriteBytes(dir + "/empty.bin", Bytes());
  ToolResult sign = RunTool({"sign", "-k", PrivateKey("tool"), dir + "/empty.bin"});
  EXPECT_EQ(sign.exit, 1);
  EXPECT_TRUE(Has(sign.err, "empty.bin: is empty; there is nothing to sign")) << sign.err;
  EXPECT_TRUE(ReadBytes(dir + "/empty.bin").empty());

  std::vector<std::string> emptyEngine = pack;
  emptyEngine[4] = dir + "/empty.bin";  // --engine
  ToolResult packed = RunTool(Plus(emptyEngine, {"-o", dir + "/setup.exe"}));
  EXPECT_EQ(packed.exit, 1);
  EXPECT_TRUE(Has(packed.err, "empty.bin: is empty; the stub would have nothing to run")) << packed.err;
  EXPECT_FALSE(fs::exists(dir + "/setup.exe"));
  // Test installers may hold one, to see what the stub does with it.
  EXPECT_EQ(RunTool(Plus(emptyEngine, {"--allow-empty-engine", "-o", dir + "/setup.exe"})).exit, 0);
}

// The folder that extract writes gets the permissions a folder made there
// would have, or keeps those of the empty folder it replaces.
TEST(ToolSafety, ExtractKeepsTheFoldersMode) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool(Plus(SampleInputs(dir), {"-o", dir + "/setup.exe"})).exit, 0);
  fs::create_directories(dir + "/existing");
  ASSERT_EQ(chmod((dir + "/existing").c_str(), 0750), 0);
  mode_t saved = umask(022);
  ToolResult fresh = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/fresh", dir + "/setup.exe"});
  ToolResult existing = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/existing", dir + "/setup.exe"});
  umask(saved);
  ASSERT_EQ(fresh.exit, 0) << fresh.err;
  ASSERT_EQ(existing.exit, 0) << existing.err;
  struct stat st;
  ASSERT_EQ(stat((dir + "/fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((dir + "/existing").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// Host paths: a backslash is a character of the name; names near the
// file system's 255-byte limit still get a temporary file beside them.
TEST(ToolSafety, HostPathsAsTheyAre) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  std::string odd = dir + "/odd\\name.exe";
  ToolResult packed = RunTool(Plus(pack, {"-o", odd}));
  ASSERT_EQ(packed.exit, 0) << packed.err;
  ToolResult verified = RunTool({"verify", "-k", PublicKey("tool"), odd});
  EXPECT_EQ(verified.exit, 0) << verified.out << verified.err;
  ToolResult listed = RunTool({"list", "-k", PublicKey("tool"), odd});
  EXPECT_EQ(listed.exit, 0) << listed.err;
  ToolResult extracted = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/out\\dir", odd});
  EXPECT_EQ(extracted.exit, 0) << extracted.err;
  EXPECT_TRUE(fs::exists(dir + "/out\\dir/setup.ovr"));
  EXPECT_FALSE(fs::exists(dir + "/out"));

  for (size_t length : {245, 250, 255}) {
    SCOPED_TRACE(length);
    std::string name = std::string(length - 4, 'n') + ".exe";
    ToolResult r = RunTool(Plus(pack, {"-o", dir + "/" + name}));
    EXPECT_EQ(r.exit, 0) << r.err;
    ToolResult s = RunTool({"sign", "-k", PrivateKey("tool"), "-o", dir + "/" + std::string(length, 's'),
                            dir + "/stub.exe"});
    EXPECT_EQ(s.exit, 0) << s.err;
    ToolResult x = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/" + std::string(length, 'd'),
                            dir + "/" + name});
    EXPECT_EQ(x.exit, 0) << x.err;
  }
}

TEST(ToolSafety, MissingInputsAreNamedAsMissing) {
  std::string dir = Scratch();
  std::string missing = dir + "/missing.exe";
  for (const auto &command : {std::vector<std::string>{"verify", "-k", PublicKey("tool"), missing},
                              std::vector<std::string>{"list", "-k", PublicKey("tool"), missing},
                              std::vector<std::string>{"extract", "-k", PublicKey("tool"), "-o", dir + "/o", missing},
                              std::vector<std::string>{"sign", "-k", PrivateKey("tool"), missing}}) {
    SCOPED_TRACE(command[0]);
    ToolResult r = RunTool(command);
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(Has(r.err, missing + ": cannot be opened: No such file or directory")) << r.err;
  }
}

TEST(ToolSafety, TimesOnlyInTheDocumentedForms) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  struct Row {
    const char *time;
    bool accepted;
  };
  const Row rows[] = {
      {"1704164645", true},
      {"0", true},
      {"4294967295", true},
      {"2024-01-15", true},
      {"2024-01-15T05:59:00Z", true},
      {"2024-01-15T05:-1:00Z", false},
      {"2024- 1-02", false},
      {" 5", false},
      {"+5", false},
      {"-5", false},
      {"2024-1-15", false},
      {"2024-01-15T5:59:00Z", false},
      {"2024-01-15T05:59:00", false},
      {"2024-01-15t05:59:00z", false},
      {"2024-02-30", false},
      {"2024-01-15T24:00:00Z", false},
      {"4294967296", false},
      {"", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.time);
    ToolResult r = RunTool(Plus(pack, {"--time", row.time, "-o", dir + "/setup.exe"}));
    EXPECT_EQ(r.exit, row.accepted ? 0 : 2) << r.err;
  }
}

// Control characters in the names that an installer holds reach neither the
// table nor JSON raw: a name could otherwise steer the terminal.
TEST(ToolSafety, ListEscapesControlCharacters) {
  std::string dir = Scratch();
  InstallerPlan plan = SamplePlan();
  plan.stub = PeStubTrusting(LoadedKey(PublicKey("tool")));
  DirectoryContent content;
  content.sfxName = "sfx\x1b[2J";
  content.records = {{std::string("bell\x07" "and\x9b" "csi.txt"), 0, 0, 0}};
  Bytes directory = BuildDirectory(content);
  plan.directory = &directory;
  WriteBytes(dir + "/setup.exe", Written(plan, LoadedKey(PrivateKey("tool"))));
  for (bool json : {false, true}) {
    SCOPED_TRACE(json);
    ToolResult r = RunTool(json ? std::vector<std::string>{"list", "--json", "-k", PublicKey("tool"), dir + "/setup.exe"}
                                : std::vector<std::string>{"list", "-k", PublicKey("tool"), dir + "/setup.exe"});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "sfx\\u001b[2J")) << r.out;
    EXPECT_TRUE(Has(r.out, "bell\\u0007and\\u009bcsi.txt")) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
  }
}

}  // namespace

namespace {

// An installer whose directory names the entries given in this order, each
// a text stored as it is. The writer's own plan check would refuse such
// names, so the pieces are laid out one by one.
Bytes InstallerNaming(const std::vector<std::pair<std::string, std::string>> &entries) {
  InstallerPlan plan = SamplePlan();
  plan.stub = PeStubTrusting(LoadedKey(PublicKey("tool")));
  const SigningKey key = LoadedKey(PrivateKey("tool"));
  DirectoryContent content;
  content.sfxName = plan.sfxName;
  content.commandTemplate = plan.commandTemplate;
  Bytes out;
  EXPECT_EQ(AppendImage(out, plan.stub, key), 0);
  for (const auto &entry : entries) {
    InstallerItem item;
    item.name = entry.first;
    item.data.assign(entry.second.begin(), entry.second.end());
    item.store = kStoreText;
    DirectoryRecord record;
    EXPECT_EQ(AppendEntry(out, item, key, &record), 0);
    content.records.push_back(record);
  }
  DirectoryRecord engine;
  EXPECT_EQ(AppendEntry(out, plan.engine, key, &engine), 0);
  content.mainExeOffset = engine.offset;
  content.mainExeLength = engine.length;
  uint32_t directoryOffset = 0;
  EXPECT_EQ(AppendDirectory(out, BuildDirectory(content), key, &directoryOffset), 0);
  AppendSelfExtractTrailer(out, directoryOffset);
  EXPECT_EQ(AppendSeal(out, kSealSignature, key), 0);
  return out;
}

// The stub writes into a Windows folder: names Windows takes for one file
// give one file, named as first created, holding the later entry's bytes.
TEST(ToolSafety, ExtractWritesWhatTheStubWouldUnderWindowsNameRules) {
  std::string dir = Scratch();
  WriteBytes(dir + "/setup.exe", InstallerNaming({{"a.txt", "first a"},
                                                   {"A.TXT", "second a"},
                                                   {"x.", "first x"},
                                                   {"X . ", "second x"},
                                                   {"\xe4.txt", "first \xc3\xa4"},
                                                   {"\xc4.TXT", "second \xc3\xa4"},
                                                   {"SETUP.OVR", "an entry over the engine"},
                                                   {"\xdf.txt", "sharp s"},
                                                   {"SS.txt", "double s"}}));
  ToolResult r = RunTool({"extract", "-k", PublicKey("tool"), "-o", dir + "/out", dir + "/setup.exe"});
  ASSERT_EQ(r.exit, 0) << r.err;
  // Each file holds its entry's text and the text signature behind it.
  std::map<std::string, std::string> files;
  for (const auto &item : fs::directory_iterator(dir + "/out")) {
    Bytes bytes = ReadBytes(item.path());
    std::string text(bytes.begin(), bytes.end());
    files[item.path().filename().string()] = text.substr(0, text.find("KORSignA"));
  }
  const std::map<std::string, std::string> expected = {
      {"a.txt", "second a"}, {"x", "second x"}, {"\xc3\xa4.txt", "second \xc3\xa4"},
      {"setup.ovr", "an entry over the engine"}, {"\xc3\x9f.txt", "sharp s"}, {"SS.txt", "double s"}};
  EXPECT_EQ(files, expected);
}

}  // namespace

namespace {

// A key table is read from a file: a slot may hold bytes that are no DSA key.
// Such a slot is named by its bytes and verifies nothing; the tool goes on.
TEST(ToolTrust, ASlotHoldingNoKeyIsNamedNotFatal) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  Bytes stub = ReadBytes(dir + "/stub.exe");
  const size_t slot2 = 1024 + kKeySectionRecordsAt + 2 * kKeyRecordSize;  // the fixture's table is at 1024
  for (size_t i = 0; i < kKeyRecordSize; ++i) stub[slot2 + i] = uint8_t(i * 37 + 11);
  WriteBytes(dir + "/stub.exe", stub);
  ASSERT_EQ(RunTool(Plus(pack, {"-o", dir + "/setup.exe"})).exit, 0);
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"verify", dir + "/setup.exe"}, {"verify", "--json", dir + "/setup.exe"}}) {
    ToolResult r = RunTool(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "(not a DSA key; SHA-256 of its record ")) << r.out;
  }
}

// pack makes only installers that their stub runs.
TEST(ToolTrust, PackNeedsAStubThatTrustsTheSigningKey) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  WriteBytes(dir + "/text.exe", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'});
  WriteBytes(dir + "/nokeys.exe", PeStub(0));
  std::string toolKey = OpensslFingerprint(PublicKey("tool"), dir);
  std::string opensslKey = OpensslFingerprint(PublicKey("openssl"), dir);
  ASSERT_EQ(toolKey.size(), 64u);
  struct Row {
    const char *what;
    std::vector<std::string> changes;
    int exit;
    std::string message;
  };
  const Row rows[] = {
      {"a text file as stub", {"--stub", dir + "/text.exe"}, 1, "does not start with a 32-bit Windows program"},
      {"a program without a key table", {"--stub", dir + "/nokeys.exe"}, 1, "headers record no key table"},
      {"a key the stub does not trust", {"--key", PrivateKey("openssl")}, 1,
       "does not trust the signing key (fingerprint " + opensslKey + ")"},
      {"the stub's slots named", {"--key", PrivateKey("openssl")}, 1,
       "slot 0: fingerprint " + toolKey + "\n  slot 1: (empty)"},
      {"allowed for a test installer", {"--key", PrivateKey("openssl"), "--allow-untrusted-key"}, 0, ""},
      {"a key the stub trusts", {}, 0, ""},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::string output = dir + "/setup" + std::to_string(n++) + ".exe";
    ToolResult r = RunTool(Plus(Plus(pack, row.changes), {"-o", output}));
    EXPECT_EQ(r.exit, row.exit) << r.err;
    EXPECT_TRUE(Has(r.err, row.message)) << r.err;
    EXPECT_EQ(fs::exists(output), row.exit == 0);
  }
}

// Without --key, verify, list and extract check with the keys of the stub
// inside; with --key, the key that verifies must also be one of those.
TEST(ToolTrust, VerifyAsksTheStubInside) {
  std::string dir = Scratch();
  const std::vector<std::string> pack = SampleInputs(dir);
  ASSERT_EQ(RunTool(Plus(pack, {"-o", dir + "/trusted.exe"})).exit, 0);
  ASSERT_EQ(RunTool(Plus(pack, {"--key", PrivateKey("openssl"), "--allow-untrusted-key", "-o", dir + "/other.exe"}))
                .exit,
            0);
  // Another maker's stub and key make an installer that verifies as well.
  WriteBytes(dir + "/stub.exe", PeStubTrusting(LoadedKey(PublicKey("openssl")), kKeyOptionDigestTrailer));
  ASSERT_EQ(RunTool(Plus(pack, {"--key", PrivateKey("openssl"), "-o", dir + "/theirs.exe"})).exit, 0);
  std::string toolKey = OpensslFingerprint(PublicKey("tool"), dir);
  std::string opensslKey = OpensslFingerprint(PublicKey("openssl"), dir);
  struct Row {
    const char *what;
    std::vector<std::string> args;
    int exit;
    std::string message;
  };
  const Row rows[] = {
      {"the stub's own key", {"verify", dir + "/trusted.exe"}, 0,
       "verified by the stub's key in slot 0, fingerprint " + toolKey},
      {"a key the stub does not trust", {"verify", dir + "/other.exe"}, 1, "does not verify with any key"},
      {"pinned, but not the stub's", {"verify", "-k", PublicKey("openssl"), dir + "/other.exe"}, 1,
       "does not verify with any key"},
      {"pinned and the stub's", {"verify", "-k", PublicKey("tool"), dir + "/trusted.exe"}, 0,
       "verified by the stub's key in slot 0, fingerprint " + toolKey},
      {"pinned, and not the signer", {"verify", "-k", PublicKey("openssl"), dir + "/trusted.exe"}, 1,
       "which is none of the pinned keys"},
      {"list pinned to another key", {"list", "-k", PublicKey("openssl"), dir + "/trusted.exe"}, 1,
       "which is none of the pinned keys"},
      {"someone else's stub and key", {"verify", dir + "/theirs.exe"}, 0, "fingerprint " + opensslKey},
      {"a development stub says so", {"verify", dir + "/theirs.exe"}, 0,
       "its stub's key section says it is a development build"},
      {"list with the stub's keys", {"list", dir + "/trusted.exe"}, 0, "engine.exe"},
      {"list refuses what the stub refuses", {"list", dir + "/other.exe"}, 1, "status 1006"},
      {"extract refuses what the stub refuses", {"extract", "-o", dir + "/out", dir + "/other.exe"}, 1,
       "status 1006"},
      {"a file with no stub", {"verify", dir + "/text.exe"}, 1, "does not start with a 32-bit Windows program"},
  };
  WriteBytes(dir + "/text.exe", Bytes(100, 'x'));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    ToolResult r = RunTool(row.args);
    EXPECT_EQ(r.exit, row.exit) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, row.message)) << r.out << r.err;
  }
  ToolResult help = RunTool({"verify", "--help"});
  EXPECT_TRUE(Has(help.out, "\"the stub inside will run it\", not \"my company made it\"")) << help.out;
}

}  // namespace
