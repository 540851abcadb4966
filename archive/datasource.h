// Where the readers get their bytes: a source of a fixed size, read at
// absolute positions. Sources: the held file (archive/filesource.h), a
// span of memory (below), and whatever a caller wraps around one (a window
// that reports progress, a counter in a test).
#pragma once
#include <stdint.h>

class DataSource {
 public:
  // All length bytes at position, or none: 0; 38 (ERROR_HANDLE_EOF) when
  // they run past Size(); else the Win32 code of the failed read.
  virtual int ReadAt(uint64_t position, void *buffer, uint32_t length) = 0;
  virtual uint32_t Size() = 0;

 protected:
  ~DataSource() {}
};

// A caller-owned block of memory, read in place.
class SpanSource : public DataSource {
 public:
  SpanSource(const uint8_t *data, uint32_t size) : data_(data), size_(size) {}
  int ReadAt(uint64_t position, void *buffer, uint32_t length) override;
  uint32_t Size() override { return size_; }
  const uint8_t *data() const { return data_; }

 private:
  const uint8_t *data_;
  uint32_t size_;
};

// Whether length bytes at position lie inside a source of size bytes; never
// wraps, whatever the values.
inline bool InsideSize(uint64_t position, uint64_t length, uint32_t size) {
  return position <= size && length <= size - position;
}

// Up to length bytes at position, fewer where the source ends first: *got
// says how many. 0, or the failed read's status.
int ReadUpTo(DataSource &source, uint64_t position, void *buffer, uint32_t length, uint32_t *got);

// Little-endian numbers: from memory, and from a source (false when the
// bytes cannot be read).
inline uint32_t LoadU32LE(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t LoadU16LE(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
bool ReadU32LE(DataSource &source, uint64_t position, uint32_t *value);
bool ReadU16LE(DataSource &source, uint64_t position, uint32_t *value);
