#include "archive/filesource.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>

#include "common/utf8.h"
#endif

#include "common/status.h"

namespace {

// The C runtime is asked for at most this much per call, so that one read or
// write can move a whole entry of any size.
const uint32_t kSliceSize = 0x400000;

// No handle is inherited: a program that the stub starts (the engine, and
// whatever it starts) must not keep the installer or a written file open.
// A file open for reading is shared for reading only.
#ifdef _WIN32
int CrtOpenRead(const WChar *path) { return _wsopen(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR); }
int CrtCreate(const WChar *path) {
  return _wopen(path, _O_BINARY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int64_t CrtSize(int fd) { return _filelengthi64(fd); }
int CrtReadAt(int fd, uint64_t position, void *dst, uint32_t n) {
  if (_lseeki64(fd, int64_t(position), SEEK_SET) != int64_t(position)) return -1;
  return _read(fd, dst, n);
}
int CrtWrite(int fd, const void *src, uint32_t n) { return _write(fd, src, n); }
void CrtClose(int fd) { _close(fd); }
#else
int CrtOpenRead(const WChar *path) { return open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC); }
int CrtCreate(const WChar *path) {
  // Read and write for everyone the umask allows, as a Windows file that is not read-only.
  return open(HostPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
int64_t CrtSize(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? int64_t(st.st_size) : -1;
}
int CrtReadAt(int fd, uint64_t position, void *dst, uint32_t n) { return int(pread(fd, dst, n, off_t(position))); }
int CrtWrite(int fd, const void *src, uint32_t n) { return int(write(fd, src, n)); }
void CrtClose(int fd) { close(fd); }
#endif

// The Win32 code for the C runtime's last failure; a transfer that moved
// nothing without one gets a fixed code.
int LastError() { return ErrnoToWin32Error(errno); }

}  // namespace

int FileSource::Open(const WChar *path) {
  if (IsOpen()) return kErrInvalidHandle;
  int fd = CrtOpenRead(path);
  if (fd == -1) return LastError();
  int64_t size = CrtSize(fd);
  if (size < 0 || size > 0x7FFFFFFF) {
    int error = size < 0 ? LastError() : int(kErrInvalidParameter);
    CrtClose(fd);
    return error;
  }
  fd_ = fd;
  size_ = uint32_t(size);
  return kOk;
}

void FileSource::Close() {
  if (fd_ != -1) CrtClose(fd_);
  fd_ = -1;
  size_ = 0;
}

int FileSource::ReadAt(uint64_t position, void *buffer, uint32_t length) {
  if (!IsOpen()) return kErrInvalidHandle;
  if (!InsideSize(position, length, size_)) return kErrHandleEof;
  uint8_t *data = static_cast<uint8_t *>(buffer);
  for (uint32_t done = 0; done < length;) {
    uint32_t slice = length - done < kSliceSize ? length - done : kSliceSize;
    errno = 0;
    int moved = CrtReadAt(fd_, position + done, data + done, slice);
    if (moved < 0) return LastError();
    if (moved == 0) return kErrHandleEof;  // the file shrank under us
    done += uint32_t(moved);
  }
  return kOk;
}

int CreatedFile::Create(const WChar *path) {
  if (fd_ != -1) return kErrInvalidHandle;
  int fd = CrtCreate(path);
  if (fd == -1) return LastError();
  fd_ = fd;
  return kOk;
}

int CreatedFile::Write(const void *data, uint32_t length) {
  if (fd_ == -1) return kErrInvalidHandle;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  for (uint32_t done = 0; done < length;) {
    uint32_t slice = length - done < kSliceSize ? length - done : kSliceSize;
    errno = 0;
    int moved = CrtWrite(fd_, bytes + done, slice);
    if (moved <= 0) return LastError();
    done += uint32_t(moved);
  }
  return kOk;
}

void CreatedFile::Close() {
  if (fd_ != -1) CrtClose(fd_);
  fd_ = -1;
}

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
