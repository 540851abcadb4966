// Random-access files over disk (CUFile) and over a caller-owned memory
// block (CMFile), behind one interface so that parsers run on either.
// Offsets and sizes are 32-bit throughout.
#pragma once
#include <stdint.h>
#include "common/wide.h"

class CGenFile {
 public:
  CGenFile() : m_position(0), m_size(0) {}
  virtual ~CGenFile() {}
  virtual bool Read(void *dst, uint32_t count, uint32_t *countRead = nullptr);
  virtual bool Write(const void *src, uint32_t count, uint32_t *countWritten = nullptr) = 0;
  virtual uint8_t *ReadBlock(uint32_t count) = 0;
  virtual void ReleaseBlock(uint8_t *block) = 0;
  virtual int32_t Seek(int32_t offset, int origin) = 0;
  virtual void Close() = 0;
  virtual uint32_t GetSize();

  uint32_t m_position;
  uint32_t m_size;
};

class CUFile : public CGenFile {
 public:
  CUFile() : m_open(false), m_written(false), m_fd(-1), m_lastError(0) {}
  ~CUFile() override;
  bool OpenRead(const WChar *path);
  bool Create(const WChar *path);
  bool Read(void *dst, uint32_t count, uint32_t *countRead = nullptr) override;
  bool Write(const void *src, uint32_t count, uint32_t *countWritten = nullptr) override;
  uint8_t *ReadBlock(uint32_t count) override;
  void ReleaseBlock(uint8_t *block) override;
  int32_t Seek(int32_t offset, int origin) override;
  void Close() override;
  uint32_t GetSize() override;

  bool m_open;
  bool m_written;
  int m_fd;
  int m_lastError;  // Win32 code of the latest failure

 private:
  bool Opened();
};

class CMFile : public CGenFile {
 public:
  CMFile() : m_open(false), m_buffer(nullptr) {}
  bool Attach(uint8_t *buffer, uint32_t size);
  bool Read(void *dst, uint32_t count, uint32_t *countRead = nullptr) override;
  bool Write(const void *src, uint32_t count, uint32_t *countWritten = nullptr) override;
  uint8_t *ReadBlock(uint32_t count) override;
  void ReleaseBlock(uint8_t *block) override;
  int32_t Seek(int32_t offset, int origin) override;
  void Close() override;

  bool m_open;
  uint8_t *m_buffer;
};

// Test seam: when set, sees the size of every C runtime read or write slice
// that CUFile makes. Never set in the programs.
extern void (*g_crtSliceObserver)(bool write, uint32_t size);

// count bytes at an absolute position: all of them, or false (also when
// the seek fails or the position lies beyond 2 GiB).
bool ReadAt(CGenFile &file, uint64_t position, void *dst, uint32_t count);
// A little-endian value of 1 to 4 bytes at an absolute position.
bool ReadLEAt(CGenFile &file, uint64_t position, uint32_t bytes, uint32_t *value);
uint16_t ReadU16LE(CGenFile &file);
uint32_t ReadU32LE(CGenFile &file);
int ErrnoToWin32Error(int err);
