// A packed entry waiting for its turn in the installer: kept in memory up to
// a limit, the rest in a scratch file, so that entries packed ahead of the
// writer hold bounded memory whatever their size.
#pragma once
#include <stdint.h>
#include <memory>
#include <string>
#include <vector>

#include "writer/bytestream.h"

class Spool : public ByteSink, public ByteSource {
 public:
  // Without a maker (tests, small pieces) everything stays in memory.
  Spool(const ScratchMaker &maker, size_t memoryLimit) : maker_(maker), limit_(memoryLimit) {}
  bool Write(const uint8_t *src, size_t size, std::string *error) override;
  // Reading starts at the first byte once writing is over.
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override;
  uint64_t Size() const { return size_; }

 private:
  const ScratchMaker &maker_;
  size_t limit_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<ScratchFile> file_;
  uint64_t size_ = 0;
  size_t readAt_ = 0;
  bool rewound_ = false;
};
