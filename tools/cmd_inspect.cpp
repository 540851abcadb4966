// sfxtool inspect: what a stub (or the stub inside an installer) is, read
// the way the stub reads itself: its key table through the stub's own
// finder, the rest through the same PE reader.
#include <stdio.h>
#include <string.h>

#include "archive/closings.h"
#include "archive/sha256.h"
#include "archive/trailersearch.h"
#include "common/datetext.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"
#include "tools/stubimage.h"
#include "tools/textescape.h"
#include "writer/keyfingerprint.h"

#ifndef SFX_DEFAULT_ICON_SHA256
// With no digest supplied by the build, defaultIcon can never become true. Sha256Hex always yields
// 64 hex characters, so it cannot equal this default.
#define SFX_DEFAULT_ICON_SHA256 ""
#endif

static const char kUsage[] =
    "usage: sfxtool inspect [--json] FILE\n"
    "\n"
    "Shows what the stub in FILE (a stub, or an installer made from one) is:\n"
    "the keys it trusts by slot and fingerprint (DSA, and P-256 for the\n"
    "countersignature), whether it is a development build (a key the build\n"
    "made), whether it runs archives closed by an unsigned digest, whether it\n"
    "requires the countersignature, its build date and the day from which it\n"
    "adds \"/inet\" to the engine's arguments (180 days later), its version\n"
    "resource, its icon (the project's or another, by SHA-256), whether it is\n"
    "code-signed, and for an installer what verify says, in one line.\n"
    "\n"
    "The keys are read where the stub reads them (the address its headers\n"
    "record); the build's three options are words of its key table that\n"
    "nothing signs: they inform, the stub's code decides. Exits 1 when FILE\n"
    "is no stub whose key table reads, after showing what it found.\n"
    "\n"
    "  --json   print the same facts as one JSON object\n";

namespace {

const char *kCommand = "inspect";
// Days added to the parsed build date to get inetFrom. Both printers show the same number.
const int kStaleAfterDays = 180;

// Everything RunInspect gathers before printing. PrintText and PrintJson only read it, so the text
// and JSON outputs report the same facts. Each bool records whether the fields that follow it were
// found.
struct Inspection {
  std::string path;
  bool keys = false;
  std::string keyError;
  KeyTable table;
  std::string buildDate, inetFrom, buildDateIso;  // empty when the image holds none
  bool version = false;
  VersionFields versionFields;
  bool icon = false, defaultIcon = false;
  std::string iconSha256;
  size_t iconSize = 0;
  int iconImages = 0;
  // certEntry, certTable and certSize copy the PE layout's certificate directory as found.
  // codeSigned is true only when that range lies inside the file and IsCertificateTable accepts
  // its bytes.
  bool certEntry = false, codeSigned = false;
  uint32_t certTable = 0, certSize = 0;
  // installer is set when a signature trailer is found. verifies and verifyLine are filled only
  // for installers.
  bool installer = false, verifies = false;
  std::string verifyLine;
};

// Lowercase hex, two digits per byte, high nibble first. For example, the bytes 0xAB 0x01 give
// "ab01".
std::string Hex(const uint8_t *bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) text += std::string(1, kDigits[bytes[i] >> 4]) + kDigits[bytes[i] & 15];
  return text;
}

// Digest of the whole buffer as 64 lowercase hex characters. It is compared with
// SFX_DEFAULT_ICON_SHA256 to recognise the project's icon.
std::string Sha256Hex(const std::vector<uint8_t> &data) {
  Sha256Context sha;
  Sha256Init(&sha);
  Sha256Update(&sha, data.data(), data.size());
  uint8_t digest[kSha256Size];
  Sha256Final(&sha, digest);
  return Hex(digest, sizeof digest);
}

// Tests one bit of the key table's options word. The three option lines of both printers go
// through it.
bool Option(const Inspection &facts, uint32_t bit) { return (facts.table.options & bit) != 0; }

