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

// Creates path and writes data in one call; a file whose write fails is
// deleted. Returns 0 or the file's Win32 error, never 0 for a failure.
static int WriteWholeFile(const WChar *path, const uint8_t *data, uint32_t length) {
  CUFile out;
  if (!out.Create(path)) return out.m_lastError != 0 ? out.m_lastError : kErrCannotMake;
  uint32_t written = 0;
  bool ok = out.Write(data, length, &written) && written == length;
  out.Close();
  if (ok) return kOk;
  RemoveFile(path);
  return out.m_lastError != 0 ? out.m_lastError : kErrCannotMake;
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

  int result = WriteWholeFile(path, image, imageLength) == kOk ? kOk : kErrCannotMake;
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
  int result = WriteWholeFile(target.c_str(), block, entry.dataLength);
  if (result == kOk) {
    if (ProgressBarExists()) AdvanceProgress(entry.dataLength);
    SetFileTimes(target.c_str(), entry.time);
  }
  archive.file.ReleaseBlock(block);
  return result;
}
