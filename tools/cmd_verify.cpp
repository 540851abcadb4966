#include <stdio.h>
#include <string.h>

#include "archive/signature.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"

static const char kUsage[] =
    "usage: sfxtool verify [--key KEY.pem]... [--signature-only] FILE\n"
    "\n"
    "Checks FILE as the stub checks its own file: finds the signature trailer\n"
    "that closes it, verifies it, and opens the archive (self-extract trailer,\n"
    "directory, entry names). Says which key verified, by its fingerprint\n"
    "(SHA-256 of the DER public key).\n"
    "\n"
    "Without --key the keys are those of the stub inside FILE, so exit 0 means\n"
    "\"the stub inside will run it\", not \"my company made it\": an installer\n"
    "made around someone else's stub and key verifies too. To check who signed\n"
    "it, pin your own public key with --key: then the key that verified must\n"
    "also be one that the stub inside trusts. Exits 1 when a check fails.\n"
    "\n"
    "  -k, --key FILE     a public (or private) key; up to four, which take the\n"
    "                     stub's key slots 0 to 3 in the order given, instead of\n"
    "                     the keys of the stub inside FILE\n"
    "  --signature-only   check only the trailer (signed entries, text files)\n";

namespace {

const char *KindName(int kind) {
  switch (kind) {
    case kTrailerBinary: return "binary signature (KORSignd)";
    case kTrailerTextSignature: return "text signature (KORSignA)";
    default: return "text digest (KOR_MD5a), not a signature";
  }
}

// With pinned keys, exit 0 still means that the stub inside runs the file:
// the key that verified must be one of the stub's. A file without a stub
// (a signed entry) has nobody else to ask.
bool StubTrusts(const std::string &path, const KeyRecord key, std::string *error) {
  KeyTable stub;
  std::string ignored;
  if (!LoadKeyTable({}, path, &stub, &ignored)) return true;
  if (TableHolds(stub, key)) return true;
  *error = path + ": signed by a key that the stub inside does not trust; it would refuse the installer (1006)."
                  " The stub's keys:" + SlotList(stub);
  return false;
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
  const std::string &path = args.positionals[0];
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  // A digest needs no keys: a file without a stub may still carry one.
  KeyTable table;
  std::string noKeys;
  bool keys = LoadKeyTable(args.Values("--key"), path, &table, &noKeys);
  if (!keys && !args.Has("--signature-only")) return Fail(kCommand, noKeys);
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
  Report(args, "%s: %s, signed data ends at %u\n", path.c_str(), KindName(kind), dataEnd);

  int slot = -1;
  if (kind == kTrailerTextDigest) {
    if (VerifySignedFile(kVerifyDigest, file, table.slots, &slot) != 0)
      return Fail(kCommand, path + ": digest does not match");
    Report(args, "%s: digest matches (no key involved)\n", path.c_str());
  } else {
    if (!keys) return Fail(kCommand, noKeys);
    // An unused slot is all zero and verifies nothing.
    if (VerifySignedFile(kVerifySigned, file, table.slots, &slot) != 0 || slot < 0)
      return Fail(kCommand, path + ": signature does not verify with any key");
    Report(args, "%s: verified by %s\n", path.c_str(), table.labels[slot].c_str());
    if (!table.fromStub && !StubTrusts(path, table.slots[slot], &error)) return Fail(kCommand, error);
  }
  if (table.fromStub && (table.options & kKeyOptionDigestTrailer))
    printf("%s: its stub is a development build that also runs archives closed by an unsigned digest\n",
           path.c_str());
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
  Report(args, "%s: archive opens, %zu entries\n", path.c_str(), entries);
  return kExitOk;
}
