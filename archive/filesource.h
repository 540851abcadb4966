// Disk files: the held file that is read (a source) and the file that is
// written (an output), on the C runtime of either platform. Only the raw
// calls differ between Windows and the tool's host. Offsets and sizes are
// 32-bit: no file of the format reaches 2 GiB.
#pragma once
#include <stdint.h>

#include "archive/datasource.h"
#include "common/wide.h"

// A file opened for reading and held: while it is open, others may read it
// but not write, rename, replace or delete it, so what was checked through
// it is what is read through it. Its size is taken once, at the open.
class FileSource : public DataSource {
 public:
  FileSource() {}
  ~FileSource() { Close(); }
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;
  // 0, or the Win32 code of the failure: 6 when already open; a file whose
  // size cannot be had, or is 2 GiB or more, is not kept open.
  int Open(const WChar *path);
  bool IsOpen() const { return fd_ != -1; }
  void Close();
  int ReadAt(uint64_t position, void *buffer, uint32_t length) override;
  uint32_t Size() override { return size_; }
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
  uint32_t size_ = 0;
};

// A file created (or emptied) for writing, written front to back.
class CreatedFile {
 public:
  CreatedFile() {}
  ~CreatedFile() { Close(); }
  CreatedFile(const CreatedFile &) = delete;
  CreatedFile &operator=(const CreatedFile &) = delete;
  // 0, or the Win32 code of the failure (6 when already open).
  int Create(const WChar *path);
  // All length bytes, or the Win32 code of the failure (6 when not open).
  int Write(const void *data, uint32_t length);
  void Close();
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

int ErrnoToWin32Error(int err);
