// A view of part of a file: the stub's checks see the part's bytes alone,
// never what lies beyond its end, and its reads are counted.
#include <gtest/gtest.h>
#include <stdio.h>

#include "archive/format.h"
#include "archive/trailersearch.h"
#include "common/utf8.h"
#include "tests/tool/toolrun.h"
#include "tools/filewindow.h"

namespace {

// "0123456789" and so on: every byte says where it lies.
Bytes Numbered(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t('0' + i % 10);
  return bytes;
}

struct Opened {
  CUFile file;
  explicit Opened(const Bytes &bytes) {
    std::string path = Scratch() + "/file.bin";
    WriteBytes(path, bytes);
    EXPECT_TRUE(file.OpenRead(HostPathToWide(path.c_str()).c_str()));
  }
};

TEST(FileWindow, ReadsOnlyItsOwnBytes) {
  Opened opened(Numbered(100));
  FileWindow window(opened.file, 20, 30);  // bytes 20..49
  struct Case {
    const char *what;
    int32_t seek;
    int origin;
    uint32_t count;
    bool ok;
    uint32_t got;
    std::string bytes;
  };
  const Case cases[] = {
      {"from the start", 0, SEEK_SET, 3, true, 3, "012"},
      {"up to the end exactly", 27, SEEK_SET, 3, true, 3, "789"},
      {"across the end: short, not the file's next bytes", 28, SEEK_SET, 5, false, 2, "89"},
      {"at the end", 30, SEEK_SET, 1, false, 0, ""},
      {"from the end", -4, SEEK_END, 4, true, 4, "6789"},
      {"past the end", 40, SEEK_SET, 1, false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(window.Seek(c.seek, c.origin), c.origin == SEEK_END ? int32_t(30 + c.seek) : c.seek);
    char buffer[8] = {};
    uint32_t got = 99;
    EXPECT_EQ(window.Read(buffer, c.count, &got), c.ok);
    EXPECT_EQ(got, c.got);
    EXPECT_EQ(std::string(buffer, got), c.bytes);
  }
  EXPECT_EQ(window.GetSize(), 30u);
  EXPECT_EQ(window.Seek(-31, SEEK_END), -1);
  EXPECT_FALSE(window.Write("x", 1));
}

TEST(FileWindow, ATrailerIsFoundAtTheWindowsEndNotTheFiles) {
  Bytes bytes = Numbered(200);
  Bytes part(bytes.begin(), bytes.begin() + 100);
  part.insert(part.end(), 40, 0x11);  // a signature's place
  part.insert(part.end(), kMagicBinary, kMagicBinary + sizeof kMagicBinary);
  bytes.insert(bytes.begin() + 50, part.begin(), part.end());
  Opened opened(bytes);
  FileWindow window(opened.file, 50, uint32_t(part.size()));
  uint32_t dataEnd = 0;
  uint8_t signature[40];
  EXPECT_EQ(FindBinaryTrailer(window, &dataEnd, signature), 0u);
  EXPECT_EQ(dataEnd, 100u);
  EXPECT_NE(FindBinaryTrailer(opened.file, &dataEnd, signature), 0u);
}

TEST(FileWindow, CountsWhatIsReadThroughIt) {
  Opened opened(Numbered(1000));
  FileWindow window(opened.file, 100, 500);
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  window.OnRead([](void *context, uint64_t done, uint64_t total) {
    static_cast<std::vector<std::pair<uint64_t, uint64_t>> *>(context)->emplace_back(done, total);
  }, &seen);
  char buffer[400];
  window.Read(buffer, 300);
  window.Read(buffer, 400);  // only 200 are left
  window.Seek(0, SEEK_SET);
  window.Read(buffer, 100);  // read again: counted again
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{300, 500}, {500, 500}, {600, 500}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
