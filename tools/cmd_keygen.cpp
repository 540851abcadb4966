/*
 * Generates a DSA or P-256 key pair as two PEM files, PREFIX-private.pem with mode 0600 and
 * PREFIX-public.pem. The arguments, the existing-file check and the passphrase are all settled
 * before any key is generated, so a refusal writes nothing. The private file is written first and
 * removed again if the public write fails. On success the public key's fingerprint is printed
 * unless quiet.
 */
#include <stdio.h>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/passphrase.h"
#include "tools/terminal.h"
#include "writer/keyfingerprint.h"
#include "writer/p256key.h"
#include "writer/pem.h"
#include "writer/signingkey.h"

static const char kUsage[] =
    "usage: sfxtool keygen [--type dsa|p256] [--force] [--encrypt] [--pass SOURCE] PREFIX\n"
    "\n"
    "Makes a key pair: PREFIX-private.pem (PKCS#8, readable only by you) and\n"
    "PREFIX-public.pem (X.509). --type dsa (the default) makes a DSA key for\n"
    "signing installers (p 1024 bits, q 160 bits): give its public half to the\n"
    "stub's build (SFX_TRUSTED_KEYS). --type p256 makes an ECDSA key on NIST\n"
    "P-256 for the countersignature: give its public half to SFX_COUNTERSIGN_KEYS.\n"
    "Keep the private key for sfxtool pack and sfxtool sign.\n"
    "\n"
    "With --encrypt or --pass the private key is encrypted PKCS#8 (PBES2:\n"
    "PBKDF2-HMAC-SHA-256, AES-256-CBC), which pack, sign and OpenSSL read with the\n"
    "same passphrase.\n"
    "\n"
    "  --type TYPE    dsa (the default) or p256\n"
    "  --force        replace existing key files\n"
    "  --encrypt      encrypt the private key with a passphrase asked twice on\n"
    "                 the terminal\n"
    "  --pass SOURCE  encrypt it with the passphrase from env:NAME (an\n"
    "                 environment variable) or file:PATH (the file's first line)\n";

namespace {

// The new key's passphrase: from source, or asked twice on the terminal.
bool NewPassphrase(const std::string &source, const std::string &keyPath, std::string *passphrase,
                   std::string *error) {
  if (!source.empty()) {
    if (!ObtainPassphrase(source, keyPath, passphrase, error)) return false;
  } else {
    std::string again;
    // Both prompts must succeed. A failed read is treated as having no terminal, and the error
    // points to --pass instead.
    if (!ReadHiddenLine("New passphrase for " + keyPath + ": ", passphrase) ||
        !ReadHiddenLine("The same again: ", &again)) {
      *error = "--encrypt: there is no terminal to ask on; give --pass env:NAME or --pass file:PATH";
      return false;
    }
    // A mismatch returns before any key is generated.
    if (again != *passphrase) {
      *error = "the two passphrases differ; nothing written";
      return false;
    }
  }
  // Applies to both sources, so an empty environment variable is refused as well as an empty typed
  // passphrase.
  if (passphrase->empty()) {
    *error = "an empty passphrase protects nothing; nothing written";
    return false;
  }
  return true;
}

}  // namespace

int RunKeygen(int argc, char **argv) {
  const char *kCommand = "keygen";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--force", nullptr, false}, {"--encrypt", nullptr, false}, {"--pass", nullptr, true},
                                  {"--type", nullptr, true}},
                 &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one PREFIX");
  std::string type = args.Has("--type") ? args.Value("--type") : "dsa";
  if (type != "dsa" && type != "p256") return UsageError(kCommand, "--type: expected dsa or p256");
  std::string privatePath = args.positionals[0] + "-private.pem";
  std::string publicPath = args.positionals[0] + "-public.pem";
  // Both files are checked before anything is generated, so finding either one leaves both
  // untouched.
  if (!args.Has("--force")) {
    for (const std::string &path : {privatePath, publicPath}) {
      FileFacts facts;
      if (!StatPath(path, false, &facts, &error)) return Fail(kCommand, error);
      if (facts.kind != kFileMissing) return Fail(kCommand, path + " exists (use --force to replace it)");
    }
  }

  // Without this check, an empty --pass value would reach NewPassphrase as an empty source and
  // fall through to the terminal prompt.
  if (args.Has("--pass") && args.Value("--pass").empty())
    return UsageError(kCommand, "--pass: expected env:NAME or file:PATH");
  // --pass alone implies encryption. --encrypt without --pass hands NewPassphrase an empty source,
  // which makes it prompt.
  bool encrypt = args.Has("--encrypt") || args.Has("--pass");
  std::string passphrase;
  if (encrypt && !NewPassphrase(args.Value("--pass"), privatePath, &passphrase, &error)) return Fail(kCommand, error);

  std::string privatePem, publicPem;
  // Both generators receive the same passphrase pointer, which stays null when encryption was not
  // asked for.
  const std::string *pass = encrypt ? &passphrase : nullptr;
  int made = type == "p256" ? GenerateP256KeyPem(&privatePem, &publicPem, &error, pass)
                            : GenerateKeyPem(&privatePem, &publicPem, &error, pass);
  if (made != 0) return Fail(kCommand, error);
  // Mode 0600 keeps the private key readable only by its owner. The public file gets the default
  // mode.
  if (!WriteFileAtomically(privatePath, std::vector<uint8_t>(privatePem.begin(), privatePem.end()), 0600, &error))
    return Fail(kCommand, error);
  if (!WriteFileAtomically(publicPath, std::vector<uint8_t>(publicPem.begin(), publicPem.end()), DefaultFileMode(),
                           &error)) {
    UnlinkFile(privatePath);  // a pair or nothing
    return Fail(kCommand, error);
  }
  // The printed fingerprint is that of the DER in the first PEM block of the public text. If no
  // block is found, nothing is printed.
  std::vector<PemBlock> blocks = PemBlocks(publicPem);
  if (!args.quiet && !blocks.empty())
    printf("%s, %s: key %s\n", privatePath.c_str(), publicPath.c_str(), DerFingerprint(blocks[0].der).c_str());
  return kExitOk;
}
