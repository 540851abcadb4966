/*
 * Reads go to the base at offset_ plus position, and reads that InsideSize refuses for length_
 * return kErrHandleEof without touching the base.
 */
#include "tools/filewindow.h"

#include "common/status.h"

void FileWindow::OnRead(void (*callback)(void *, uint64_t, uint64_t), void *context) {
  callback_ = callback;
  context_ = context;
}

int FileWindow::ReadAt(uint64_t position, void *buffer, uint32_t length) {
  int status = InsideSize(position, length, length_) ? base_.ReadAt(offset_ + position, buffer, length)
                                                     : int(kErrHandleEof);
  if (status == kOk) read_ += length;
  // The callback runs after every read, failed ones included, and a failed read leaves the count
  // unchanged.
  if (callback_) callback_(context_, read_, length_);
  return status;
}
