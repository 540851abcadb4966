/*
 * Lists an installer's directory after opening it with the verification the stub applies. RunList
 * loads keys from --key files or from the stub inside, opens the archive under a progress line,
 * then builds an EntryInfo for each entry from its package header. It prints a table or JSON. On
 * refusal only the explained failure is printed, and the archive is destroyed on both paths.
 */
#include <stdio.h>
#include <string.h>

#include "archive/unpack.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"
#include "tools/progress.h"
#include "tools/textescape.h"
#include "tools/timetext.h"

static const char kUsage[] =
    "usage: sfxtool list [--key KEY.pem]... [--json] INSTALLER\n"
    "\n"
    "Opens INSTALLER as the stub does (the signature must verify) and shows\n"
    "its directory: mode, sfx name, command-line template, engine pointer, and\n"
    "every entry with its offset, stored length, packer and time (UTC).\n"
    "\n"
    "  -k, --key FILE   verification key, up to four, for slots 0 to 3\n"
    "                   (default: the keys of the stub inside INSTALLER)\n"
    "  --json           print JSON instead of a table\n";

namespace {

// entry points into archive.entries, so an EntryInfo is usable only until DestroyArchive.
// unpackedLength means something only when packer is not "stored".
struct EntryInfo {
  std::string name;
  std::string packer;  // "zlib", "lzma" or "stored"
  uint32_t unpackedLength = 0;
  const SfxEntry *entry;
};

// What the entry's bytes are, from their package header.
EntryInfo Inspect(CSfxArchive &archive, const SfxEntry &entry) {
  EntryInfo info;
  info.entry = &entry;
  info.name = WideToUtf8(entry.name.c_str());
  info.packer = "stored";
  uint8_t header[kPackageHeaderSize];
  PackageHeader package;
  if (entry.dataLength >= kPackageHeaderSize && archive.file.ReadAt(entry.dataOffset, header, sizeof header) == 0 &&
      ParsePackageHeader(header, sizeof header, &package) == 0) {
    info.packer = package.packer == kPackerLzma ? "lzma" : "zlib";
    info.unpackedLength = package.unpackedLength;
  }
  return info;
}

// The entry whose bytes the engine pointer designates, if any.
const EntryInfo *EngineEntry(const CSfxArchive &archive, const std::vector<EntryInfo> &entries) {
  for (const EntryInfo &info : entries)
    if (info.entry->dataOffset == archive.mainExeOffset && info.entry->dataLength == archive.mainExeLength)
      return &info;
  return nullptr;
}

// Mode is always written as extract. Each entry starts on its own line after a comma separator.
// The closing bracket gets its own indented line only when there are entries, so an empty list
// prints as [].
void PrintJson(const CSfxArchive &archive, const std::vector<EntryInfo> &entries) {
  const EntryInfo *engine = EngineEntry(archive, entries);
  printf("{\n  \"mode\": \"extract\",\n  \"sfxName\": %s,\n  \"commandTemplate\": %s,\n",
         JsonString(WideToUtf8(archive.sfxName.c_str())).c_str(),
         JsonString(WideToUtf8(archive.commandTemplate.c_str())).c_str());
  printf("  \"engine\": {\"offset\": %u, \"length\": %u, \"entry\": %s},\n  \"entries\": [", archive.mainExeOffset,
         archive.mainExeLength, engine ? JsonString(engine->name).c_str() : "null");
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryInfo &info = entries[i];
    printf("%s\n    {\"name\": %s, \"offset\": %u, \"length\": %u, \"packer\": \"%s\", ", i ? "," : "",
           JsonString(info.name).c_str(), info.entry->dataOffset, info.entry->dataLength, info.packer.c_str());
    // Stored entries omit unpackedLength instead of reporting 0.
    if (info.packer != "stored") printf("\"unpackedLength\": %u, ", info.unpackedLength);
    printf("\"time\": \"%s\", \"timeSeconds\": %u}", FormatEntryTime(uint32_t(info.entry->time)).c_str(),
           uint32_t(info.entry->time));
  }
  printf("%s]\n}\n", entries.empty() ? "" : "\n  ");
}

void PrintTable(const CSfxArchive &archive, const std::vector<EntryInfo> &entries) {
  const EntryInfo *engine = EngineEntry(archive, entries);
  printf("mode:      extract\n");
  printf("sfx name:  %s\n", TableText(WideToUtf8(archive.sfxName.c_str())).c_str());
  printf("template:  %s\n", TableText(WideToUtf8(archive.commandTemplate.c_str())).c_str());
  printf("engine:    offset %u, length %u%s%s%s\n", archive.mainExeOffset, archive.mainExeLength,
         engine ? " (entry \"" : " (no entry has these bytes)", engine ? TableText(engine->name).c_str() : "",
         engine ? "\")" : "");
  printf("entries:   %zu\n\n", entries.size());
  // Offsets and lengths are right-aligned in ten columns, wide enough for any 32-bit value. Packer
  // and time are left-aligned.
  printf("%10s %10s  %-6s  %-20s  %s\n", "offset", "length", "packer", "time (UTC)", "name");
  for (const EntryInfo &info : entries)
    printf("%10u %10u  %-6s  %-20s  %s\n", info.entry->dataOffset, info.entry->dataLength, info.packer.c_str(),
           FormatEntryTime(uint32_t(info.entry->time)).c_str(), TableText(info.name).c_str());
}

}  // namespace

int RunList(int argc, char **argv) {
  const char *kCommand = "list";
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--key", "-k", true}, {"--json", nullptr, false}}, &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one INSTALLER");
  const std::string &path = args.positionals[0];
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  KeyTable table;
  if (!LoadKeyTable(args.Values("--key"), path, &table, &error)) return Fail(kCommand, error);

  CSfxArchive archive;
  int status;
  {
    ProgressLine progress(args, "verifying");  // gone before any output
    status = OpenInstaller(path, table, archive, &progress);
  }
  // Nothing is printed on failure, so the refusal message is the command's only output.
  if (status == kOk) {
    std::vector<EntryInfo> entries;
    for (const SfxEntry &entry : archive.entries) entries.push_back(Inspect(archive, entry));
    if (args.Has("--json")) PrintJson(archive, entries);
    else PrintTable(archive, entries);
  }
  // The failure is explained before DestroyArchive, because ExplainOpenFailure is handed the
  // archive.
  std::string refusal = status != kOk ? ExplainOpenFailure(path, table, archive, status) : "";
  DestroyArchive(archive);
  if (status != kOk) return Fail(kCommand, refusal);
  return kExitOk;
}
