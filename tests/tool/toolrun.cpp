/*
 * Test helpers that run the sfxtool binary and other programs as child processes, collecting exit
 * status and output through files under the test directory. Keys are made once per process, on the
 * first PrivateKey or PublicKey call: one pair by the tool's keygen and one by a shell script.
 * SampleInputs writes a sample plan to disk and returns a matching "pack" command line, and
 * Scratch gives each test its own emptied directory.
 */
#include "tests/tool/toolrun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the child's exit code, 127 if execvp fails, or -1 if the child did not exit normally
// (for example, killed by a signal).
int Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &out,
          const std::string &err) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: the tool must never wait for a prompt's answer
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    // putenv keeps the pointer it is given, so each entry is duplicated and lives until exec
    // replaces the process image.
    for (const std::string &entry : env) putenv(strdup(entry.c_str()));
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string KeyDir() {
  // The static initializer runs once per process, so keys are made only on the first call;
  // failures are reported through EXPECT, but the directory is still returned.
  static const std::string dir = [] {
    std::string d = std::string(SFX_TOOL_TEST_DIR) + "/keys";
    fs::remove_all(d);
    fs::create_directories(d);
    EXPECT_EQ(RunTool({"keygen", d + "/tool"}).exit, 0);
    EXPECT_EQ(RunProgram({std::string(SFX_SOURCE_DIR) + "/scripts/make-dsa-key.sh", d + "/openssl"}), 0);
    return d;
  }();
  return dir;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  std::vector<std::string> argv = {std::string(SFX_BUILD_DIR) + "/sfxtool"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pid in the name keeps separate test processes apart; calls in one process reuse and
  // truncate the same files, so both are read back before returning.
  std::string base = std::string(SFX_TOOL_TEST_DIR) + "/run." + std::to_string(getpid());
  ToolResult result;
  result.exit = Spawn(argv, env, base + ".out", base + ".err");
  result.out = Slurp(base + ".out");
  result.err = Slurp(base + ".err");
  return result;
}

int RunProgram(const std::vector<std::string> &argv) {
  // Output is written to sink files and never read; only the exit code matters.
  std::string sink = std::string(SFX_TOOL_TEST_DIR) + "/program." + std::to_string(getpid());
  return Spawn(argv, {}, sink, sink + ".err");
}

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Scratch() {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Must be called inside a running test, since the current test info is dereferenced. Any
  // contents from an earlier run are removed.
  std::string dir = std::string(SFX_TOOL_TEST_DIR) + "/scratch/" + test->test_suite_name() + "." + test->name();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void WriteBytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes ReadBytes(const std::string &path) {
  std::string text = Slurp(path);
  return Bytes(text.begin(), text.end());
}

std::string PrivateKey(const std::string &maker) { return KeyDir() + "/" + maker + "-private.pem"; }
std::string PublicKey(const std::string &maker) { return KeyDir() + "/" + maker + "-public.pem"; }

SigningKey LoadedKey(const std::string &pem) {
  Bytes text = ReadBytes(pem);
  SigningKey key;
  std::string error;
  EXPECT_EQ(ParseKey(std::string(text.begin(), text.end()), nullptr, &key, &error), 0) << error;
  return key;
}

std::vector<std::string> SampleInputs(const std::string &dir) {
  InstallerPlan plan = SamplePlan();
  // The stub trusts the tool key pair's public half; its private half is passed with --key below.
  plan.stub = PeStubTrusting(LoadedKey(PublicKey("tool")));
  WriteBytes(dir + "/stub.exe", plan.stub);
  WriteBytes(dir + "/engine.exe", plan.engine.data);
  fs::create_directories(dir + "/product");
  // files[1] becomes a.cab and files[0] becomes b.cab, and b.cab is the one later named after
  // --lzma.
  WriteBytes(dir + "/product/a.cab", plan.files[1].data);
  WriteBytes(dir + "/product/b.cab", plan.files[0].data);
  WriteBytes(dir + "/servers.def", plan.files[2].data);
  return {"pack", "--stub", dir + "/stub.exe", "--engine", dir + "/engine.exe", "--key", PrivateKey("tool"),
          dir + "/product", "--lzma", dir + "/product/b.cab", "--text", dir + "/servers.def"};
}

std::string ShellQuoted(const std::string &s) {
  std::string out = "'";
  // Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string OpensslFingerprint(const std::string &publicPem, const std::string &dir) {
  // With sh -c, the arguments after the script fill $0 and $1. The first 64 characters of
  // sha256sum's output are the hex digest of the DER-encoded public key.
  std::string script = "openssl pkey -pubin -in \"$0\" -outform DER | sha256sum | cut -c1-64 > \"$1\"";
  EXPECT_EQ(RunProgram({"sh", "-c", script, publicPem, dir + "/fingerprint"}), 0);
  Bytes text = ReadBytes(dir + "/fingerprint");
  // Cutting to 64 characters drops the trailing newline written by cut.
  return std::string(text.begin(), text.end()).substr(0, 64);
}
