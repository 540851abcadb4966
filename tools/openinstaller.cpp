#include "tools/openinstaller.h"

#include "common/status.h"
#include "common/utf8.h"
#include "tools/filewindow.h"

std::string DescribeOpenStatus(int status) {
  switch (status) {
    case kOk: return "opens";
    case kErrFileNotFound: return "cannot be opened for reading (status 2)";
    case kErrNotEnoughMemory: return "out of memory (status 8)";
    case kErrInvalidParameter: return "the directory's mode is not \"extract\" (status 87)";
    case -1: return "the directory's engine pointer (CMDP) is malformed (status -1)";
    case kErrFileInvalid:
      return "is not an installer the stub would run: no valid signature with these keys, no self-extract "
             "trailer, a damaged directory, or an unsafe entry name (status 1006)";
    default: return "does not open (status " + std::to_string(status) + ")";
  }
}

int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive, ProgressLine *progress) {
  InitArchive(archive);
  // OpenArchive's steps, with the check reading through a view that counts.
  if (!archive.file.OpenRead(HostPathToWide(path.c_str()).c_str())) return kErrFileInvalid;
  FileWindow whole(archive.file, 0, archive.file.GetSize());
  if (progress) whole.OnRead(ProgressLine::Callback, progress);
  int64_t end;
  int status = VerifyArchive(archive, whole, table.slots, table.options, &end);
  return status != kOk ? status : ReadArchiveContents(archive, end);
}
