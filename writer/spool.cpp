/*
 * Keeps written bytes in memory up to the limit and spills the rest to a scratch file made on the
 * first overflow; reads replay memory, then the file.
 */
#include "writer/spool.h"

#include <string.h>

#include <algorithm>

bool Spool::Write(const uint8_t *src, size_t size, std::string *error) {
  size_ += size;
  // Once a file exists, nothing more goes to memory, which keeps byte order. Example: limit 100,
  // 80 held, 50 written gives 20 kept and 30 spilled.
  size_t room = !maker_ ? size : file_ ? 0 : limit_ - std::min(limit_, memory_.size());
  size_t inMemory = std::min(size, room);
  memory_.insert(memory_.end(), src, src + inMemory);
  if (inMemory == size) return true;
  if (!file_ && !(file_ = maker_(error))) return false;
  return file_->Write(src + inMemory, size - inMemory, error);
}

bool Spool::Read(uint8_t *dst, size_t size, size_t *got, std::string *error) {
  if (readAt_ < memory_.size()) {
    *got = std::min(size, memory_.size() - readAt_);
    memcpy(dst, memory_.data() + readAt_, *got);
    readAt_ += *got;
    return true;
  }
  *got = 0;
  if (!file_) return true;
  if (!rewound_) {
    if (!file_->Rewind(error)) return false;
    rewound_ = true;
  }
  return file_->Read(dst, size, got, error);
}
