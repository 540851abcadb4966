// The signing options that pack and sign share: --key, --pass and
// --sign-command, and the key they make.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/pkcs11signer.h"
#include "tools/signcommand.h"
#include "writer/signingkey.h"

extern const std::vector<OptionSpec> kSigningOptionSpecs;
// Lines for a command's --help.
extern const char kSigningOptionsHelp[];

struct Signing {
  SigningKey key;  // a private key, or a public one whose external signer is command
  std::unique_ptr<CommandSigner> command;
  std::unique_ptr<Pkcs11Signer> token;  // --key pkcs11:...: one session and login until destroyed
};

// --sign-timeout's value: seconds, with up to three decimals, 0.001 to 86400.
bool ParseSignTimeout(const std::string &text, uint32_t *ms);

// The bounds of an outside signer (--sign-command, --countersign-command):
// kMaxSignerOutput bytes, and --sign-timeout or its default.
bool SignerLimits(const Args &args, ChildLimits *limits, std::string *error);

// From --key (a private key, or with --sign-command the signer's public key)
// and --pass. Without --key, --sign-command checks against defaultCheckKeys
// (the stub's own); empty means --key is required. False with *error set.
bool SetUpSigning(const Args &args, const std::vector<SigningKey> &defaultCheckKeys, Signing *signing,
                  std::string *error);

// Opens the key that a pkcs11: URI names, in the module of --pkcs11-module
// (or the URI's module-path), with the PIN from passSource: a DSA key into
// *dsaKey, or with p256Key a P-256 one. False with *error set.
bool OpenTokenKey(const Args &args, const std::string &uri, const std::string &passSource, SigningKey *dsaKey,
                  P256Key *p256Key, std::unique_ptr<Pkcs11Signer> *token, std::string *error);

// Adds the file that --pass file:PATH names to files: it is an input too,
// which no output may replace.
void AddPassphraseFile(const Args &args, std::vector<std::string> *files);

// Why a write failed: the command's own account when the signer failed,
// else otherwise.
std::string SigningFailure(const Signing &signing, const std::string &otherwise);
