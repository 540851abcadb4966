// A read-only view of part of a source, as a source of its own, so that the
// stub's checks run on one entry's bytes, or on the whole installer while
// its reads are counted for a progress line.
#pragma once
#include <stdint.h>

#include "archive/datasource.h"

class FileWindow : public DataSource {
 public:
  // Bytes offset..offset+length of base, which stays open while the view is used.
  FileWindow(DataSource &base, uint32_t offset, uint32_t length) : base_(base), offset_(offset), length_(length) {}
  // Called after each read with the bytes read through the view so far and
  // the view's length (more than length when a check reads twice).
  void OnRead(void (*callback)(void *context, uint64_t done, uint64_t total), void *context);

  // Never past the view's end, whatever lies behind it in the base.
  int ReadAt(uint64_t position, void *buffer, uint32_t length) override;
  uint32_t Size() override { return length_; }

 private:
  DataSource &base_;
  uint32_t offset_, length_;
  uint64_t read_ = 0;
  void (*callback_)(void *, uint64_t, uint64_t) = nullptr;
  void *context_ = nullptr;
};
