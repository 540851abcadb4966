#include <stdio.h>

#include <map>

#include "archive/entryname.h"
#include "archive/signature.h"
#include "archive/unpack.h"
#include "common/status.h"
#include "common/utf8.h"
#include "extract/extract.h"
#include "extract/fsops.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/filewindow.h"
#include "tools/openinstaller.h"
#include "tools/progress.h"

static const char kUsage[] =
    "usage: sfxtool extract [--key KEY.pem]... [--unpack] -o FOLDER INSTALLER\n"
    "\n"
    "Writes what the stub would write into its workspace, without running\n"
    "anything: the unpacked engine as setup.ovr and every entry as stored,\n"
    "with its time. FOLDER must be new or empty; on failure it is left as it was.\n"
    "Names follow Windows' rules, as on the stub's run: names that differ only\n"
    "in case or in trailing dots and spaces make one file, named as the first\n"
    "and holding the last.\n"
    "\n"
    "  -k, --key FILE     verification key, up to four, for slots 0 to 3\n"
    "                     (default: the keys of the stub inside INSTALLER)\n"
    "  -o, --output FOLDER  where to write\n"
    "  --unpack           also write each entry's contents, for inspection, into\n"
    "                     the folder FOLDER.unpacked beside FOLDER (new or empty):\n"
    "                     a zlib or LZMA package unpacked, a text entry without\n"
    "                     its signature trailer; named and timed as in FOLDER,\n"
    "                     which stays exactly what the stub would write\n";