// What verify says of an installer, in one line, from the stub's keys.
void JudgeInstaller(Inspection *facts) {
  CSfxArchive archive;
  // Opening with the key table read from the stub itself gives the verdict that stub would reach,
  // not one based on keys given on the command line.
  int status = OpenInstaller(facts->path, facts->table, archive);
  if (status == kOk) {
    facts->verifies = true;
    const OpenFacts &found = archive.facts;
    // found.keySlot indexes the table's DSA slots, so the fingerprint shown is that of the key
    // which verified the signature.
    facts->verifyLine = "the stub inside runs it: signed by the key in slot " + std::to_string(found.keySlot) +
                        " (fingerprint " + KeyFingerprint(facts->table.slots[found.keySlot]) + ")";
    // A negative countersignSlot leaves the countersignature out of the line.
    if (found.countersignSlot >= 0)
      facts->verifyLine += ", countersigned by the P-256 key with fingerprint " +
                           P256KeyFingerprint(facts->table.countersignKeys[found.countersignSlot]);
    facts->verifyLine += ", " + std::to_string(archive.entries.size()) + " entries";
  } else {
    // When the explanation starts with "PATH: ", that prefix is cut, because the file line already
    // names the path. For example, "setup.exe: bad signature" becomes "bad signature".
    std::string message = ExplainOpenFailure(facts->path, facts->table, archive, status);
    const std::string prefix = facts->path + ": ";
    facts->verifyLine = message.compare(0, prefix.size(), prefix) == 0 ? message.substr(prefix.size()) : message;
  }
  // Runs on both branches, after everything needed from the archive has been copied into strings.
  DestroyArchive(archive);
}

const char *JsonBool(bool value) { return value ? "true" : "false"; }
// Absent facts print as JSON null rather than an empty string, so a reader can tell "not found"
// from blank text.
std::string JsonOrNull(bool present, const std::string &text) { return present ? JsonString(text) : "null"; }

// Human-readable report. A slot whose fingerprint function returns an empty string prints as
// "(unused)".
void PrintText(const Inspection &f) {
  printf("file:          %s (%s)\n", TableText(f.path).c_str(), f.installer ? "installer" : "stub");
  if (f.keys) {
    printf("DSA keys:\n");
    for (int slot = 0; slot < kKeySlots; ++slot) {
      std::string fingerprint = KeyFingerprint(f.table.slots[slot]);
      printf("  slot %d:      %s\n", slot, fingerprint.empty() ? "(unused)" : fingerprint.c_str());
    }
    printf("P-256 keys (countersignature):\n");
    for (int slot = 0; slot < kCountersignKeySlots; ++slot) {
      std::string fingerprint = P256KeyFingerprint(f.table.countersignKeys[slot]);
      printf("  key %d:       %s\n", slot, fingerprint.empty() ? "(unused)" : fingerprint.c_str());
    }
    printf("development build: %s\n",
           Option(f, kKeyOptionBuildMadeKeys) ? "yes (it trusts a key the build made: never ship it)" : "no");
    printf("digest closings:   %s\n", Option(f, kKeyOptionDigestTrailer)
                                          ? "runs archives closed by an unsigned digest (development)"
                                          : "refused (signed archives only)");
    printf("countersignature:  %s\n", Option(f, kKeyOptionCountersignRequired) ? "required" : "not required");
    printf("  (the three lines above are words of the key table that nothing signs: they inform; the "
           "stub's code decides)\n");
  } else {
    printf("keys:          none read: %s\n", TableText(f.keyError).c_str());
  }
  // An empty buildDate means ReadStubBuildDate found none. In that case buildDateIso and inetFrom
  // were never set either.
  if (f.buildDate.empty())
    printf("build date:    not found\n");
  else
    printf("build date:    %s (\"%s\"); adds \"/inet\" from %s (%d days later, the machine's local time)\n",
           f.buildDateIso.c_str(), f.buildDate.c_str(), f.inetFrom.c_str(), kStaleAfterDays);
  if (!f.version) {
    printf("version:       no version resource\n");
  } else {
    const VersionFields &v = f.versionFields;
    // All five texts empty is the unbranded state, the one the versioninfo command writes, so it
    // is reported as blank instead of five empty lines.
    bool blank = v.productName.empty() && v.productVersion.empty() && v.company.empty() && v.description.empty() &&
                 v.copyright.empty();
    printf("version:       %s\n", blank ? "blank (not branded)" : "");
    if (!blank) {
      printf("  product name:    %s\n", TableText(v.productName).c_str());
      printf("  product version: %s\n", TableText(v.productVersion).c_str());
      printf("  company:         %s\n", TableText(v.company).c_str());
      printf("  description:     %s\n", TableText(v.description).c_str());
      printf("  copyright:       %s\n", TableText(v.copyright).c_str());
    }
  }
  if (f.icon)
    printf("icon:          %s, %d image%s, %zu bytes as an .ico file, SHA-256 %s\n",
           f.defaultIcon ? "the project's" : "not the project's", f.iconImages, f.iconImages == 1 ? "" : "s",
           f.iconSize, f.iconSha256.c_str());
  else
    printf("icon:          none\n");
  // Three cases. The first is a certificate table that passed every check. The second is a nonzero
  // directory entry that failed them, shown with its offset and size. The third is no usable entry
  // at all.
  if (f.codeSigned)
    printf("code-signed:   yes (certificate table at %u, %u bytes)\n", f.certTable, f.certSize);
  else if (f.certEntry && f.certTable != 0)
    printf("code-signed:   no (its certificate-table entry points at %u, %u bytes, which hold no certificates)\n",
           f.certTable, f.certSize);
  else
    printf("code-signed:   no\n");
  if (f.installer) printf("verify:        %s\n", TableText(f.verifyLine).c_str());
}

