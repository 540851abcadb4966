/*
 * Implements the sign command. It parses the options, checks the input file and the output path,
 * and sets up the signing key (except for a digest) and optional countersigning. It then reads the
 * whole file into memory, appends an optional countersignature block and then one trailer of the
 * chosen kind, and writes the result to OUT or back over FILE. All appending happens on the
 * in-memory copy, so every failure before WriteFileAtomically returns without writing anything.
 * The countersign block is appended before the trailer so that the trailer's signature covers it
 * as well.
 */
#include <stdio.h>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/keyring.h"
#include "tools/countersigning.h"
#include "tools/signingoptions.h"
#include "writer/countersignwriter.h"
#include "writer/installerwriter.h"
#include "writer/trailerwriter.h"

// First part of the help page: RunSign prints it, then the shared signing and countersigning
// option lines, then kUsageAfterSigning, so the pieces read as one page.
static const char kUsage[] =
    "usage: sfxtool sign [--kind binary|text|digest] [--key KEY [--pass SOURCE]]\n"
    "                   [--sign-command CMD] [--countersign-key KEY]\n"
    "                   [--countersign-pass SOURCE] [--countersign-command CMD]\n"
    "                   [-o OUT] FILE\n"
    "\n"
    "Appends a signature trailer to FILE (or writes the signed copy to OUT).\n"
    "With --countersign-key (--kind binary only), the countersignature block\n"
    "comes first: ECDSA P-256 over the SHA-256 of FILE, which the trailer then\n"
    "covers too.\n"
    "\n"
    "  --kind binary   48 bytes: DSA signature over the MD5 of the whole file,\n"
    "                  then \"KORSignd\" (executables, packages; the default)\n"
    "  --kind text     96 bytes: \"KORSignA\", the signature over the MD5 of the\n"
    "                  printable bytes (0x20..0x7F) as 80 hex digits, \"KORSignA\"\n"
    "                  (text files: line ends and tabs may change afterwards)\n"
    "  --kind digest   a line break, then \"KOR_MD5a\", the MD5 of the printable\n"
    "                  bytes as 32 hex digits, \"KOR_MD5a\". Not a signature:\n"
    "                  release stubs refuse it; for development and tests only\n"
    ;
static const char kUsageAfterSigning[] =
    "                       (--key is not needed for --kind digest)\n"
    "  -o, --output OUT     write here instead of replacing FILE\n"
    "\n"
    "A symbolic link (FILE or OUT) is followed: the file it leads to is signed\n"
    "or written, and the link stays as it is.\n";

int RunSign(int argc, char **argv) {
  const char *kCommand = "sign";
  Args args;
  std::string error;
  // The shared signing and countersigning specs are appended so that ParseArgs accepts them and
  // SetUpSigning and SetUpCountersigning can read them from the same Args.
  std::vector<OptionSpec> specs = {{"--kind", nullptr, true}, {"--output", "-o", true}};
  specs.insert(specs.end(), kSigningOptionSpecs.begin(), kSigningOptionSpecs.end());
  specs.insert(specs.end(), kCountersignOptionSpecs.begin(), kCountersignOptionSpecs.end());
  if (!ParseArgs(argc, argv, specs, &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    fputs(kSigningOptionsHelp, stdout);
    fputs(kCountersignOptionsHelp, stdout);
    fputs(kUsageAfterSigning, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one FILE");
  // Without --kind the kind is binary; any other spelling is rejected just below.
  std::string kind = args.Value("--kind", "binary");
  if (kind != "binary" && kind != "text" && kind != "digest")
    return UsageError(kCommand, "--kind must be binary, text or digest");
  const std::string &input = args.positionals[0];
  // Without -o the output is FILE itself, so the signed copy replaces it.
  std::string output = args.Value("--output", input);
  if (!CheckInputFile(input, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  // Key and passphrase files are gathered so that OutputIsNoInput can refuse an output that would
  // overwrite one of them; FILE is not in the list, because writing over FILE is the default.
  std::vector<std::string> keyFiles = args.Values("--key");
  for (const std::string &path : args.Values("--countersign-key")) keyFiles.push_back(path);
  AddPassphraseFile(args, &keyFiles);
  if (!OutputIsNoInput(output, keyFiles, &error)) return Fail(kCommand, error);
  Signing signing;
  // For a digest no key is loaded, and key below refers to the default-constructed key in signing.
  if (kind != "digest") {
    if (!args.Has("--key")) return UsageError(kCommand, "--key is required");
    if (!SetUpSigning(args, {}, &signing, &error)) return Fail(kCommand, error);
  }
  const SigningKey &key = signing.key;
  Countersigning countersigning;
  if (!SetUpCountersigning(args, &countersigning, &error)) return Fail(kCommand, error);
  // Checked after SetUpCountersigning so that its own option errors are reported first.
  if (countersigning.active && kind != "binary")
    return UsageError(kCommand, "a countersignature goes with --kind binary only");

  std::vector<uint8_t> data;
  // The read limit leaves kTextSignatureTrailerSize bytes below kMaxFileSize for the trailer that
  // is appended afterwards.
  if (!ReadWholeFile(input, &data, &error, uint64_t(kMaxFileSize) - kTextSignatureTrailerSize))
    return Fail(kCommand, error);
  // A data end of 0 stands for the whole file: a trailer over no bytes could
  // never be checked.
  if (data.empty()) return Fail(kCommand, input + ": is empty; there is nothing to sign");
  // A lone file's block binds its own offset (archive/signature.h).
  if (countersigning.active && AppendCountersignBlock(data, uint32_t(data.size()), countersigning.key) != 0)
    return Fail(kCommand, CountersigningFailure(countersigning, "countersigning failed"));
  // A 1000-byte FILE becomes 1048 bytes with --kind binary and 1096 with --kind text, using the
  // trailer sizes given in kUsage; with a countersign block, that block lies between the data and
  // the trailer.
  int status = kind == "text"   ? AppendTextSignatureTrailer(data, 0, key)
             : kind == "digest" ? AppendSeal(data, kSealDigest, key)
                                : AppendSeal(data, kSealSignature, key);
  // The numeric status from the append call is kept in the fallback message passed to
  // SigningFailure.
  if (status != 0) return Fail(kCommand, SigningFailure(signing, "signing failed (status " + std::to_string(status) + ")"));

  FileFacts facts;
  std::string problem;
  // The output takes FILE's permission bits when FILE, followed through links, is a regular file,
  // even when -o names another file; otherwise it takes the umask-based default.
  mode_t mode = StatPath(input, true, &facts, &problem) && facts.kind == kFileRegular ? facts.mode : DefaultFileMode();
  if (!WriteFileAtomically(output, data, mode, &error)) return Fail(kCommand, error);
  return kExitOk;
}
