/*
 * Turns the shared signing options into a Signing. SetUpSigning takes one of three paths. A --key
 * that is a pkcs11: URI is opened through OpenTokenKey. A key file is loaded with LoadKeyFile.
 * With --sign-command, an outside command signs and its signatures are checked against public
 * keys. On the token and command paths, key.external is pointed at the CommandSigner or
 * Pkcs11Signer that the Signing itself owns. SignerLimits bounds that command's output and time,
 * SigningFailure prefers the signer's own error text, and AddPassphraseFile reports a --pass file
 * as one more input.
 */
#include "tools/signingoptions.h"

#include <map>

#include "tools/keyring.h"
#include "tools/passphrase.h"

const std::vector<OptionSpec> kSigningOptionSpecs = {
    {"--key", "-k", true}, {"--pass", nullptr, true}, {"--sign-command", nullptr, true},
    {"--pkcs11-module", nullptr, true}, {"--sign-timeout", nullptr, true}};

const char kSigningOptionsHelp[] =
    "  -k, --key FILE       the private key that signs: PEM or DER; PKCS#8 (plain\n"
    "                       or encrypted) or OpenSSL's DSA form. With\n"
    "                       --sign-command: the signer's public key\n"
    "  --pass SOURCE        an encrypted key's passphrase: env:NAME or file:PATH\n"
    "                       (default: asked on the terminal; never give it in\n"
    "                       clear on the command line)\n"
    "  --sign-command CMD   sign through CMD, run by the shell once a signature:\n"
    "                       it reads the 16-byte MD5 digest on stdin and writes\n"
    "                       the DSA signature on stdout, DER or 40 raw bytes r s\n"
    "                       (e.g. 'openssl pkeyutl -sign -inkey KEY.pem'); each\n"
    "                       signature must verify with --key's public key. Its\n"
    "                       output is read up to 4096 bytes, then it is stopped\n"
    "  --sign-timeout SECS  stop --sign-command (and all it started) when one\n"
    "                       signature takes longer (default 300: a token may ask\n"
    "                       for its PIN); nothing is written then\n"
    "  --pkcs11-module PATH the PKCS#11 module for a --key pkcs11:URI (RFC 7512,\n"
    "                       e.g. pkcs11:token=release;id=%01): one login (the\n"
    "                       PIN from --pass) for every signature\n";

bool OpenTokenKey(const Args &args, const std::string &uri, const std::string &passSource, SigningKey *dsaKey,
                  P256Key *p256Key, std::unique_ptr<Pkcs11Signer> *token, std::string *error) {
  // path and query receive the URI's two attribute lists; query's module-path is only a fallback
  // for the module.
  std::map<std::string, std::string> path, query;
  if (!ParsePkcs11Uri(uri, &path, &query, error)) {
    *error = uri + ": " + *error;
    return false;
  }
  // --pkcs11-module wins over the URI's module-path; with neither, module is empty and the call
  // fails before any PIN is asked.
  std::string module = args.Value("--pkcs11-module", query.count("module-path") ? query["module-path"] : "");
  if (module.empty()) {
    *error = "a pkcs11: key needs --pkcs11-module PATH (the token's PKCS#11 module)";
    return false;
  }
  std::string pin;
  // The PIN is asked only once the module is known, and its prompt names the URI with " (PIN)"
  // added.
  if (!ObtainPassphrase(passSource, uri + " (PIN)", &pin, error)) return false;
  *token = Pkcs11Signer::Open(module, uri, pin, dsaKey, p256Key, error);
  // A null token means Open failed; error was handed to it for the reason.
  return *token != nullptr;
}

namespace {

// A token key excludes --sign-command because both would fill the one key's external signer.
bool SetUpTokenSigning(const Args &args, Signing *signing, std::string *error) {
  if (args.Has("--sign-command")) {
    *error = "--sign-command and a pkcs11: key exclude each other";
    return false;
  }
  // A null p256Key asks for a DSA key, which lands in signing->key.
  if (!OpenTokenKey(args, args.Value("--key"), args.Value("--pass"), &signing->key, nullptr, &signing->token, error))
    return false;
  // key.external borrows the object that signing->token owns, so the Signing must outlive every
  // use of its key.
  signing->key.external = static_cast<const ExternalSigner *>(signing->token.get());
  return true;
}

}  // namespace

