#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "archive/filesource.h"
#include "common/status.h"
#include "tests/archive/testfiles.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

Bytes Sequence(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// ---- disk files

TEST(FileSource, OpenFailuresReportWin32Codes) {
  struct Row { const char *path; int error; };
  const Row rows[] = {
      {"no-such-file.bin", 2},
      {"no-such-folder/file.bin", 2},  // the C runtime reports both as ENOENT
  };
  for (const Row &r : rows) {
    FileSource f;
    EXPECT_EQ(f.Open(Wide(TestPath(r.path)).c_str()), r.error) << r.path;
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Size(), 0u);
  }
}

TEST(FileSource, SecondOpenFailsAndKeepsTheFirst) {
  std::string path = TestPath("fs-second-open.bin");
  WriteAll(path, ToBytes("abcdef"));
  WriteAll(path + ".other", ToBytes("xy"));
  FileSource f;
  ASSERT_EQ(f.Open(Wide(path).c_str()), 0);
  EXPECT_EQ(f.Open(Wide(path + ".other").c_str()), kErrInvalidHandle);
  char buf[3] = {};
  EXPECT_EQ(f.ReadAt(0, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(f.Size(), 6u);
}

// Reads are whole or fail, at any position, with nothing of the file's
// bytes copied on failure; positions and lengths are chosen so that
// position + length wraps around in 32 bits.
TEST(DataSources, ReadsAreWholeOrRefused) {
  struct Row { uint64_t position; uint32_t length; int status; };
  const Row rows[] = {
      {0, 14, kOk},
      {10, 4, kOk},
      {14, 0, kOk},                  // nothing, at the end
      {10, 5, kErrHandleEof},        // one byte past the end
      {15, 0, kErrHandleEof},        // past the end
      {2, 0xFFFFFFFFu, kErrHandleEof},
      {0xFFFFFFF0u, 0x20, kErrHandleEof},
      {0x100000000ull, 1, kErrHandleEof},
  };
  const Bytes data = Sequence(14);
  std::string path = TestPath("fs-bounds.bin");
  WriteAll(path, data);
  FileSource disk;
  ASSERT_EQ(disk.Open(Wide(path).c_str()), 0);
  SpanSource memory(data.data(), uint32_t(data.size()));
  DataSource *sources[] = {&disk, &memory};
  for (DataSource *source : sources) {
    for (const Row &r : rows) {
      SCOPED_TRACE(testing::Message() << (source == &disk ? "disk" : "memory") << ", position " << r.position
                                      << " length " << r.length);
      // A refused read writes nothing, so the buffer need not hold the length asked for.
      Bytes buffer(16, 0xEE);
      EXPECT_EQ(source->ReadAt(r.position, buffer.data(), r.length), r.status);
      if (r.status == kOk)
        EXPECT_EQ(0, memcmp(buffer.data(), data.data() + r.position, r.length));
      else
        EXPECT_EQ(buffer, Bytes(16, 0xEE));
    }
  }
}

TEST(DataSources, ReadUpToStopsAtTheEnd) {
  const Bytes data = Sequence(14);
  SpanSource memory(data.data(), uint32_t(data.size()));
  struct Row { uint64_t position; uint32_t length; uint32_t got; };
  const Row rows[] = {{0, 10, 10}, {10, 10, 4}, {14, 3, 0}, {20, 3, 0}, {0xFFFFFFFFFull, 3, 0}};
  for (const Row &r : rows) {
    uint8_t buffer[10];
    uint32_t got = 99;
    EXPECT_EQ(ReadUpTo(memory, r.position, buffer, r.length, &got), 0) << r.position;
    EXPECT_EQ(got, r.got) << r.position;
    EXPECT_EQ(0, memcmp(buffer, data.data() + (r.got ? r.position : 0), got));
  }
}

TEST(FileSource, ClosedFileRefusesToRead) {
  FileSource f;
  uint8_t buf[4];
  EXPECT_EQ(f.ReadAt(0, buf, 4), kErrInvalidHandle);
  f.Close();
  f.Close();  // twice is harmless
  EXPECT_FALSE(f.IsOpen());
}

TEST(CreatedFile, CreateEmptiesAndWritesFrontToBack) {
  std::string path = TestPath("fs-create.bin");
  WriteAll(path, Sequence(500));
  Bytes data = Sequence(100);
  {
    CreatedFile out;
    ASSERT_EQ(out.Create(Wide(path).c_str()), 0);
    EXPECT_EQ(out.Create(Wide(path).c_str()), kErrInvalidHandle);
    ASSERT_EQ(out.Write(data.data(), 60), 0);
    ASSERT_EQ(out.Write(data.data() + 60, 40), 0);
  }
  EXPECT_EQ(ReadAll(path), data);
  CreatedFile closed;
  EXPECT_EQ(closed.Write(data.data(), 1), kErrInvalidHandle);
}

// One call moves more than the C runtime is asked for at a time.
TEST(FileSource, LargeTransfersMoveWhole) {
  const uint32_t kMiB = 1u << 20;
  std::string path = TestPath("fs-9mib.bin");
  Bytes data = Sequence(9 * kMiB);
  {
    CreatedFile out;
    ASSERT_EQ(out.Create(Wide(path).c_str()), 0);
    EXPECT_EQ(out.Write(data.data(), uint32_t(data.size())), 0);
  }
  FileSource in;
  ASSERT_EQ(in.Open(Wide(path).c_str()), 0);
  EXPECT_EQ(in.Size(), 9 * kMiB);
  Bytes back(data.size() - 3);
  EXPECT_EQ(in.ReadAt(3, back.data(), uint32_t(back.size())), 0);
  EXPECT_TRUE(Bytes(data.begin() + 3, data.end()) == back);
  in.Close();
  remove(path.c_str());
}

TEST(LittleEndian, ReadsLowByteFirst) {
  Bytes data = {0x01, 0x02, 0x03, 0x04, 0x4D, 0x5A};
  SpanSource m(data.data(), uint32_t(data.size()));
  uint32_t value = 0;
  EXPECT_TRUE(ReadU32LE(m, 0, &value));
  EXPECT_EQ(value, 0x04030201u);
  EXPECT_TRUE(ReadU32LE(m, 2, &value));
  EXPECT_EQ(value, 0x5A4D0403u);
  value = 7;
  EXPECT_FALSE(ReadU32LE(m, 3, &value));  // cut short: nothing is made up
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(LoadU16LE(&data[4]), 0x5A4Du);
}

TEST(ErrnoToWin32Error, Table) {
  struct Row { int err; int code; };
  const Row rows[] = {
      {ENOENT, 2}, {E2BIG, 10}, {ENOEXEC, 11}, {EBADF, 6}, {ECHILD, 128}, {EAGAIN, 89},
      {ENOMEM, 8}, {EACCES, 5}, {EEXIST, 183}, {EXDEV, 17}, {ENODEV, 15}, {ENOTDIR, 3},
      {EINVAL, 87}, {EMFILE, 4}, {ENOSPC, 112}, {EPIPE, 109}, {ENOTEMPTY, 145},
      {ERANGE, 120}, {0, 120}, {-1, 120},
  };
  for (const Row &r : rows) EXPECT_EQ(ErrnoToWin32Error(r.err), r.code) << "errno " << r.err;
}

// A program the stub starts must not inherit its handles: the installer
// could then not be renamed or deleted while the engine (or anything it
// starts) runs.
bool Inheritable(int fd) {
#ifdef _WIN32
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

TEST(FileSource, HandlesAreNotInherited) {
  std::string path = TestPath("fs-inherit.bin");
  CreatedFile created;
  ASSERT_EQ(created.Create(Wide(path).c_str()), 0);
  EXPECT_FALSE(Inheritable(created.descriptor()));
  created.Close();
  FileSource read;
  ASSERT_EQ(read.Open(Wide(path).c_str()), 0);
  EXPECT_FALSE(Inheritable(read.descriptor()));
}

}  // namespace
