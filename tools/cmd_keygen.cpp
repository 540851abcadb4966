#include <stdio.h>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "writer/signingkey.h"

static const char kUsage[] =
    "usage: sfxtool keygen [--force] PREFIX\n"
    "\n"
    "Makes a DSA key pair for signing installers (p 1024 bits, q 160 bits):\n"
    "PREFIX-private.pem (PKCS#8, readable only by you) and PREFIX-public.pem\n"
    "(X.509). Give the public key to the stub's build (SFX_TRUSTED_KEYS) and\n"
    "keep the private key for sfxtool pack and sfxtool sign.\n"
    "\n"
    "  --force   replace existing key files\n";

int RunKeygen(int argc, char **argv) {
  const char *kCommand = "keygen";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--force", nullptr, false}}, &args, &error)) return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one PREFIX");
  std::string privatePath = args.positionals[0] + "-private.pem";
  std::string publicPath = args.positionals[0] + "-public.pem";
  if (!args.Has("--force")) {
    for (const std::string &path : {privatePath, publicPath}) {
      FileFacts facts;
      if (!StatPath(path, false, &facts, &error)) return Fail(kCommand, error);
      if (facts.kind != kFileMissing) return Fail(kCommand, path + " exists (use --force to replace it)");
    }
  }

  std::string privatePem, publicPem;
  if (GenerateKeyPem(&privatePem, &publicPem, &error) != 0) return Fail(kCommand, error);
  if (!WriteFileAtomically(privatePath, std::vector<uint8_t>(privatePem.begin(), privatePem.end()), 0600, &error))
    return Fail(kCommand, error);
  if (!WriteFileAtomically(publicPath, std::vector<uint8_t>(publicPem.begin(), publicPem.end()), DefaultFileMode(),
                           &error)) {
    UnlinkFile(privatePath);  // a pair or nothing
    return Fail(kCommand, error);
  }
  return kExitOk;
}
