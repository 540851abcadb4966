/*
 * Tests the two file classes of archive/genfile.h on the host: CUFile over disk files through C
 * runtime descriptors, keeping failures as Win32 codes in m_lastError, and CMFile over a caller's
 * memory block. Tests check return values together with the public fields the classes expose.
 * Bounds rows pick positions and counts whose sum wraps in 32 bits. The slice test hooks
 * g_crtSliceObserver to record each C runtime transfer.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include "archive/genfile.h"
#include "tests/archive/testfiles.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

// Byte i is (i*7+1) modulo 256, giving 1, 8, 15, 22 and so on with no value repeated within 256
// bytes, so a read from a wrong offset shows as wrong bytes.
Bytes Sequence(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 1);
  return b;
}

// ---- disk files

TEST(CUFile, OpenFailuresReportWin32Codes) {
  struct Row { const char *path; int error; };
  const Row rows[] = {
      {"no-such-file.bin", 2},
      {"no-such-folder/file.bin", 2},  // the C runtime reports both as ENOENT
  };
  // Both paths fail with ENOENT, which maps to 2 (ERROR_FILE_NOT_FOUND); a failed open leaves
  // m_open false and m_fd at -1.
  for (const Row &r : rows) {
    CUFile f;
    EXPECT_FALSE(f.OpenRead(Wide(TestPath(r.path)).c_str())) << r.path;
    EXPECT_EQ(f.m_lastError, r.error) << r.path;
    EXPECT_FALSE(f.m_open);
    EXPECT_EQ(f.m_fd, -1);
  }
}

TEST(CUFile, SecondOpenFailsAndKeepsTheFirst) {
  std::string path = TestPath("gf-second-open.bin");
  WriteAll(path, ToBytes("abcdef"));
  CUFile f;
  ASSERT_TRUE(f.OpenRead(Wide(path).c_str()));
  // A second open of an open object fails with 6 (ERROR_INVALID_HANDLE), and Create fails too; the
  // first file stays open at offset 0, as the read of "abc" shows.
  EXPECT_FALSE(f.OpenRead(Wide(path).c_str()));
  EXPECT_EQ(f.m_lastError, 6);
  EXPECT_FALSE(f.Create(Wide(path).c_str()));
  char buf[3] = {};
  EXPECT_TRUE(f.Read(buf, 3));
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(f.m_position, 3u);
  EXPECT_EQ(f.GetSize(), 6u);
}

TEST(CUFile, ShortReadFailsAndKeepsThePosition) {
  std::string path = TestPath("gf-short.bin");
  WriteAll(path, Sequence(14));
  CUFile f;
  ASSERT_TRUE(f.OpenRead(Wide(path).c_str()));
  ASSERT_EQ(f.Seek(10, SEEK_SET), 10);
  f.m_lastError = 0;
  uint8_t buf[10];
  uint32_t got = 99;
  // Only 4 of the 10 bytes lie past position 10 of 14: Read reports got = 4 yet returns false,
  // sets m_lastError and leaves m_position at 10.
  EXPECT_FALSE(f.Read(buf, 10, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(f.m_position, 10u);
  EXPECT_NE(f.m_lastError, 0);

  ASSERT_EQ(f.Seek(10, SEEK_SET), 10);
  // ReadBlock at the same spot still hands out 10 bytes, the 4 file bytes followed by zeros,
  // without moving the position; the block goes back through ReleaseBlock.
  uint8_t *block = f.ReadBlock(10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(0, memcmp(block, Sequence(14).data() + 10, 4));
  for (int i = 4; i < 10; ++i) EXPECT_EQ(block[i], 0) << i;
  EXPECT_EQ(f.m_position, 10u);
  f.ReleaseBlock(block);
}

TEST(CUFile, SuccessLeavesTheLastErrorAlone) {
  std::string path = TestPath("gf-lasterror.bin");
  WriteAll(path, Sequence(8));
  CUFile f;
  EXPECT_FALSE(f.OpenRead(Wide(TestPath("missing.bin")).c_str()));
  ASSERT_TRUE(f.OpenRead(Wide(path).c_str()));
  uint8_t buf[8];
  EXPECT_TRUE(f.Read(buf, 8));
  // The 2 from the failed open of missing.bin survives the later open and read, because only
  // failures write m_lastError.
  EXPECT_EQ(f.m_lastError, 2);
}

TEST(CUFile, ClosedFileRefusesEveryOperation) {
  CUFile f;
  uint8_t buf[4];
  uint32_t n = 7;
  // On a never-opened object Read sets *got to 0 and m_lastError to 6, Write fails with 6, and
  // Seek returns -1.
  EXPECT_FALSE(f.Read(buf, 4, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(f.m_lastError, 6);
  f.m_lastError = 0;
  EXPECT_FALSE(f.Write(buf, 4));
  EXPECT_EQ(f.m_lastError, 6);
  EXPECT_EQ(f.Seek(0, SEEK_SET), -1);
  f.Close();
  f.Close();  // twice is harmless
  EXPECT_EQ(f.m_fd, -1);
}

TEST(CUFile, CreateEmptiesAndGetSizeFollowsWrites) {
  std::string path = TestPath("gf-create.bin");
  WriteAll(path, Sequence(500));
  CUFile f;
  ASSERT_TRUE(f.Create(Wide(path).c_str()));
  EXPECT_EQ(f.GetSize(), 0u);
  Bytes data = Sequence(100);
  uint32_t written = 0;
  ASSERT_TRUE(f.Write(data.data(), 100, &written));
  EXPECT_EQ(written, 100u);
  // m_written is true after a write and false again once Read runs.
  EXPECT_TRUE(f.m_written);
  EXPECT_EQ(f.m_position, 100u);
  EXPECT_EQ(f.GetSize(), 100u);
  // GetSize measured the file without moving: reading back starts from a seek.
  ASSERT_EQ(f.Seek(40, SEEK_SET), 40);
  uint8_t back[10];
  ASSERT_TRUE(f.Read(back, 10));
  EXPECT_FALSE(f.m_written);
  EXPECT_EQ(0, memcmp(back, data.data() + 40, 10));
  f.Close();
  EXPECT_FALSE(f.m_open);
  EXPECT_EQ(ReadAll(path), data);

  // Reopened after Close, the same object reads the file.
  ASSERT_TRUE(f.OpenRead(Wide(path).c_str()));
  EXPECT_EQ(f.GetSize(), 100u);
}

// Each C runtime transfer as (write, size) in call order, filled by RecordSlice through
// g_crtSliceObserver.
std::vector<std::pair<bool, uint32_t>> g_slices;
void RecordSlice(bool write, uint32_t size) { g_slices.emplace_back(write, size); }

TEST(CUFile, LargeTransfersGoInSlicesOf4MiB) {
  const uint32_t kMiB = 1u << 20;
  std::string path = TestPath("gf-9mib.bin");
  Bytes data = Sequence(9 * kMiB);
  g_slices.clear();
  g_crtSliceObserver = RecordSlice;
  {
    CUFile out;
    ASSERT_TRUE(out.Create(Wide(path).c_str()));
    EXPECT_TRUE(out.Write(data.data(), uint32_t(data.size())));
  }
  Bytes back(data.size());
  CUFile in;
  ASSERT_TRUE(in.OpenRead(Wide(path).c_str()));
  uint32_t got = 0;
  EXPECT_TRUE(in.Read(back.data(), uint32_t(back.size()), &got));
  g_crtSliceObserver = nullptr;
  EXPECT_EQ(got, 9 * kMiB);
  EXPECT_EQ(in.m_position, 9 * kMiB);
  EXPECT_TRUE(back == data);
  // 9 MiB goes as 4 + 4 + 1 MiB each way; all writes come first because out closes at the end of
  // its block, before in opens.
  std::vector<std::pair<bool, uint32_t>> expected = {
      {true, 4 * kMiB}, {true, 4 * kMiB}, {true, kMiB},
      {false, 4 * kMiB}, {false, 4 * kMiB}, {false, kMiB}};
  EXPECT_EQ(g_slices, expected);
  in.Close();
  remove(path.c_str());
}

TEST(ErrnoToWin32Error, Table) {
  struct Row { int err; int code; };
  const Row rows[] = {
      {ENOENT, 2}, {E2BIG, 10}, {ENOEXEC, 11}, {EBADF, 6}, {ECHILD, 128}, {EAGAIN, 89},
      {ENOMEM, 8}, {EACCES, 5}, {EEXIST, 183}, {EXDEV, 17}, {ENODEV, 15}, {ENOTDIR, 3},
      {EINVAL, 87}, {EMFILE, 4}, {ENOSPC, 112}, {EPIPE, 109}, {ENOTEMPTY, 145},
      {ERANGE, 120}, {0, 120}, {-1, 120},
  };
  // ERANGE, 0 and -1 all give 120 (ERROR_CALL_NOT_IMPLEMENTED).
  for (const Row &r : rows) EXPECT_EQ(ErrnoToWin32Error(r.err), r.code) << "errno " << r.err;
}

// ---- memory files

TEST(CMFile, AttachRules) {
  uint8_t block[4] = {};
  CMFile m;
  // Attach refuses a null block and a second block while one is attached; Close clears m_buffer,
  // after which a new block is taken at position 0.
  EXPECT_FALSE(m.Attach(nullptr, 4));
  ASSERT_TRUE(m.Attach(block, 4));
  EXPECT_FALSE(m.Attach(block, 4));
  EXPECT_EQ(m.GetSize(), 4u);
  m.Close();
  EXPECT_EQ(m.m_buffer, nullptr);
  EXPECT_TRUE(m.Attach(block + 1, 3));
  EXPECT_EQ(m.m_position, 0u);
}

TEST(CMFile, ReadCutsAtTheEndThenFails) {
  Bytes data = Sequence(14);
  CMFile m;
  ASSERT_TRUE(m.Attach(data.data(), 14));
  m.Seek(10, SEEK_SET);
  uint8_t buf[10];
  uint32_t got = 0;
  // Unlike CUFile, a short read succeeds: 4 of 10 bytes from position 10 of 14, which moves to the
  // end, so only the next read fails, with got = 0.
  EXPECT_TRUE(m.Read(buf, 10, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(0, memcmp(buf, data.data() + 10, 4));
  EXPECT_FALSE(m.Read(buf, 10, &got));
  EXPECT_EQ(got, 0u);
}

// Reads and blocks at positions and counts chosen so that position + count
// wraps around in 32 bits.
TEST(CMFile, BoundsHoldForEveryPositionAndCount) {
  struct Row { uint32_t position; uint32_t count; bool blockGiven; bool readOk; uint32_t readCount; };
  // From position 2 a count of 0xFFFFFFFF would wrap to 1 if added; ReadBlock refuses it, while
  // Read gives the 14 bytes left. At 16 a block of 0 is given, but a read of 0 fails.
  const Row rows[] = {
      {0, 16, true, true, 16},
      {0, 17, false, true, 16},
      {10, 6, true, true, 6},
      {10, 7, false, true, 6},
      {16, 0, true, false, 0},         // a block of 0 at the end: the end, no move
      {17, 0, false, false, 0},        // past the end
      {2, 0xFFFFFFFFu, false, true, 14},
      {2, 0xFFFFFFF0u, false, true, 14},
      {0xFFFFFFF0u, 0x20, false, false, 0},
      {0xFFFFFFFFu, 1, false, false, 0},
      {0x80000000u, 0x80000010u, false, false, 0},
  };
  Bytes data = Sequence(16);
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::Message() << "position " << r.position << " count " << r.count);
    CMFile m;
    ASSERT_TRUE(m.Attach(data.data(), 16));
    // Seek takes int32_t, so 0xFFFFFFF0 goes in as negative; m_position still comes out as the
    // row's unsigned value, as the refused-block check shows.
    m.Seek(int32_t(r.position), SEEK_SET);
    uint8_t *block = m.ReadBlock(r.count);
    EXPECT_EQ(block != nullptr, r.blockGiven);
    if (block) {
      EXPECT_EQ(block, data.data() + r.position);
      EXPECT_EQ(m.m_position, r.position + r.count);
    } else {
      EXPECT_EQ(m.m_position, r.position);
    }
    m.ReleaseBlock(block);

    m.Seek(int32_t(r.position), SEEK_SET);
    Bytes buf(16, 0xEE);
    uint32_t got = 99;
    EXPECT_EQ(m.Read(buf.data(), r.count, &got), r.readOk);
    EXPECT_EQ(got, r.readCount);
    if (r.readOk) {
      EXPECT_EQ(0, memcmp(buf.data(), data.data() + r.position, got));
    }
  }
}

TEST(CMFile, SeekOrigins) {
  Bytes data = Sequence(16);
  CMFile m;
  ASSERT_TRUE(m.Attach(data.data(), 16));
  EXPECT_EQ(m.Seek(5, SEEK_SET), 5);
  EXPECT_EQ(m.Seek(3, SEEK_CUR), 8);
  EXPECT_EQ(m.Seek(-2, SEEK_CUR), 6);
  EXPECT_EQ(m.Seek(-4, SEEK_END), 12);
  EXPECT_EQ(m.Seek(100, SEEK_SET), 100);  // accepted; reads then fail
  uint8_t b;
  EXPECT_FALSE(m.Read(&b, 1));
  EXPECT_EQ(m.ReadBlock(1), nullptr);
  // An unknown origin returns -1 and leaves the position at 100.
  EXPECT_EQ(m.Seek(0, 7), -1);
  EXPECT_EQ(m.m_position, 100u);
}

TEST(CMFile, WriteStaysInsideTheBlock) {
  Bytes data(8, 0);
  CMFile m;
  ASSERT_TRUE(m.Attach(data.data(), 8));
  m.Seek(5, SEEK_SET);
  uint32_t n = 0;
  // From position 5 of 8 only 3 of 6 bytes fit: Write succeeds with n = 3, and the next write, at
  // the end, fails.
  EXPECT_TRUE(m.Write("abcdef", 6, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(data, Bytes({0, 0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_FALSE(m.Write("x", 1, &n));
  // 0xFFFFFFF0 plus 0x20 wraps in 32 bits, and the write is still refused.
  m.Seek(0xFFFFFFF0u, SEEK_SET);
  EXPECT_FALSE(m.Write("x", 0x20, &n));
  m.Close();
  EXPECT_FALSE(m.Write("x", 1));
}

TEST(LittleEndian, ReadsLowByteFirst) {
  Bytes data = {0x01, 0x02, 0x03, 0x04, 0x4D, 0x5A};
  CMFile m;
  ASSERT_TRUE(m.Attach(data.data(), uint32_t(data.size())));
  EXPECT_EQ(ReadU32LE(m), 0x04030201u);
  EXPECT_EQ(ReadU16LE(m), 0x5A4Du);
  // At position 4 only 2 of the 4 bytes remain, so ReadU32LE gives 0x00005A4D.
  m.Seek(4, SEEK_SET);
  EXPECT_EQ(ReadU32LE(m), 0x5A4Du);  // missing bytes count as zero
}

// A program the stub starts must not inherit its handles: the installer
// could then not be renamed or deleted while the engine (or anything it
// starts) runs.
bool Inheritable(int fd) {
#ifdef _WIN32
  // On Windows the flag sits on the OS handle behind the C runtime descriptor; elsewhere a
  // descriptor without FD_CLOEXEC is inherited across exec.
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &flags));
  return (flags & HANDLE_FLAG_INHERIT) != 0;
#else
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0;
#endif
}

TEST(CUFile, HandlesAreNotInherited) {
  std::string path = TestPath("gf-inherit.bin");
  CUFile created;
  ASSERT_TRUE(created.Create(Wide(path).c_str()));
  EXPECT_FALSE(Inheritable(created.m_fd));
  created.Close();
  CUFile read;
  ASSERT_TRUE(read.OpenRead(Wide(path).c_str()));
  EXPECT_FALSE(Inheritable(read.m_fd));
}

}  // namespace
