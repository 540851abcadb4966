#include "tools/filewindow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/status.h"

FileWindow::FileWindow(CUFile &base, uint32_t offset, uint32_t length)
    : base_(base), offset_(offset), length_(length) {
  m_open = true;
  m_size = length;
  m_position = 0;
}

void FileWindow::OnRead(void (*callback)(void *, uint64_t, uint64_t), void *context) {
  callback_ = callback;
  context_ = context;
}

bool FileWindow::Read(void *dst, uint32_t count, uint32_t *countRead) {
  if (countRead) *countRead = 0;
  // Never past the view's end, whatever lies behind it in the file.
  uint32_t left = m_position < length_ ? length_ - m_position : 0;
  uint32_t n = count < left ? count : left;
  uint64_t at = uint64_t(offset_) + m_position;
  uint32_t got = 0;
  bool ok = at <= 0x7FFFFFFFu && base_.Seek(int32_t(at), SEEK_SET) == int32_t(at) && base_.Read(dst, n, &got);
  m_position += got;
  read_ += got;
  if (countRead) *countRead = got;
  if (callback_) callback_(context_, read_, length_);
  if (ok && n == count) return true;
  m_lastError = ok ? ErrnoToWin32Error(0) : base_.m_lastError;
  return false;
}

bool FileWindow::Write(const void *, uint32_t, uint32_t *countWritten) {
  if (countWritten) *countWritten = 0;
  m_lastError = kErrAccessDenied;
  return false;
}

uint8_t *FileWindow::ReadBlock(uint32_t count) {
  uint8_t *block = static_cast<uint8_t *>(calloc(count ? count : 1, 1));
  if (block) Read(block, count);  // a short read leaves the rest zero, as CUFile's
  return block;
}

void FileWindow::ReleaseBlock(uint8_t *block) { free(block); }

int32_t FileWindow::Seek(int32_t offset, int origin) {
  int64_t from = origin == SEEK_CUR ? int64_t(m_position) : origin == SEEK_END ? int64_t(length_) : 0;
  int64_t to = from + offset;
  if (to < 0 || to > 0x7FFFFFFF) {
    m_lastError = kErrInvalidParameter;
    return -1;
  }
  m_position = uint32_t(to);
  return int32_t(to);
}

void FileWindow::Close() { m_open = false; }

uint32_t FileWindow::GetSize() { return length_; }
