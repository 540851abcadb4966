/*
 * Turns the --countersign-* options into a Countersigning record for pack and sign. The key comes
 * from a PKCS#8 file, from a PKCS#11 token, or as a public key paired with a shell command that
 * does the signing. When a token or a command signs, key.external points at it, so callers sign
 * through the key alone and the record must outlive that use. CountersigningFailure then prefers
 * the external signer's own message.
 */
#include "tools/countersigning.h"

#include "tools/fileio.h"
#include "tools/passphrase.h"
#include "tools/signingoptions.h"
#include "writer/signingkey.h"

const std::vector<OptionSpec> kCountersignOptionSpecs = {
    {"--countersign-key", nullptr, true}, {"--countersign-pass", nullptr, true},
    {"--countersign-command", nullptr, true}};

const char kCountersignOptionsHelp[] =
    "  --countersign-key FILE  the ECDSA P-256 private key of the countersignature\n"
    "                       (PKCS#8, plain or encrypted; sfxtool keygen --type\n"
    "                       p256). With --countersign-command: its public key\n"
    "  --countersign-pass SOURCE  its passphrase: env:NAME or file:PATH\n"
    "  --countersign-command CMD  countersign through CMD, run by the shell: it\n"
    "                       reads the 32-byte SHA-256 digest on stdin and writes\n"
    "                       the ECDSA signature on stdout, DER or 64 raw bytes r s\n"
    "                       (e.g. 'openssl pkeyutl -sign -inkey KEY.pem'); it must\n"
    "                       verify with --countersign-key's public key\n";

// A passphrase is obtained only when the key text is encrypted; a plain key is parsed with a null
// passphrase.
bool LoadP256KeyFile(const std::string &path, const std::string &passSource, P256Key *key, std::string *error) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  std::string text(bytes.begin(), bytes.end()), passphrase, problem;
  bool encrypted = KeyIsEncrypted(text);
  if (encrypted && !ObtainPassphrase(passSource, path, &passphrase, error)) return false;
  if (ParseP256Key(text, encrypted ? &passphrase : nullptr, key, &problem) != 0) {
    *error = path + ": " + problem;
    return false;
  }
  return true;
}

bool SetUpCountersigning(const Args &args, Countersigning *countersigning, std::string *error) {
  // The accepted combinations are: nothing given (inactive), a key alone, or a key with a command.
  // A passphrase without a key, or a command without a key, is an error.
  bool hasKey = args.Has("--countersign-key"), hasCommand = args.Has("--countersign-command");
  if (!hasKey && !hasCommand) {
    if (args.Has("--countersign-pass")) {
      *error = "--countersign-pass needs --countersign-key";
      return false;
    }
    return true;
  }
  if (!hasKey) {
    *error = "--countersign-command needs --countersign-key with the signer's public key";
    return false;
  }
  const std::string path = args.Value("--countersign-key");
  // Compares the first seven characters, the length of "pkcs11:".
  if (path.compare(0, 7, "pkcs11:") == 0) {
    if (hasCommand) {
      *error = "--countersign-command and a pkcs11: key exclude each other";
      return false;
    }
    // A token PIN falls back to --pass when --countersign-pass is absent.
    std::string pinSource = args.Value("--countersign-pass", args.Value("--pass"));
    if (!OpenTokenKey(args, path, pinSource, nullptr, &countersigning->key, &countersigning->token, error))
      return false;
    // The token owns the signer; key.external is only a pointer to it.
    countersigning->key.external = static_cast<const ExternalCountersigner *>(countersigning->token.get());
    countersigning->active = true;
    return true;
  }
  if (!LoadP256KeyFile(path, args.Value("--countersign-pass"), &countersigning->key, error)) return false;
  // active is set before the private-key check, but a failed check still returns false, so callers
  // stop.
  countersigning->active = true;
  if (!hasCommand) {
    if (!countersigning->key.CanSign()) {
      *error = path + ": not a private key (or give --countersign-command to countersign with it elsewhere)";
      return false;
    }
    return true;
  }
  ChildLimits limits;
  // The command runs as a child process under the same limits that SignerLimits reads for the
  // signing command.
  if (!SignerLimits(args, &limits, error)) return false;
  countersigning->key.d.clear();  // the command signs; only the public part checks it
  countersigning->command.reset(new CountersignCommand(args.Value("--countersign-command"), countersigning->key,
                                                       "the public key of " + path, limits));
  countersigning->key.external = countersigning->command.get();
  return true;
}

std::string CountersigningFailure(const Countersigning &countersigning, const std::string &otherwise) {
  // The command's message takes precedence over the token's; otherwise the caller's text is
  // returned.
  if (countersigning.command && !countersigning.command->Error().empty()) return countersigning.command->Error();
  if (countersigning.token && !countersigning.token->Error().empty()) return countersigning.token->Error();
  return otherwise;
}
