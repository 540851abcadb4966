#include "archive/genfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>

#include "common/utf8.h"
#endif

#include "common/status.h"

void (*g_crtSliceObserver)(bool write, uint32_t size) = nullptr;

namespace {

// The C runtime is asked for at most this much per call, so that one Read or
// Write can move a whole entry of any size.
const uint32_t kSliceSize = 0x400000;

// No handle is inherited: a program that the stub starts (the engine, and
// whatever it starts) must not keep the installer or a written file open.
// A file open for reading is shared for reading only: while it is held
// nobody can write, rename, replace or delete it, so what was checked
// through it is what is read through it.
#ifdef _WIN32
int CrtOpenRead(const WChar *path) { return _wsopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR); }
int CrtCreate(const WChar *path) {
  return _wopen(path, _O_BINARY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int CrtRead(int fd, void *dst, uint32_t n) { return _read(fd, dst, n); }
int CrtWrite(int fd, const void *src, uint32_t n) { return _write(fd, src, n); }
int32_t CrtSeek(int fd, int32_t offset, int origin) { return _lseek(fd, offset, origin); }
void CrtClose(int fd) { _close(fd); }
#else
int CrtOpenRead(const WChar *path) { return open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC); }
int CrtCreate(const WChar *path) {
  // Read and write for everyone the umask allows, as a Windows file that is not read-only.
  return open(HostPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
int CrtRead(int fd, void *dst, uint32_t n) { return int(read(fd, dst, n)); }
int CrtWrite(int fd, const void *src, uint32_t n) { return int(write(fd, src, n)); }
int32_t CrtSeek(int fd, int32_t offset, int origin) {
  // Offsets are 32-bit and signed, as on Windows: a position of 2 GiB or more
  // is out of range.
  off_t at = lseek(fd, offset, origin);
  if (at > 0x7FFFFFFF) {
    errno = EINVAL;
    return -1;
  }
  return int32_t(at);
}
void CrtClose(int fd) { close(fd); }
#endif

}  // namespace

bool CGenFile::Read(void *, uint32_t, uint32_t *countRead) {
  if (countRead) *countRead = 0;
  return false;
}

uint32_t CGenFile::GetSize() { return m_size; }

// ---- CUFile

CUFile::~CUFile() { Close(); }

bool CUFile::OpenRead(const WChar *path) {
  if (m_open) {
    m_lastError = kErrInvalidHandle;
    return false;
  }
  m_fd = CrtOpenRead(path);
  return Opened();
}

// Takes the size of a file just opened; a file whose size cannot be had
// (or lies beyond 2 GiB) is closed again.
bool CUFile::Opened() {
  if (m_fd == -1) {
    m_lastError = ErrnoToWin32Error(errno);
    return false;
  }
  int32_t size = CrtSeek(m_fd, 0, SEEK_END);
  if (size < 0 || CrtSeek(m_fd, 0, SEEK_SET) != 0) {
    m_lastError = ErrnoToWin32Error(errno);
    CrtClose(m_fd);
    m_fd = -1;
    return false;
  }
  m_open = true;
  m_size = uint32_t(size);
  m_position = 0;
  return true;
}

bool CUFile::Create(const WChar *path) {
  if (m_open) {
    m_lastError = kErrInvalidHandle;
    return false;
  }
  m_written = false;
  m_fd = CrtCreate(path);
  return Opened();
}

// The read and write loop: slices of at most kSliceSize until everything has
// moved or the C runtime moves nothing more. errno is cleared first so that a
// short transfer without an error (end of file) maps to a fixed code.
static uint32_t Transfer(int fd, bool write, uint8_t *data, uint32_t count) {
  uint32_t total = 0;
  errno = 0;
  while (total < count) {
    uint32_t slice = count - total < kSliceSize ? count - total : kSliceSize;
    if (g_crtSliceObserver) g_crtSliceObserver(write, slice);
    int moved = write ? CrtWrite(fd, data + total, slice) : CrtRead(fd, data + total, slice);
    if (moved <= 0) break;
    total += uint32_t(moved);
  }
  return total;
}

bool CUFile::Read(void *dst, uint32_t count, uint32_t *countRead) {
  if (!m_open) {
    if (countRead) *countRead = 0;
    m_lastError = kErrInvalidHandle;
    return false;
  }
  m_written = false;
  uint32_t total = Transfer(m_fd, false, static_cast<uint8_t *>(dst), count);
  if (countRead) *countRead = total;
  if (total != count) {
    m_lastError = ErrnoToWin32Error(errno);
    return false;
  }
  // Counted here rather than asked of the C runtime after every read.
  m_position += total;
  return true;
}

bool CUFile::Write(const void *src, uint32_t count, uint32_t *countWritten) {
  if (!m_open) {
    if (countWritten) *countWritten = 0;
    m_lastError = kErrInvalidHandle;
    return false;
  }
  uint8_t *data = const_cast<uint8_t *>(static_cast<const uint8_t *>(src));
  uint32_t total = Transfer(m_fd, true, data, count);
  if (countWritten) *countWritten = total;
  if (total != count) {
    m_lastError = ErrnoToWin32Error(errno);
    return false;
  }
  m_position += total;
  m_written = true;
  return true;
}

uint8_t *CUFile::ReadBlock(uint32_t count) {
  uint8_t *block = static_cast<uint8_t *>(malloc(count));
  if (!block) return nullptr;
  memset(block, 0, count);
  Read(block, count);  // a short read leaves the rest zero
  return block;
}

void CUFile::ReleaseBlock(uint8_t *block) { free(block); }

int32_t CUFile::Seek(int32_t offset, int origin) {
  m_position = m_fd == -1 ? 0xFFFFFFFFu : uint32_t(CrtSeek(m_fd, offset, origin));
  return int32_t(m_position);
}

void CUFile::Close() {
  if (m_fd != -1) CrtClose(m_fd);
  m_open = false;
  m_written = false;
  m_fd = -1;
}

uint32_t CUFile::GetSize() {
  if (m_written) {
    // Written files only grow; a size that cannot be had keeps the last one.
    int32_t size = CrtSeek(m_fd, 0, SEEK_END);
    if (size >= 0) m_size = uint32_t(size);
    if (CrtSeek(m_fd, int32_t(m_position), SEEK_SET) != int32_t(m_position)) m_position = 0xFFFFFFFFu;
  }
  return m_size;
}

// ---- CMFile
// Every bound is checked as "count > size - position" after "position <=
// size", never as "position + count > size", which wraps around in 32 bits.

bool CMFile::Attach(uint8_t *buffer, uint32_t size) {
  if (m_open || !buffer) return false;
  m_open = true;
  m_buffer = buffer;
  m_size = size;
  m_position = 0;
  return true;
}

// count cut at the end of the block; the position lies before the end.
static uint32_t CutAtEnd(const CMFile &file, uint32_t count) {
  uint32_t left = file.m_size - file.m_position;
  return count < left ? count : left;
}

bool CMFile::Read(void *dst, uint32_t count, uint32_t *countRead) {
  if (countRead) *countRead = 0;
  if (!m_open || m_position >= m_size) return false;
  uint32_t n = CutAtEnd(*this, count);
  if (n) memcpy(dst, m_buffer + m_position, n);
  m_position += n;
  if (countRead) *countRead = n;
  return true;
}

// The attached block is writable by contract (Attach takes a mutable
// pointer); the buffer never grows.
bool CMFile::Write(const void *src, uint32_t count, uint32_t *countWritten) {
  if (countWritten) *countWritten = 0;
  if (!m_open || m_position >= m_size) return false;
  uint32_t n = CutAtEnd(*this, count);
  if (n) memcpy(m_buffer + m_position, src, n);
  m_position += n;
  if (countWritten) *countWritten = n;
  return true;
}

uint8_t *CMFile::ReadBlock(uint32_t count) {
  if (!m_open || m_position > m_size || count > m_size - m_position) return nullptr;
  uint8_t *block = m_buffer + m_position;
  m_position += count;
  return block;
}

void CMFile::ReleaseBlock(uint8_t *) {}

// Positions past the end are kept; the transfers above refuse them.
int32_t CMFile::Seek(int32_t offset, int origin) {
  switch (origin) {
    case SEEK_SET: m_position = uint32_t(offset); break;
    case SEEK_CUR: m_position += uint32_t(offset); break;
    case SEEK_END: m_position = m_size + uint32_t(offset); break;
    default: return -1;
  }
  return int32_t(m_position);
}

void CMFile::Close() {
  m_buffer = nullptr;
  m_open = false;
}

// ---- helpers

// Bytes that cannot be read count as zero.
static uint32_t ReadLittleEndian(CGenFile &file, int bytes) {
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    uint8_t b = 0;
    file.Read(&b, 1);
    value |= uint32_t(b) << (8 * i);
  }
  return value;
}

bool ReadAt(CGenFile &file, uint64_t position, void *dst, uint32_t count) {
  if (position > 0x7FFFFFFF) return false;
  if (file.Seek(int32_t(position), SEEK_SET) != int32_t(position)) return false;
  uint32_t got = 0;
  return file.Read(dst, count, &got) && got == count;
}

bool ReadLEAt(CGenFile &file, uint64_t position, uint32_t bytes, uint32_t *value) {
  uint8_t b[4] = {};
  if (bytes > 4 || !ReadAt(file, position, b, bytes)) return false;
  *value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

uint16_t ReadU16LE(CGenFile &file) { return uint16_t(ReadLittleEndian(file, 2)); }

uint32_t ReadU32LE(CGenFile &file) { return ReadLittleEndian(file, 4); }

int ErrnoToWin32Error(int err) {
  switch (err) {
    case ENOENT: return 2;      // ERROR_FILE_NOT_FOUND
    case E2BIG: return 10;      // ERROR_BAD_ENVIRONMENT
    case ENOEXEC: return 11;    // ERROR_BAD_FORMAT
    case EBADF: return 6;       // ERROR_INVALID_HANDLE
    case ECHILD: return 128;    // ERROR_WAIT_NO_CHILDREN
    case EAGAIN: return 89;     // ERROR_NO_PROC_SLOTS
    case ENOMEM: return 8;      // ERROR_NOT_ENOUGH_MEMORY
    case EACCES: return 5;      // ERROR_ACCESS_DENIED
    case EEXIST: return 183;    // ERROR_ALREADY_EXISTS
    case EXDEV: return 17;      // ERROR_NOT_SAME_DEVICE
    case ENODEV: return 15;     // ERROR_INVALID_DRIVE
    case ENOTDIR: return 3;     // ERROR_PATH_NOT_FOUND
    case EINVAL: return 87;     // ERROR_INVALID_PARAMETER
    case EMFILE: return 4;      // ERROR_TOO_MANY_OPEN_FILES
    case ENOSPC: return 112;    // ERROR_DISK_FULL
    case EPIPE: return 109;     // ERROR_BROKEN_PIPE
    case ENOTEMPTY: return 145; // ERROR_DIR_NOT_EMPTY
    default: return 120;        // ERROR_CALL_NOT_IMPLEMENTED
  }
}
