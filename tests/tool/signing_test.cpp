// Signing as release engineers do it: reproducible installers whose every
// trailer OpenSSL accepts, and keys in each form OpenSSL writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/archive/testfiles.h"
#include "tests/tool/toolrun.h"
#include "archive/filesource.h"
#include "archive/signature.h"
#include "writer/keyfingerprint.h"
#include "writer/p256key.h"

namespace fs = std::filesystem;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// r || s as the DER SEQUENCE OpenSSL reads.
Bytes DerSignature(const uint8_t signature[40]) {
  std::string der;
  CryptoPP::StringSink sink(der);
  CryptoPP::DERSequenceEncoder seq(sink);
  CryptoPP::Integer(signature, 20).DEREncode(seq);
  CryptoPP::Integer(signature + 20, 20).DEREncode(seq);
  seq.MessageEnd();
  return Bytes(der.begin(), der.end());
}

// openssl pkeyutl -verify over the raw digest of each signature.
void ExpectOpensslVerifiesEveryTrailer(const Bytes &installer, size_t stubSize, const std::string &publicPem,
                                       const std::string &dir) {
  std::vector<SignedRegion> regions = SignedRegions(installer, stubSize, LoadedKey(publicPem));
  ASSERT_EQ(regions.size(), 7u);  // image, four entries, directory, outer
  for (const SignedRegion &region : regions) {
    WriteBytes(dir + "/digest.bin", Bytes(region.digest, region.digest + 16));
    WriteBytes(dir + "/signature.der", DerSignature(region.signature));
    EXPECT_EQ(RunProgram({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", publicPem, "-in", dir + "/digest.bin",
                          "-sigfile", dir + "/signature.der"}),
              0)
        << "bytes " << region.dataStart << " to " << region.dataEnd << (region.text ? " (text)" : "");
  }
}

std::vector<std::string> PackArgs(const std::string &dir, const std::string &key, const std::string &output) {
  std::vector<std::string> args = SampleInputs(dir);
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--key") args[i + 1] = key;
  WriteBytes(dir + "/stub.exe", PeStubTrusting(LoadedKey(key)));  // a stub that trusts this key
  args.insert(args.end(), {"--time", "1700000000", "--sfx-name", "setup", "-o", output});
  return args;
}

TEST(Signing, TwoPacksAreByteIdenticalAndOpensslVerifiesEveryTrailer) {
  std::string dir = Scratch();
  for (const char *maker : {"tool", "openssl"}) {
    std::string first = dir + "/" + maker + "1.exe", second = dir + "/" + maker + "2.exe";
    ASSERT_EQ(RunTool(PackArgs(dir, PrivateKey(maker), first)).exit, 0) << maker;
    ASSERT_EQ(RunTool(PackArgs(dir, PrivateKey(maker), second)).exit, 0) << maker;
    Bytes a = ReadBytes(first), b = ReadBytes(second);
    EXPECT_TRUE(a == b) << maker;
    ExpectOpensslVerifiesEveryTrailer(a, ReadBytes(dir + "/stub.exe").size(), PublicKey(maker), dir);
  }
}

