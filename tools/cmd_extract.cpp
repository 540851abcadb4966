#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "archive/entryname.h"
#include "common/status.h"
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
  struct stat st;
  *exists = lstat(folder.c_str(), &st) == 0;
  *mode = *exists ? (st.st_mode & 07777) : DefaultFolderMode();
  if (!*exists) return true;
  if (!S_ISDIR(st.st_mode)) {
    *error = folder + ": exists and is not a folder";
    return false;
  }
  DIR *dir = opendir(folder.c_str());
  if (!dir) {
    *error = folder + ": " + strerror(errno);
    return false;
  }
  bool empty = true;
  while (struct dirent *item = readdir(dir))
    if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0) empty = false;
  closedir(dir);
  if (!empty) *error = folder + ": folder is not empty";
  return empty;
}

// The staging folder holds only files: the stub creates no sub-folders.
void RemoveStaging(const std::string &folder) {
  if (DIR *dir = opendir(folder.c_str())) {
    while (struct dirent *item = readdir(dir))
      if (strcmp(item->d_name, ".") != 0 && strcmp(item->d_name, "..") != 0)
        unlink((folder + "/" + item->d_name).c_str());
    closedir(dir);
  }
  rmdir(folder.c_str());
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
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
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
  std::string staging = TemporaryBeside(folder);
  int result = kExitFailure;
  if (!mkdtemp(&staging[0])) {
    result = Fail(kCommand, folder + ": cannot create a folder beside it: " + strerror(errno));
    staging.clear();
  } else {
    result = ExtractInto(archive, staging);
  }
  DestroyArchive(archive);
  if (result == kExitOk) {
    if (chmod(staging.c_str(), mode) != 0 || (exists && rmdir(folder.c_str()) != 0) ||
        rename(staging.c_str(), folder.c_str()) != 0)
      result = Fail(kCommand, folder + ": " + strerror(errno));
  }
  if (result != kExitOk && !staging.empty()) RemoveStaging(staging);
  return result;
}
