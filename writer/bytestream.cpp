/*
 * Memory-backed source and sink for tests and small pieces, and the output stream that hands each
 * byte to every attached digest and then to its destination, counting the offset.
 */
#include "writer/bytestream.h"

#include <string.h>

#include <algorithm>

bool MemorySource::Read(uint8_t *dst, size_t size, size_t *got, std::string *) {
  *got = std::min(size, left_);
  if (*got) memcpy(dst, data_, *got);
  data_ += *got;
  left_ -= *got;
  return true;
}

bool VectorSink::Write(const uint8_t *src, size_t size, std::string *) {
  out_.insert(out_.end(), src, src + size);
  return true;
}

bool OutputStream::Write(const uint8_t *data, size_t size, std::string *error) {
  if (size == 0) return true;  // an empty piece (a text entry's header) may have no address
  // Digests see the bytes before the destination does, even when that write then fails.
  for (DigestSink *sink : sinks_) sink->Update(data, size);
  if (!destination_.Write(data, size, error)) return false;
  offset_ += size;
  return true;
}

bool OutputStream::Copy(ByteSource &source, std::string *error) {
  // The copy moves 64 KiB per read; a read of zero bytes ends it.
  std::vector<uint8_t> buffer(1 << 16);
  for (;;) {
    size_t got = 0;
    if (!source.Read(buffer.data(), buffer.size(), &got, error)) return false;
    if (got == 0) return true;
    if (!Write(buffer.data(), got, error)) return false;
  }
}

void OutputStream::Detach(DigestSink *sink) { sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end()); }