// Every form of one key signs the same bytes (signatures depend only on the
// key and the digest), so each row is compared with the plain PEM's output.
TEST(Signing, KeyFormsOpensslWrites) {
  std::string dir = Scratch();
  std::string plain = PrivateKey("openssl");
  WriteBytes(dir + "/secret.txt", Bytes{'s', '3', 'c', 'r', '3', 't', '\n'});
  auto openssl = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    ASSERT_EQ(RunProgram(args), 0) << args[1] << " " << args.back();
  };
  openssl({"pkey", "-in", plain, "-outform", "DER", "-out", dir + "/plain.der"});
  openssl({"pkey", "-in", plain, "-traditional", "-outform", "DER", "-out", dir + "/traditional.der"});
  openssl({"pkey", "-pubin", "-in", PublicKey("openssl"), "-outform", "DER", "-out", dir + "/public.der"});
  openssl({"pkcs8", "-topk8", "-in", plain, "-v2", "aes-256-cbc", "-passout", "pass:s3cr3t", "-out", dir + "/aes256.pem"});
  openssl({"pkcs8", "-topk8", "-in", plain, "-v2", "aes-128-cbc", "-v2prf", "hmacWithSHA1", "-passout", "pass:s3cr3t",
           "-outform", "DER", "-out", dir + "/aes128.der"});
  openssl({"pkcs8", "-topk8", "-in", plain, "-v2", "des3", "-v2prf", "hmacWithSHA512", "-passout", "pass:s3cr3t",
           "-out", dir + "/des3.pem"});
  openssl({"pkcs8", "-topk8", "-in", plain, "-v1", "PBE-SHA1-3DES", "-passout", "pass:s3cr3t", "-out", dir + "/pbe1.pem"});
  openssl({"pkey", "-in", plain, "-traditional", "-aes256", "-passout", "pass:s3cr3t", "-out", dir + "/oldenc.pem"});
  // The group of the stub's size first, then dsaparam's parameters-and-key output.
  openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-pkeyopt",
           "dsa_paramgen_q_bits:160", "-out", dir + "/params.pem"});
  openssl({"dsaparam", "-in", dir + "/params.pem", "-genkey", "-out", dir + "/withparams.pem"});

  Bytes input(1000, 'x');
  WriteBytes(dir + "/input.bin", input);
  ASSERT_EQ(RunTool({"sign", "-k", plain, "-o", dir + "/expected.bin", dir + "/input.bin"}).exit, 0);
  Bytes expected = ReadBytes(dir + "/expected.bin");

  struct Row {
    std::string key;
    std::vector<std::string> extra, env;
    bool same;             // signs exactly as the plain PEM does
    const char *refusal;   // part of the message, or nullptr when it signs
  } rows[] = {
      {dir + "/plain.der", {}, {}, true, nullptr},
      {dir + "/traditional.der", {}, {}, true, nullptr},
      {dir + "/aes256.pem", {"--pass", "env:KEY_PASS"}, {"KEY_PASS=s3cr3t"}, true, nullptr},
      {dir + "/aes128.der", {"--pass", "file:" + dir + "/secret.txt"}, {}, true, nullptr},
      {dir + "/des3.pem", {"--pass", "env:KEY_PASS"}, {"KEY_PASS=s3cr3t"}, true, nullptr},
      {dir + "/withparams.pem", {}, {}, false, nullptr},
      {dir + "/aes256.pem", {"--pass", "env:KEY_PASS"}, {"KEY_PASS=wrong"}, false, "wrong passphrase"},
      {dir + "/aes256.pem", {"--pass", "env:NO_SUCH_VARIABLE"}, {}, false, "NO_SUCH_VARIABLE is not set"},
      {dir + "/aes256.pem", {"--pass", "pass:s3cr3t"}, {}, false, "visible to every user"},
      {dir + "/aes256.pem", {"--pass", "file:" + dir + "/missing"}, {}, false, "missing"},
      // No --pass and no terminal (the test's stdin is not one).
      {dir + "/aes256.pem", {}, {}, false, "no terminal to ask on"},
      {dir + "/pbe1.pem", {"--pass", "env:KEY_PASS"}, {"KEY_PASS=s3cr3t"}, false, "openssl pkcs8 -topk8 -v2"},
      {dir + "/oldenc.pem", {"--pass", "env:KEY_PASS"}, {"KEY_PASS=s3cr3t"}, false, "traditional form"},
      {dir + "/public.der", {}, {}, false, "not a private key"},
  };
  for (const Row &row : rows) {
    std::vector<std::string> args = {"sign", "-k", row.key, "-o", dir + "/out.bin"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());
    args.push_back(dir + "/input.bin");
    ::unlink((dir + "/out.bin").c_str());
    ToolResult result = RunTool(args, row.env);
    std::string label = row.key + (row.extra.empty() ? "" : " " + row.extra.back());
    if (row.refusal) {
      EXPECT_EQ(result.exit, 1) << label;
      EXPECT_TRUE(Has(result.err, row.refusal)) << label << ": " << result.err;
      struct stat st;
      EXPECT_NE(stat((dir + "/out.bin").c_str(), &st), 0) << label;
      continue;
    }
    ASSERT_EQ(result.exit, 0) << label << ": " << result.err;
    if (row.same) {
      EXPECT_TRUE(ReadBytes(dir + "/out.bin") == expected) << label;
    }
  }
  // The parameters-first file's key verifies what it signed.
  ASSERT_EQ(RunProgram({"openssl", "pkey", "-in", dir + "/withparams.pem", "-pubout", "-out", dir + "/withparams-public.pem"}), 0);
  ASSERT_EQ(RunTool({"sign", "-k", dir + "/withparams.pem", "-o", dir + "/p.bin", dir + "/input.bin"}).exit, 0);
  EXPECT_EQ(RunTool({"verify", "--signature-only", "-k", dir + "/withparams-public.pem", dir + "/p.bin"}).exit, 0);
}