namespace {

const char *kCommand = "extract";

// Folder may be absent or an empty folder. *mode: the permissions the
// result gets, the folder's own or, for a new one, those under the umask.
bool UsableTarget(const std::string &folder, bool *exists, mode_t *mode, std::string *error) {
  FileFacts facts;
  if (!StatPath(folder, false, &facts, error)) return false;
  *exists = facts.kind != kFileMissing;
  *mode = *exists ? facts.mode : DefaultFolderMode();
  if (!*exists) return true;
  if (facts.kind != kFileFolder) {
    *error = folder + ": exists and is not a folder";
    return false;
  }
  std::vector<std::string> names;
  if (!ListFolder(folder, &names, error)) return false;
  if (!names.empty()) *error = folder + ": folder is not empty";
  return names.empty();
}

// A folder written through a staging folder beside it.
struct Target {
  std::string folder, staging;
  bool exists = false;
  mode_t mode = 0;
};

int Stage(Target *target) {
  std::string error;
  if (MakeFolderBeside(target->folder, &target->staging, &error)) return kExitOk;
  target->staging.clear();
  return Fail(kCommand, error);
}

// Puts the staged folder in place, with the permissions found or chosen.
int Commit(Target *target) {
  std::string error;
  if (!SetPermissions(target->staging, target->mode, &error) ||
      (target->exists && !RemoveEmptyFolder(target->folder, &error)) ||
      !RenameOver(target->staging, target->folder, &error))
    return Fail(kCommand, target->folder + ": " + error);
  target->staging.clear();
  return kExitOk;
}

// What is left of a staging folder after a failure. It holds only files:
// the stub creates no sub-folders.
void RemoveStaging(const Target &target) {
  if (target.staging.empty()) return;
  std::vector<std::string> names;
  std::string error;
  if (ListFolder(target.staging, &names, &error))
    for (const std::string &name : names) UnlinkFile(target.staging + "/" + name);
  RemoveEmptyFolder(target.staging);
}

// The stub writes the engine and then the entries, in order, under Windows'
// rules for names: names that Windows takes for one file (by case, or by
// trailing dots and spaces) make one file, named as it was first created,
// holding what was written last.
void ApplyWindowsNames(CSfxArchive &archive) {
  std::map<WString, WString> created;
  created[WindowsNameKey(Latin1ToWide(kEngineFileName))] = Latin1ToWide(kEngineFileName);
  for (SfxEntry &entry : archive.entries) {
    auto first = created.emplace(WindowsNameKey(entry.name), WindowsFileName(entry.name)).first;
    entry.name = first->second;
  }
}

// An entry's contents: its package unpacked, or its bytes up to its own
// signature trailer (all of them when it has none).
int UnpackEntry(CSfxArchive &archive, const SfxEntry &entry, const std::string &path) {
  WString target = HostPathToWide(path.c_str());
  uint8_t header[kPackageHeaderSize] = {};
  PackageHeader package;
  if (entry.dataLength >= kPackageHeaderSize && archive.file.ReadAt(entry.dataOffset, header, sizeof header) == 0 &&
      ParsePackageHeader(header, sizeof header, &package) == 0)
    return UnpackRegion(archive, entry.dataOffset, entry.dataLength, target.c_str());
  uint32_t contentLength = entry.dataLength;
  if (uint64_t(entry.dataOffset) + entry.dataLength <= archive.file.Size()) {
    FileWindow stored(archive.file, entry.dataOffset, entry.dataLength);
    int kind;
    uint32_t dataEnd;
    uint8_t payload[kSignatureSize];
    if (FindSignatureTrailer(stored, &kind, &dataEnd, payload) == 0) contentLength = dataEnd;
  }
  return CopyRegion(archive, entry.dataOffset, contentLength, target.c_str());
}

int UnpackInto(CSfxArchive &archive, const std::string &staging) {
  for (const SfxEntry &entry : archive.entries) {
    std::string path = staging + "/" + WideToUtf8(entry.name.c_str());
    int status = UnpackEntry(archive, entry, path);
    if (status != kOk)
      return Fail(kCommand, "unpacking \"" + WideToUtf8(entry.name.c_str()) + "\" failed (status " +
                                std::to_string(status) + ")");
    SetFileTimes(HostPathToWide(path.c_str()).c_str(), entry.time);
  }
  return kExitOk;
}

int ExtractInto(CSfxArchive &archive, const std::string &staging) {
  ApplyWindowsNames(archive);
  int status = ExtractMainExe(archive, HostPathToWide((staging + "/" + kEngineFileName).c_str()).c_str());
  if (status != kOk) return Fail(kCommand, "the engine did not unpack (status " + std::to_string(status) + ")");
  status = ExtractFiles(archive, HostPathToWide(staging.c_str()).c_str());
  if (status != kOk) return Fail(kCommand, "writing the entries failed (status " + std::to_string(status) + ")");
  return kExitOk;
}

}  // namespace

int RunExtract(int argc, char **argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, {{"--key", "-k", true}, {"--output", "-o", true}, {"--unpack", nullptr, false}}, &args,
                 &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one INSTALLER");
  if (!args.Has("--output")) return UsageError(kCommand, "--output is required");
  std::string folder = args.Value("--output");
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  const bool unpack = args.Has("--unpack");
  Target out, unpacked;
  out.folder = folder;
  unpacked.folder = folder + ".unpacked";
  if (!UsableTarget(out.folder, &out.exists, &out.mode, &error) ||
      (unpack && !UsableTarget(unpacked.folder, &unpacked.exists, &unpacked.mode, &error)))
    return Fail(kCommand, error);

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
  if (status != kOk) {
    std::string refusal = ExplainOpenFailure(path, table, archive, status);
    DestroyArchive(archive);
    return Fail(kCommand, refusal);
  }
  // Written beside the targets and renamed into place when complete.
  int result = Stage(&out);
  if (result == kExitOk) result = ExtractInto(archive, out.staging);
  if (result == kExitOk && unpack) result = Stage(&unpacked);
  if (result == kExitOk && unpack) result = UnpackInto(archive, unpacked.staging);
  DestroyArchive(archive);
  if (result == kExitOk) result = Commit(&out);
  if (result == kExitOk && unpack) result = Commit(&unpacked);
  RemoveStaging(out);
  RemoveStaging(unpacked);
  return result;
}