// Prints the facts of PrintText as one JSON object with a fixed key order. keysError is null
// exactly when the keys were read, and the three option flags are null when they were not.
void PrintJson(const Inspection &f) {
  printf("{\n  \"file\": %s,\n  \"kind\": \"%s\",\n", JsonString(f.path).c_str(), f.installer ? "installer" : "stub");
  if (f.keys) {
    printf("  \"keys\": {\"dsa\": [");
    for (int slot = 0; slot < kKeySlots; ++slot) {
      std::string fingerprint = KeyFingerprint(f.table.slots[slot]);
      printf("%s%s", slot ? ", " : "", JsonOrNull(!fingerprint.empty(), fingerprint).c_str());
    }
    printf("], \"countersign\": [");
    for (int slot = 0; slot < kCountersignKeySlots; ++slot) {
      std::string fingerprint = P256KeyFingerprint(f.table.countersignKeys[slot]);
      printf("%s%s", slot ? ", " : "", JsonOrNull(!fingerprint.empty(), fingerprint).c_str());
    }
    // keysError is written as null here because the keys were read. This keeps the member present
    // in both branches.
    printf("]},\n  \"keysError\": null,\n");
    printf("  \"developmentBuild\": %s,\n  \"digestClosings\": %s,\n  \"countersignatureRequired\": %s,\n",
           JsonBool(Option(f, kKeyOptionBuildMadeKeys)), JsonBool(Option(f, kKeyOptionDigestTrailer)),
           JsonBool(Option(f, kKeyOptionCountersignRequired)));
  } else {
    printf("  \"keys\": null,\n  \"keysError\": %s,\n", JsonString(f.keyError).c_str());
    printf("  \"developmentBuild\": null,\n  \"digestClosings\": null,\n  \"countersignatureRequired\": null,\n");
  }
  // Presence is tested on the raw date text, but the values printed are the ISO dates.
  printf("  \"buildDate\": %s,\n  \"inetFrom\": %s,\n", JsonOrNull(!f.buildDate.empty(), f.buildDateIso).c_str(),
         JsonOrNull(!f.buildDate.empty(), f.inetFrom).c_str());
  if (f.version) {
    const VersionFields &v = f.versionFields;
    printf("  \"version\": {\"productName\": %s, \"productVersion\": %s, \"company\": %s, \"description\": %s, "
           "\"copyright\": %s},\n",
           JsonString(v.productName).c_str(), JsonString(v.productVersion).c_str(), JsonString(v.company).c_str(),
           JsonString(v.description).c_str(), JsonString(v.copyright).c_str());
  } else {
    printf("  \"version\": null,\n");
  }
  if (f.icon)
    printf("  \"icon\": {\"sha256\": \"%s\", \"size\": %zu, \"images\": %d, \"default\": %s},\n",
           f.iconSha256.c_str(), f.iconSize, f.iconImages, JsonBool(f.defaultIcon));
  else
    printf("  \"icon\": null,\n");
  printf("  \"codeSigned\": %s,\n", JsonBool(f.codeSigned));
  // The certificate table is shown whenever the entry has a nonzero offset, even when codeSigned
  // is false. A reader can then see an entry whose bytes hold no certificates.
  if (f.certEntry && f.certTable != 0)
    printf("  \"certificateTable\": {\"offset\": %u, \"size\": %u},\n", f.certTable, f.certSize);
  else
    printf("  \"certificateTable\": null,\n");
  // verify is the last member, so its line carries no trailing comma and closes the object.
  if (f.installer)
    printf("  \"verify\": {\"ok\": %s, \"message\": %s}\n}\n", JsonBool(f.verifies), JsonString(f.verifyLine).c_str());
  else
    printf("  \"verify\": null\n}\n");
}

}  // namespace