// keygen's encrypted key: OpenSSL reads it with the passphrase and only with
// it, and the tool signs with it through the same --pass sources.
TEST(Signing, KeygenEncryptsThePrivateKey) {
  std::string dir = Scratch();
  WriteBytes(dir + "/secret.txt", Bytes{'s', '3', 'c', 'r', '3', 't', '\n'});
  WriteBytes(dir + "/empty.txt", Bytes{'\n'});
  ToolResult made = RunTool({"keygen", "--pass", "env:KEY_PASS", dir + "/enc"}, {"KEY_PASS=s3cr3t"});
  ASSERT_EQ(made.exit, 0) << made.err;
  Bytes pem = ReadBytes(dir + "/enc-private.pem");
  EXPECT_TRUE(Has(std::string(pem.begin(), pem.end()), "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/enc-private.pem").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // OpenSSL derives from it the public key keygen wrote beside it.
  auto openssl = [&](const std::string &passin) {
    ::unlink((dir + "/derived.pem").c_str());
    return RunProgram({"openssl", "pkey", "-in", dir + "/enc-private.pem", "-passin", passin, "-pubout", "-out",
                       dir + "/derived.pem"});
  };
  ASSERT_EQ(openssl("file:" + dir + "/secret.txt"), 0);
  EXPECT_TRUE(ReadBytes(dir + "/derived.pem") == ReadBytes(dir + "/enc-public.pem"));
  EXPECT_NE(openssl("pass:wrong"), 0);
  EXPECT_NE(openssl("pass:"), 0);
  // The scheme OpenSSL reports: PBES2, PBKDF2 over HMAC-SHA-256, AES-256-CBC.
  ASSERT_EQ(RunProgram({"sh", "-c", "openssl asn1parse -in \"$0\" > \"$1\"", dir + "/enc-private.pem",
                        dir + "/asn1.txt"}),
            0);
  Bytes parsed = ReadBytes(dir + "/asn1.txt");
  std::string structure(parsed.begin(), parsed.end());
  for (const char *part : {"PBES2", "PBKDF2", "hmacWithSHA256", "aes-256-cbc"})
    EXPECT_TRUE(Has(structure, part)) << part << "\n" << structure;

  WriteBytes(dir + "/input.bin", Bytes(500, 'y'));
  ToolResult sign = RunTool({"sign", "-k", dir + "/enc-private.pem", "--pass", "file:" + dir + "/secret.txt", "-o",
                             dir + "/signed.bin", dir + "/input.bin"});
  ASSERT_EQ(sign.exit, 0) << sign.err;
  EXPECT_EQ(RunTool({"verify", "--signature-only", "-k", dir + "/enc-public.pem", dir + "/signed.bin"}).exit, 0);
  ToolResult wrong = RunTool({"sign", "-k", dir + "/enc-private.pem", "--pass", "env:KEY_PASS", "-o",
                              dir + "/wrong.bin", dir + "/input.bin"},
                             {"KEY_PASS=s3cr3u"});
  EXPECT_EQ(wrong.exit, 1);
  EXPECT_TRUE(Has(wrong.err, "wrong passphrase")) << wrong.err;

  // Refusals leave no key behind, not even the public half.
  struct Row {
    std::vector<std::string> options, env;
    int exit;
    const char *message;
  } rows[] = {
      {{"--pass", "env:NO_SUCH_VARIABLE"}, {}, 1, "NO_SUCH_VARIABLE is not set"},
      {{"--pass", "file:" + dir + "/missing"}, {}, 1, "missing"},
      {{"--pass", "pass:s3cr3t"}, {}, 1, "visible to every user"},
      {{"--pass", "file:" + dir + "/empty.txt"}, {}, 1, "empty passphrase"},
      {{"--pass", "env:KEY_PASS"}, {"KEY_PASS="}, 1, "empty passphrase"},
      {{"--pass="}, {}, 2, "env:NAME or file:PATH"},
      // The test's processes have no terminal to ask on.
      {{"--encrypt"}, {}, 1, "no terminal"},
  };
  for (const Row &row : rows) {
    std::vector<std::string> args = {"keygen"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(dir + "/refused");
    ToolResult result = RunTool(args, row.env);
    EXPECT_EQ(result.exit, row.exit) << row.options[0];
    EXPECT_TRUE(Has(result.err, row.message)) << row.options[0] << ": " << result.err;
    for (const char *half : {"/refused-private.pem", "/refused-public.pem"})
      EXPECT_NE(stat((dir + half).c_str(), &st), 0) << row.options[0];
  }
}

// A SoftHSM2 token in dir holding key (by default the openssl maker's DSA
// key); the command that signs with it through pkcs11-tool with mechanism
// (raw r || s on stdout).
std::string HsmSignCommand(const std::string &dir, std::vector<std::string> *env,
                           const std::string &key = PrivateKey("openssl"), const std::string &mechanism = "DSA") {
  std::string conf = dir + "/softhsm2.conf";
  std::string tokens = dir + "/tokens";
  ::mkdir(tokens.c_str(), 0700);
  std::string text = "directories.tokendir = " + tokens + "\nobjectstore.backend = file\nlog.level = ERROR\n";
  WriteBytes(conf, Bytes(text.begin(), text.end()));
  env->push_back("SOFTHSM2_CONF=" + conf);
  env->push_back("HSM_PIN=1234");
  ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  EXPECT_EQ(RunProgram({"softhsm2-util", "--init-token", "--free", "--label", "sfxtest", "--pin", "1234", "--so-pin",
                        "5678"}),
            0);
  EXPECT_EQ(RunProgram({"softhsm2-util", "--import", key, "--token", "sfxtest", "--label", "signer",
                        "--id", "01", "--pin", "1234"}),
            0);
  ::unsetenv("SOFTHSM2_CONF");
  return "pkcs11-tool --module /usr/lib/softhsm/libsofthsm2.so --token-label sfxtest --login --pin env:HSM_PIN "
         "--sign --mechanism " + mechanism + " --id 01";
}

// Whether a process with exactly this command line (words joined by blanks) runs.
bool ProcessRunning(const std::string &commandLine) {
  for (const auto &entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (!line.empty() && line.back() == ' ') line.pop_back();
    if (line == commandLine) return true;
  }
  return false;
}

TEST(SignCommand, SignsThroughAnOutsideProgramAndRefusesWhatDoesNotVerify) {
  std::string dir = Scratch();
  WriteBytes(dir + "/input.bin", Bytes(1000, 'x'));
  std::vector<std::string> hsmEnv;
  std::string hsm = HsmSignCommand(dir, &hsmEnv);
  std::string pkeyutl = "openssl pkeyutl -sign -inkey " + ShellQuoted(PrivateKey("openssl"));
  // A signer that never ends is stopped by the limit the option sets; the
  // limit is what is tested, so it is short.
  const std::vector<std::string> shortLimit = {"--sign-timeout", "0.5"};
  struct Row {
    std::string command;
    const char *refusal;  // nullptr: signs
    std::vector<std::string> extra = {};
  } rows[] = {
      {pkeyutl, nullptr},                                   // DER
      {hsm, nullptr},                                       // raw r || s from a PKCS#11 token
      {"openssl pkeyutl -sign -inkey " + ShellQuoted(PrivateKey("tool")), "does not verify with the public key of"},
      {"head -c 40 /dev/zero", "does not verify"},          // r = s = 0
      {"cat", "neither a DER DSA signature nor 40 raw bytes"},
      {pkeyutl + "; printf x", "neither a DER DSA signature"},
      {"exit 3", "exit status 3"},
      {"no-such-signer-program", "not found"},
      {"kill -9 $$", "killed by signal 9"},
      {"printf '%040d' 0 >/dev/null", "neither"},            // exits 0 without output, input unread
      {"cat /dev/zero", "printed more than 4096 bytes"},
      {"sleep 987651", "gave no signature within 500 ms", shortLimit},
      {"exec >&-; sleep 987652", "did not exit within 500 ms", shortLimit},    // closes its output, lives on
      {"sleep 987653 & printf x", "gave no signature within 500 ms", shortLimit},  // a child holds the output
  };
  for (const Row &row : rows) {
    ::unlink((dir + "/out.bin").c_str());
    std::vector<std::string> args = {"sign", "-k", PublicKey("openssl"), "--sign-command", row.command, "-o",
                                     dir + "/out.bin", dir + "/input.bin"};
    args.insert(args.begin() + 1, row.extra.begin(), row.extra.end());
    ToolResult result = RunTool(args, hsmEnv);
    if (row.refusal) {
      EXPECT_EQ(result.exit, 1) << row.command;
      EXPECT_TRUE(Has(result.err, row.refusal)) << row.command << ": " << result.err;
      EXPECT_FALSE(Has(result.err, "status 1006")) << result.err;
      struct stat st;
      EXPECT_NE(stat((dir + "/out.bin").c_str(), &st), 0) << row.command;
      continue;
    }
    ASSERT_EQ(result.exit, 0) << row.command << ": " << result.err;
    ToolResult verified = RunTool({"verify", "--signature-only", "-k", PublicKey("openssl"), dir + "/out.bin"});
    EXPECT_EQ(verified.exit, 0) << row.command << ": " << verified.out << verified.err;
  }
  // What a stopped signer started is gone with it.
  for (const char *left : {"sleep 987651", "sleep 987652", "sleep 987653"})
    EXPECT_FALSE(ProcessRunning(left)) << left;
  // The checking key is the signer's public half; without one nothing is run.
  ToolResult keyless = RunTool({"sign", "--sign-command", pkeyutl, dir + "/input.bin"});
  EXPECT_EQ(keyless.exit, 2) << keyless.err;
}

TEST(SignCommand, PacksAnInstallerOpensslVerifies) {
  std::string dir = Scratch();
  std::vector<std::string> hsmEnv;
  std::string hsm = HsmSignCommand(dir, &hsmEnv);
  for (const std::string &command : {"openssl pkeyutl -sign -inkey " + ShellQuoted(PrivateKey("openssl")), hsm}) {
    std::vector<std::string> args = PackArgs(dir, PublicKey("openssl"), dir + "/setup.exe");
    args.insert(args.end(), {"--sign-command", command});
    ToolResult packed = RunTool(args, hsmEnv);
    ASSERT_EQ(packed.exit, 0) << command << ": " << packed.err;
    ExpectOpensslVerifiesEveryTrailer(ReadBytes(dir + "/setup.exe"), ReadBytes(dir + "/stub.exe").size(),
                                      PublicKey("openssl"), dir);
  }
  // A signer that fails leaves no installer.
  ::unlink((dir + "/setup.exe").c_str());
  std::vector<std::string> args = PackArgs(dir, PublicKey("openssl"), dir + "/setup.exe");
  args.insert(args.end(), {"--sign-command", "openssl pkeyutl -sign -inkey " + ShellQuoted(PrivateKey("tool"))});
  ToolResult refused = RunTool(args);
  EXPECT_EQ(refused.exit, 1);
  EXPECT_TRUE(Has(refused.err, "does not verify")) << refused.err;
  struct stat st;
  EXPECT_NE(stat((dir + "/setup.exe").c_str(), &st), 0);
}

// The countersignature check of a file signed with the tool maker's DSA key,
// against the P-256 public key in publicPem.
CountersignResult CountersignatureOf(const std::string &path, const std::string &publicPem) {
  Bytes pem = ReadBytes(publicPem);
  P256Key key;
  std::string error;
  EXPECT_EQ(ParseP256Key(std::string(pem.begin(), pem.end()), nullptr, &key, &error), 0) << error;
  FileSource file;
  EXPECT_TRUE(file.Open(Wide(path).c_str()) == 0);
  KeyTableBytes table = KeysOf(LoadedKey(PrivateKey("tool")));
  CountersignRequest request = {&key.point, 1, kCountersignMissing, -1};
  int slot;
  EXPECT_EQ(VerifySignedFile(kVerifySigned, file, reinterpret_cast<const KeyRecord *>(table.data()), &slot, &request),
            0u);
  return request.result;
}

// --countersign-command: the pack through a deterministic signer is the
// pack with the key file, byte for byte (DER or raw output); openssl
// pkeyutl and a SoftHSM2 token countersign packs whose block verifies; a
// signer that gives anything else leaves no installer.
TEST(CountersignCommand, PacksAsTheKeyFileDoesAndRefusesWhatDoesNotVerify) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/cs"}).exit, 0);
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/other"}).exit, 0);
  const std::string privatePem = dir + "/cs-private.pem", publicPem = dir + "/cs-public.pem";
  Bytes pem = ReadBytes(publicPem);
  P256Key trusted;
  std::string error;
  ASSERT_EQ(ParseP256Key(std::string(pem.begin(), pem.end()), nullptr, &trusted, &error), 0) << error;
  auto pack = [&](const std::string &out, std::vector<std::string> countersign, std::vector<std::string> env = {}) {
    std::vector<std::string> args = PackArgs(dir, PrivateKey("tool"), out);
    WriteBytes(dir + "/stub.exe", PeStubTrusting(LoadedKey(PrivateKey("tool")), 0, &trusted));
    args.insert(args.end(), countersign.begin(), countersign.end());
    return RunTool(args, env);
  };
  ToolResult keyed = pack(dir + "/keyed.exe", {"--countersign-key", privatePem});
  ASSERT_EQ(keyed.exit, 0) << keyed.err;
  EXPECT_EQ(CountersignatureOf(dir + "/keyed.exe", publicPem), kCountersignVerified);
  const std::string signer = ShellQuoted(SFX_TESTSIGNER) + " " + ShellQuoted(privatePem);
  for (const char *form : {"der", "raw"}) {
    ToolResult through = pack(dir + "/through.exe", {"--countersign-key", publicPem, "--countersign-command",
                                                     signer + " " + form});
    ASSERT_EQ(through.exit, 0) << form << ": " << through.err;
    EXPECT_TRUE(ReadBytes(dir + "/through.exe") == ReadBytes(dir + "/keyed.exe")) << form;
  }
  std::vector<std::string> hsmEnv;
  const std::string hsm = HsmSignCommand(dir, &hsmEnv, privatePem, "ECDSA");
  for (const std::string &command : {"openssl pkeyutl -sign -inkey " + ShellQuoted(privatePem), hsm}) {
    ::unlink((dir + "/outside.exe").c_str());
    ToolResult outside = pack(dir + "/outside.exe", {"--countersign-key", publicPem, "--countersign-command", command},
                              hsmEnv);
    ASSERT_EQ(outside.exit, 0) << command << ": " << outside.err;
    EXPECT_EQ(CountersignatureOf(dir + "/outside.exe", publicPem), kCountersignVerified) << command;
  }

  struct Row { std::string command; const char *refusal; };
  const Row rows[] = {
      {ShellQuoted(SFX_TESTSIGNER) + " " + ShellQuoted(dir + "/other-private.pem") + " der",
       "does not verify with the public key of"},
      {"head -c 64 /dev/zero", "does not verify"},  // r = s = 0
      {"cat", "neither a DER ECDSA signature nor 64 raw bytes"},
      {"exit 3", "exit status 3"},
      {"cat /dev/zero", "printed more than 4096 bytes"},  // bounded as --sign-command is
  };
  for (const Row &row : rows) {
    ::unlink((dir + "/refused.exe").c_str());
    ToolResult refused = pack(dir + "/refused.exe", {"--countersign-key", publicPem, "--countersign-command", row.command});
    EXPECT_EQ(refused.exit, 1) << row.command;
    EXPECT_TRUE(Has(refused.err, row.refusal)) << row.command << ": " << refused.err;
    struct stat st;
    EXPECT_NE(stat((dir + "/refused.exe").c_str(), &st), 0) << row.command;
  }
  // pack refuses what the stub would refuse: another countersignature key,
  // or none for a stub that requires one (unless told to, for tests).
  struct Refusal { std::vector<std::string> countersign; uint32_t options; const char *message; };
  const Refusal refusals[] = {
      {{"--countersign-key", dir + "/other-private.pem"}, 0, "the stub does not trust the countersignature key"},
      {{}, kKeyOptionCountersignRequired, "the stub requires a countersignature"},
  };
  for (const Refusal &r : refusals) {
    std::vector<std::string> args = PackArgs(dir, PrivateKey("tool"), dir + "/refused.exe");
    WriteBytes(dir + "/stub.exe", PeStubTrusting(LoadedKey(PrivateKey("tool")), r.options, &trusted));
    args.insert(args.end(), r.countersign.begin(), r.countersign.end());
    ToolResult refused = RunTool(args);
    EXPECT_EQ(refused.exit, 1) << r.message;
    EXPECT_TRUE(Has(refused.err, r.message)) << refused.err;
    EXPECT_TRUE(Has(refused.err, P256KeyFingerprint(trusted.point))) << refused.err;  // the stub's key, named
    args.push_back("--allow-untrusted-key");
    EXPECT_EQ(RunTool(args).exit, 0) << r.message;
  }

  // The checking key is the signer's public half; a public key alone cannot sign.
  EXPECT_EQ(pack(dir + "/x.exe", {"--countersign-command", signer + " der"}).exit, 1);
  ToolResult publicOnly = pack(dir + "/x.exe", {"--countersign-key", publicPem});
  EXPECT_EQ(publicOnly.exit, 1);
  EXPECT_TRUE(Has(publicOnly.err, "not a private key")) << publicOnly.err;
}

// sign puts the block between a lone file and its binary trailer, binding
// its own offset; the check finds it there. Text kinds take none.
TEST(CountersignCommand, SignCountersignsALoneFile) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/cs"}).exit, 0);
  WriteBytes(dir + "/input.bin", Bytes(3000, 'z'));
  ToolResult signedFile = RunTool({"sign", "-k", PrivateKey("tool"), "--countersign-key", dir + "/cs-private.pem",
                                   "-o", dir + "/out.bin", dir + "/input.bin"});
  ASSERT_EQ(signedFile.exit, 0) << signedFile.err;
  Bytes out = ReadBytes(dir + "/out.bin");
  ASSERT_EQ(out.size(), 3000u + kCountersignBlockSize + kBinaryTrailerSize);
  EXPECT_EQ(out[3000] | out[3001] << 8, 3000);  // its own offset
  EXPECT_EQ(CountersignatureOf(dir + "/out.bin", dir + "/cs-public.pem"), kCountersignVerified);
  EXPECT_EQ(RunTool({"sign", "--kind", "text", "-k", PrivateKey("tool"), "--countersign-key", dir + "/cs-private.pem",
                     "-o", dir + "/text.bin", dir + "/input.bin"})
                .exit,
            2);
}

