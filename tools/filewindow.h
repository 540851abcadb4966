// A read-only view of part of an open file, as a file of its own, so that
// the stub's checks (which take a CUFile) run on one entry's bytes, or on the
// whole installer while its reads are counted for a progress line.
#pragma once
#include <stdint.h>

#include "archive/genfile.h"

class FileWindow : public CUFile {
 public:
  // Bytes offset..offset+length of base, which stays open while the view is used.
  FileWindow(CUFile &base, uint32_t offset, uint32_t length);
  // Called after each read with the bytes read through the view so far and
  // the view's length (more than length when a check reads twice).
  void OnRead(void (*callback)(void *context, uint64_t done, uint64_t total), void *context);

  bool Read(void *dst, uint32_t count, uint32_t *countRead = nullptr) override;
  bool Write(const void *src, uint32_t count, uint32_t *countWritten = nullptr) override;
  uint8_t *ReadBlock(uint32_t count) override;
  void ReleaseBlock(uint8_t *block) override;
  int32_t Seek(int32_t offset, int origin) override;
  void Close() override;
  uint32_t GetSize() override;

 private:
  CUFile &base_;
  uint32_t offset_, length_;
  uint64_t read_ = 0;
  void (*callback_)(void *, uint64_t, uint64_t) = nullptr;
  void *context_ = nullptr;
};