// Reads every fact through one FileSource in a fixed order and closes it. Only then does it judge
// an installer, through JudgeInstaller, which works from the path. It prints one report either
// way, and the exit status depends only on whether the key table was read.
int RunInspect(int argc, char **argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--json", nullptr, false}}, &args, &error)) return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one FILE");
  Inspection facts;
  facts.path = args.positionals[0];
  const std::string &path = facts.path;
  // Size and type checks come before the file is opened, so an oversized or missing file fails
  // with CheckInputFile's message.
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  FileSource file;
  int opened = file.Open(HostPathToWide(path.c_str()).c_str());
  if (opened != 0) return Fail(kCommand, path + ": cannot be read (status " + std::to_string(opened) + ")");
  PeLayout layout;
  // Only PE32 program images go further. Anything else is refused before keys, dates or resources
  // are read.
  if (!ReadPeLayout(file, &layout) || !layout.program || !layout.pe32)
    return Fail(kCommand, path + ": not a 32-bit Windows program (PE32): neither a stub nor an installer");

  // A failed key read is not fatal at this point. The remaining facts are still gathered and
  // printed, and the failure decides the exit status at the end.
  facts.keys = StubKeyTable(file, path, &facts.table, &facts.keyError) == kKeySectionRead;
  if (ReadStubBuildDate(file, layout, &facts.buildDate)) {
    CivilDate built;
    // The parsed month is raised by one before IsoDate formats it. inetFrom is that date plus
    // kStaleAfterDays, so a build on 1 January of a non-leap year gives 30 June.
    ParseDateText(facts.buildDate.c_str(), &built.year, &built.month, &built.day);
    built.month += 1;
    facts.buildDateIso = IsoDate(built);
    facts.inetFrom = IsoDate(AddDays(built, kStaleAfterDays));
  }
  facts.version = ReadStubVersion(file, &facts.versionFields);
  std::vector<uint8_t> ico;
  // The assignment inside the condition records whether an icon was found. Only then are the .ico
  // bytes hashed and measured.
  if ((facts.icon = ReadStubIcon(file, layout, &ico, &facts.iconImages))) {
    facts.iconSha256 = Sha256Hex(ico);
    facts.iconSize = ico.size();
    facts.defaultIcon = facts.iconSha256 == SFX_DEFAULT_ICON_SHA256;
  }
  facts.certEntry = layout.certEntry;
  facts.certTable = layout.certTable;
  facts.certSize = layout.certSize;
  // The sum is taken in 64 bits so offset plus size cannot wrap. For example, 0xFFFFFF00 + 0x200
  // would wrap to 0x100 in 32 bits and pass the bound. The bytes are examined only after the range
  // is known to lie inside the file.
  facts.codeSigned = layout.certEntry && layout.certTable != 0 &&
                     uint64_t(layout.certTable) + layout.certSize <= file.Size() &&
                     IsCertificateTable(file, layout.certTable, layout.certSize);
  int kind;
  uint32_t dataEnd;
  uint8_t payload[kSignatureSize];
  // Finding a signature trailer is what marks the file as an installer. kind, dataEnd and payload
  // are not used afterwards.
  facts.installer = FindSignatureTrailer(file, &kind, &dataEnd, payload) == 0;
  file.Close();
  // Without a readable key table there is nothing to verify with, so the key error stands as the
  // verify line.
  if (facts.installer && facts.keys) JudgeInstaller(&facts);
  else if (facts.installer) facts.verifyLine = facts.keyError;

  if (args.Has("--json")) PrintJson(facts);
  else PrintText(facts);
  // Runs after the report has been printed, so a file whose key table does not read still shows
  // everything else that was found.
  if (!facts.keys) return Fail(kCommand, facts.keyError);
  return kExitOk;
}
