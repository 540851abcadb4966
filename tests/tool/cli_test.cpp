// What users of command-line tools expect: --version, progress only on a
// terminal, -q.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tool/toolrun.h"

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::string Quoted(const std::string &word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs sfxtool with a terminal for its stdin, stdout and stderr (script(1)
// gives it one); returns what appeared on the terminal.
std::string OnTerminal(const std::vector<std::string> &args, const std::string &dir) {
  std::string line = std::string(SFX_BUILD_DIR) + "/sfxtool";
  for (const std::string &arg : args) line += " " + Quoted(arg);
  EXPECT_EQ(RunProgram({"sh", "-c", "script -qec " + Quoted(line) + " /dev/null > " + Quoted(dir + "/terminal.txt")}), 0);
  Bytes text = ReadBytes(dir + "/terminal.txt");
  return std::string(text.begin(), text.end());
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

}  // namespace
