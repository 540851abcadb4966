#include <stdio.h>

#include <map>

#include "archive/entryname.h"
#include "common/status.h"
#include "common/utf8.h"
#include "extract/extract.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"

static const char kUsage[] =
    "usage: sfxtool extract [--key KEY.pem]... -o FOLDER INSTALLER\n"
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
    "  -o, --output FOLDER  where to write\n";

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

// The staging folder holds only files: the stub creates no sub-folders.
void RemoveStaging(const std::string &folder) {
  std::vector<std::string> names;
  std::string error;
  if (ListFolder(folder, &names, &error))
    for (const std::string &name : names) UnlinkFile(folder + "/" + name);
  RemoveEmptyFolder(folder);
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
  if (!ParseArgs(argc, argv, {{"--key", "-k", true}, {"--output", "-o", true}}, &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one INSTALLER");
  if (!args.Has("--output")) return UsageError(kCommand, "--output is required");
  std::string folder = args.Value("--output");
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  bool exists = false;
  mode_t mode = 0;
  if (!UsableTarget(folder, &exists, &mode, &error)) return Fail(kCommand, error);

  const std::string &path = args.positionals[0];
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Fail(kCommand, error);
  KeyTable table;
  if (!LoadKeyTable(args.Values("--key"), path, &table, &error)) return Fail(kCommand, error);
  CSfxArchive archive;
  int status = OpenInstaller(path, table, archive);
  if (status != kOk) {
    DestroyArchive(archive);
    return Fail(kCommand, path + ": " + DescribeOpenStatus(status));
  }
  // Written beside the target and renamed into place when complete.
  std::string staging;
  int result = kExitFailure;
  if (!MakeFolderBeside(folder, &staging, &error)) {
    result = Fail(kCommand, error);
    staging.clear();
  } else {
    result = ExtractInto(archive, staging);
  }
  DestroyArchive(archive);
  if (result == kExitOk) {
    if (!SetPermissions(staging, mode, &error) || (exists && !RemoveEmptyFolder(folder, &error)) ||
        !RenameOver(staging, folder, &error))
      result = Fail(kCommand, folder + ": " + error);
  }
  if (result != kExitOk && !staging.empty()) RemoveStaging(staging);
  return result;
}
