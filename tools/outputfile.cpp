// The whole-buffer write, on both platforms, through the streaming output.
#include "tools/fileio.h"

bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &data, mode_t mode,
                         std::string *error) {
  std::unique_ptr<OutputFile> file = CreateOutputFile(path, mode, error);
  return file && file->Write(data.data(), data.size(), error) && file->Commit(error);
}