// Digits build one integer, and decimals counts the digits after the point (-1 while no point is
// seen). For "1.5", value is 15 with decimals 1, and two more factors of ten give 1500 ms. For
// "2", three give 2000 ms.
bool ParseSignTimeout(const std::string &text, uint32_t *ms) {
  // Whole seconds, or with up to three decimals (tests use a short limit).
  uint64_t value = 0;
  int decimals = -1;
  for (char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9' && decimals < 3 && value < 100000000) {
      value = value * 10 + uint64_t(c - '0');
      if (decimals >= 0) ++decimals;
    } else {
      return false;
    }
  }
  // Rejects empty text and a point with no digit after it ("5." or ".").
  if (text.empty() || decimals == 0) return false;
  for (int i = decimals < 0 ? 0 : decimals; i < 3; ++i) value *= 10;
  // Allows 1 ms up to 86400000 ms (one day), so "0" and "0.000" fail here.
  if (value == 0 || value > 86400000) return false;
  *ms = uint32_t(value);
  return true;
}

bool SignerLimits(const Args &args, ChildLimits *limits, std::string *error) {
  *limits = {kMaxSignerOutput, uint32_t(kDefaultSignTimeoutSeconds) * 1000};
  if (args.Has("--sign-timeout") && !ParseSignTimeout(args.Value("--sign-timeout"), &limits->timeoutMs)) {
    *error = "--sign-timeout '" + args.Value("--sign-timeout") + "' is not a number of seconds from 0.001 to 86400";
    return false;
  }
  return true;
}

bool SetUpSigning(const Args &args, const std::vector<SigningKey> &defaultCheckKeys, Signing *signing,
                  std::string *error) {
  bool hasKey = args.Has("--key");
  // A pkcs11: key goes to the token path before the checks below, which is where --pkcs11-module
  // is allowed with --key.
  if (hasKey && args.Value("--key").compare(0, 7, "pkcs11:") == 0) return SetUpTokenSigning(args, signing, error);
  if (args.Has("--pkcs11-module") && args.Value("--countersign-key").compare(0, 7, "pkcs11:") != 0) {
    *error = "--pkcs11-module goes with a --key (or --countersign-key) pkcs11:URI";
    return false;
  }
  // The key file is loaded with --sign-command too, since its public part then checks the
  // command's signatures.
  if (hasKey && !LoadKeyFile(args.Value("--key"), args.Value("--pass"), &signing->key, error)) return false;
  if (!args.Has("--sign-command")) {
    if (!hasKey) {
      *error = "--key is required";
      return false;
    }
    // An empty x means the file held no private part, and without a command nothing could sign.
    if (signing->key.x.empty()) {
      *error = args.Value("--key") + ": not a private key (or give --sign-command to sign with it elsewhere)";
      return false;
    }
    return true;
  }
  ChildLimits limits;
  if (!SignerLimits(args, &limits, error)) return false;
  std::vector<SigningKey> checkKeys = defaultCheckKeys;
  if (hasKey) {
    // With --key, exactly that one key checks the command's signatures.
    signing->key.x.clear();  // the command signs; only the public part checks it
    checkKeys = {signing->key};
  } else if (checkKeys.empty()) {
    *error = "--sign-command needs --key with the signer's public key";
    return false;
  } else {
    // Without --key, the first default key stands as the signing key, while a signature may verify
    // with any of them.
    signing->key = checkKeys[0];
  }
  signing->command.reset(new CommandSigner(args.Value("--sign-command"), checkKeys,
                                           hasKey ? "the public key of " + args.Value("--key") : "any of the stub's keys",
                                           limits));
  // As with the token, external borrows the object that signing->command owns.
  signing->key.external = signing->command.get();
  return true;
}

void AddPassphraseFile(const Args &args, std::vector<std::string> *files) {
  std::string source = args.Value("--pass");
  // Only a file: source adds anything; env: and an absent --pass add nothing.
  if (source.compare(0, 5, "file:") == 0) files->push_back(source.substr(5));
}

std::string SigningFailure(const Signing &signing, const std::string &otherwise) {
  // The command is asked before the token; SetUpSigning fills at most one of the two.
  if (signing.command && !signing.command->Error().empty()) return signing.command->Error();
  if (signing.token && !signing.token->Error().empty()) return signing.token->Error();
  return otherwise;
}