// verify checks the countersignature as the stub inside would, names its key
// by fingerprint (text and --json), and -k pins either kind of key.
TEST(CountersignCommand, VerifyNamesBothKeysAndPinsEitherKind) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/cs"}).exit, 0);
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/other"}).exit, 0);
  Bytes pem = ReadBytes(dir + "/cs-public.pem");
  P256Key trusted;
  std::string error;
  ASSERT_EQ(ParseP256Key(std::string(pem.begin(), pem.end()), nullptr, &trusted, &error), 0) << error;
  const std::string fingerprint = P256KeyFingerprint(trusted.point);
  auto pack = [&](const std::string &out, std::vector<std::string> extra) {
    std::vector<std::string> args = PackArgs(dir, PrivateKey("tool"), out);
    WriteBytes(dir + "/stub.exe",
               PeStubTrusting(LoadedKey(PrivateKey("tool")), kKeyOptionCountersignRequired, &trusted));
    args.insert(args.end(), extra.begin(), extra.end());
    ToolResult packed = RunTool(args);
    EXPECT_EQ(packed.exit, 0) << packed.err;
  };
  pack(dir + "/setup.exe", {"--countersign-key", dir + "/cs-private.pem"});
  pack(dir + "/bare.exe", {"--allow-untrusted-key"});

  struct Row {
    std::string file;
    std::vector<std::string> pins;
    int exit;
    const char *says;  // in stdout (exit 0) or stderr
  };
  const Row rows[] = {
      {"setup.exe", {}, 0, "countersigned (ECDSA P-256 over SHA-256) by the stub's key with fingerprint"},
      {"setup.exe", {dir + "/cs-public.pem"}, 0, "by the pinned key with fingerprint"},
      {"setup.exe", {PublicKey("tool"), dir + "/cs-public.pem"}, 0, "by the pinned key"},
      {"setup.exe", {dir + "/other-public.pem"}, 1, "which is none of the pinned keys"},
      {"bare.exe", {}, 1, "carries no countersignature, which the stub inside requires"},
  };
  for (const Row &r : rows) {
    std::vector<std::string> args = {"verify"};
    for (const std::string &pin : r.pins) args.insert(args.end(), {"-k", pin});
    args.push_back(dir + "/" + r.file);
    ToolResult result = RunTool(args);
    EXPECT_EQ(result.exit, r.exit) << r.file << ": " << result.err;
    EXPECT_TRUE(Has(r.exit ? result.err : result.out, r.says)) << result.out << result.err;
    if (r.exit == 0) {
      EXPECT_TRUE(Has(result.out, fingerprint)) << result.out;
    }
  }
  ToolResult json = RunTool({"verify", "--json", dir + "/setup.exe"});
  EXPECT_TRUE(Has(json.out, "\"countersignature\": {\"result\": \"verified\", \"required\": true, \"fingerprint\": \"" +
                                fingerprint + "\"}"))
      << json.out;
  json = RunTool({"verify", "--json", dir + "/bare.exe"});
  EXPECT_EQ(json.exit, 1);
  EXPECT_TRUE(Has(json.out, "\"countersignature\": {\"result\": \"missing\", \"required\": true, \"fingerprint\": null}"))
      << json.out;
}

}  // namespace

