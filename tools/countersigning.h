// The countersignature options that pack and sign share:
// --countersign-key, --countersign-pass and --countersign-command, and the
// P-256 key they make.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/pkcs11signer.h"
#include "tools/signcommand.h"
#include "writer/p256key.h"

extern const std::vector<OptionSpec> kCountersignOptionSpecs;
// Lines for a command's --help.
extern const char kCountersignOptionsHelp[];

struct Countersigning {
  bool active = false;  // a countersignature was asked for
  P256Key key;          // a private key, or a public one whose external signer is command
  std::unique_ptr<CountersignCommand> command;
  std::unique_ptr<Pkcs11Signer> token;  // --countersign-key pkcs11:...
};

// Reads a P-256 key file; passSource as for --pass. False with *error set.
bool LoadP256KeyFile(const std::string &path, const std::string &passSource, P256Key *key, std::string *error);

// From --countersign-key (a private key, or with --countersign-command the
// signer's public key, or a pkcs11: URI with --pkcs11-module) and
// --countersign-pass (for a token key: its PIN, else --pass's). Nothing given leaves
// countersigning inactive. False with *error set.
bool SetUpCountersigning(const Args &args, Countersigning *countersigning, std::string *error);

// The command's own account when the signer failed, else otherwise.
std::string CountersigningFailure(const Countersigning &countersigning, const std::string &otherwise);
