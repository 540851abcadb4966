// The whole-buffer write through the streaming output, and the dry run's
// check of the output's folder: one code path for both platforms.
#include "tools/fileio.h"

bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error) {
  std::unique_ptr<OutputFile> file = CreateOutputFile(path, mode, error);
  return file && file->Write(data.data(), data.size(), error) && file->Commit(error);
}

bool OutputFolderExists(const std::string &path, std::string *error) {
  std::string target;
  if (!OutputTarget(path, &target, error)) return false;
  size_t cut = target.size();
  while (cut > 0 && !IsPathSeparator(target[cut - 1])) --cut;
  std::string folder = cut == 0 ? "." : target.substr(0, cut == 1 ? 1 : cut - 1);
  FileFacts facts;
  if (!StatPath(folder, true, &facts, error)) return false;
  if (facts.kind == kFileFolder) return true;
  *error = path + ": its folder " + folder + (facts.kind == kFileMissing ? " does not exist" : " is not a folder");
  return false;
}