// P-256 keys both ways: keygen's (plain and encrypted) are OpenSSL's keys,
// OpenSSL's (PKCS#8 plain and encrypted) are read here with the same point;
// keys on another curve or of another kind are refused.
TEST(Signing, P256KeysInteroperateWithOpenSsl) {
  std::string dir = Scratch();
  ASSERT_EQ(RunTool({"keygen", "--type", "p256", dir + "/plain"}).exit, 0);
  ToolResult made = RunTool({"keygen", "--type", "p256", "--pass", "env:KEY_PASS", dir + "/enc"}, {"KEY_PASS=s3cr3t"});
  ASSERT_EQ(made.exit, 0) << made.err;
  ASSERT_EQ(RunProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                        dir + "/ossl.pem"}),
            0);
  ASSERT_EQ(RunProgram({"openssl", "pkcs8", "-topk8", "-v2", "aes-256-cbc", "-passout", "pass:s3cr3t", "-in",
                        dir + "/ossl.pem", "-out", dir + "/ossl-enc.pem"}),
            0);
  ASSERT_EQ(RunProgram({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-out",
                        dir + "/p384.pem"}),
            0);
  struct Row { std::string file; bool encrypted, accepted; };
  const Row rows[] = {
      {"plain-private.pem", false, true}, {"plain-public.pem", false, true}, {"enc-private.pem", true, true},
      {"ossl.pem", false, true},          {"ossl-enc.pem", true, true},      {"p384.pem", false, false},
  };
  const std::string pass = "s3cr3t";
  for (const Row &r : rows) {
    std::string path = dir + "/" + r.file;
    // OpenSSL's public half of each key, as the reference point.
    std::vector<std::string> derive = {"openssl", "pkey", "-pubout", "-outform", "DER", "-out", dir + "/ref.der",
                                       "-in", path, "-passin", "pass:" + pass};
    if (r.file.find("public") != std::string::npos) derive.insert(derive.begin() + 2, "-pubin");
    ASSERT_EQ(RunProgram(derive), 0) << r.file;
    Bytes text = ReadBytes(path), reference = ReadBytes(dir + "/ref.der");
    P256Key key;
    std::string error;
    int parsed = ParseP256Key(std::string(text.begin(), text.end()), r.encrypted ? &pass : nullptr, &key, &error);
    EXPECT_EQ(parsed == 0, r.accepted) << r.file << ": " << error;
    if (!r.accepted) continue;
    ASSERT_EQ(reference.size(), 27u + kCountersignKeySize) << r.file;
    EXPECT_TRUE(Bytes(reference.end() - kCountersignKeySize, reference.end()) ==
                Bytes(key.point, key.point + kCountersignKeySize))
        << r.file;
  }
  // keygen's public file is what OpenSSL derives from its private one.
  ASSERT_EQ(RunProgram({"openssl", "pkey", "-in", dir + "/enc-private.pem", "-passin", "pass:s3cr3t", "-pubout",
                        "-out", dir + "/derived.pem"}),
            0);
  EXPECT_TRUE(ReadBytes(dir + "/derived.pem") == ReadBytes(dir + "/enc-public.pem"));
  // A DSA key is not a P-256 key.
  P256Key key;
  std::string error;
  Bytes dsa = ReadBytes(PublicKey("tool"));
  EXPECT_NE(ParseP256Key(std::string(dsa.begin(), dsa.end()), nullptr, &key, &error), 0);
}
