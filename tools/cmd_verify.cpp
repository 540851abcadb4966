#include <stdio.h>
#include <string.h>

#include "archive/signature.h"
#include "common/status.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"

static const char kUsage[] =
    "usage: sfxtool verify [--key KEY.pem]... [--signature-only] FILE\n"
    "\n"
    "Checks FILE as the stub checks its own file: finds the signature trailer\n"
    "that closes it, verifies it, and opens the archive (self-extract trailer,\n"
    "directory, entry names). Says which key verified. Exits 0 when the stub\n"
    "would run FILE, 1 when not.\n"
    "\n"
    "  -k, --key FILE     a public (or private) key, PEM; up to four, which take\n"
    "                     the stub's key slots 0 to 3 in the order given (default:\n"
    "                     the keys this build's stub trusts)\n"
    "  --signature-only   check only the trailer (signed entries, text files)\n";

namespace {

const char *KindName(int kind) {
  switch (kind) {
    case kTrailerBinary: return "binary signature (KORSignd)";
    case kTrailerTextSignature: return "text signature (KORSignA)";
    default: return "text digest (KOR_MD5a), not a signature";
  }
}

}  // namespace

int RunVerify(int argc, char **argv) {
  const char *kCommand = "verify";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--key", "-k", true}, {"--signature-only", nullptr, false}}, &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one FILE");
  KeyTable table;
  if (!LoadKeyTable(args.Values("--key"), &table, &error)) return Fail(kCommand, error);
  const std::string &path = args.positionals[0];
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  WString widePath = HostPathToWide(path.c_str());

  CUFile file;
  if (!file.OpenRead(widePath.c_str()))
    return Fail(kCommand, path + ": cannot be read (status " + std::to_string(file.m_lastError) + ")");
  int kind = -1;
  uint32_t dataEnd = 0;
  uint8_t payload[kSignatureSize];
  uint32_t found = FindSignatureTrailer(file, &kind, &dataEnd, payload);
  if (found == kSignatureFailed) return Fail(kCommand, path + ": no signature trailer");
  if (found != 0) return Fail(kCommand, path + ": cannot be read (status " + std::to_string(found) + ")");
  printf("%s: %s, signed data ends at %u\n", path.c_str(), KindName(kind), dataEnd);

  int slot = -1;
  if (kind == kTrailerTextDigest) {
    if (VerifySignedFile(kVerifyDigest, file, table.slots, &slot) != 0)
      return Fail(kCommand, path + ": digest does not match");
    printf("%s: digest matches (no key involved)\n", path.c_str());
  } else {
    // An unused slot is all zero and verifies nothing.
    if (VerifySignedFile(kVerifySigned, file, table.slots, &slot) != 0 || slot < 0)
      return Fail(kCommand, path + ": signature does not verify with any key");
    printf("%s: verified by %s\n", path.c_str(), table.labels[slot].c_str());
  }
  file.Close();
  if (args.Has("--signature-only")) return kExitOk;

  CSfxArchive archive;
  int status = OpenInstaller(path, table, archive);
  size_t entries = archive.entries.size();
  DestroyArchive(archive);
  if (status != kOk) {
    if (kind == kTrailerTextDigest && status == kErrFileInvalid)
      return Fail(kCommand, path + ": the stub refuses an archive closed by an unsigned digest (status 1006)");
    return Fail(kCommand, path + ": " + DescribeOpenStatus(status));
  }
  printf("%s: archive opens, %zu entries\n", path.c_str(), entries);
  return kExitOk;
}
