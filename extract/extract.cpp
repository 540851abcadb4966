#include "extract/extract.h"

#include "archive/packer.h"
#include "common/status.h"
#include "extract/fsops.h"
#include "ui/progress.h"
#include "workspace/joinpath.h"

// Offsets are 32-bit unsigned in the archive but the file layer seeks with a
// signed offset: a position it cannot reach must not silently read from
// wherever the file happens to be.
static bool SeekTo(CUFile &file, uint32_t offset) {
  return offset <= 0x7FFFFFFFu && file.Seek(static_cast<int32_t>(offset), 0) == static_cast<int32_t>(offset);
}

int ExtractMainExe(CSfxArchive &archive, const WChar *path) {
  if (!SeekTo(archive.file, archive.mainExeOffset)) return kErrFileInvalid;
  uint8_t *block = archive.file.ReadBlock(archive.mainExeLength);
  if (!block) return kErrFileInvalid;

  CMFile package;
  package.Attach(block, archive.mainExeLength);
  uint8_t *image = nullptr;
  uint32_t imageLength = 0;
  uint32_t status = UnpackPackage(package, &image, &imageLength);
  package.Close();
  archive.file.ReleaseBlock(block);
  if (status != 0) return kErrFileInvalid;

  CUFile out;
  int result = kOk;
  if (!out.Create(path)) {
    result = kErrCannotMake;
  } else {
    uint32_t written = 0;
    bool ok = out.Write(image, imageLength, &written) && written == imageLength;
    out.Close();
    if (!ok) {
      RemoveFile(path);
      result = kErrCannotMake;
    }
  }
  delete[] image;
  return result;
}

int ExtractFiles(CSfxArchive &archive, const WChar *folder) {
  uint32_t total = 0;
  for (const SfxEntry &entry : archive.entries) total += entry.dataLength;
  SetProgressTotal(total);
  for (const SfxEntry &entry : archive.entries) {
    int status = ExtractFile(entry, archive, folder);
    if (status != kOk) return status;
  }
  return kOk;
}

int ExtractFile(const SfxEntry &entry, CSfxArchive &archive, const WChar *folder) {
  if (!SeekTo(archive.file, entry.dataOffset)) return kErrFileInvalid;
  uint8_t *block = archive.file.ReadBlock(entry.dataLength);
  if (!block) return kErrNotEnoughMemory;

  WString target = JoinPath(folder, entry.name.c_str());
  CUFile out;
  if (!out.Create(target.c_str())) {
    archive.file.ReleaseBlock(block);
    return out.m_lastError;
  }
  uint32_t written = 0;
  bool ok = out.Write(block, entry.dataLength, &written) && written == entry.dataLength;
  out.Close();
  if (!ok) {
    RemoveFile(target.c_str());
    archive.file.ReleaseBlock(block);
    return out.m_lastError != 0 ? out.m_lastError : kErrCannotMake;  // never report a failure as 0
  }
  if (ProgressBarExists()) AdvanceProgress(entry.dataLength);
  SetFileTimes(target.c_str(), entry.time);
  archive.file.ReleaseBlock(block);
  return kOk;
}
