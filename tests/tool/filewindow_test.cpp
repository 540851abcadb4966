// A view of part of a file: the stub's checks see the part's bytes alone,
// never what lies beyond its end, and its reads are counted.
#include <gtest/gtest.h>
#include <stdio.h>

#include "archive/filesource.h"
#include "archive/format.h"
#include "archive/trailersearch.h"
#include "common/status.h"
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
  FileSource file;
  explicit Opened(const Bytes &bytes) {
    std::string path = Scratch() + "/file.bin";
    WriteBytes(path, bytes);
    EXPECT_EQ(file.Open(HostPathToWide(path.c_str()).c_str()), 0);
  }
};

// Each case reads into a fresh zeroed buffer, so a refused read leaves the buffer empty and
// compares equal to "".
TEST(FileWindow, ReadsOnlyItsOwnBytes) {
  Opened opened(Numbered(100));
  FileWindow window(opened.file, 20, 30);  // bytes 20..49
  struct Case {
    const char *what;
    uint64_t position;
    uint32_t count;
    int status;
    std::string bytes;
  };
  // Window position p is file byte 20+p, and file byte i holds '0'+i%10. So position 27 reads file
  // bytes 47..49, giving "789". At 28, five bytes would end at 33, past the window's 30, and the
  // read is refused whole rather than cut short. The position 0x100000014 has low 32 bits of 20,
  // which lies inside the window, so the refusal shows the position is not cut to 32 bits.
  const Case cases[] = {
      {"from the start", 0, 3, kOk, "012"},
      {"up to the end exactly", 27, 3, kOk, "789"},
      {"across the end: refused, not the file's next bytes", 28, 5, kErrHandleEof, ""},
      {"at the end", 30, 1, kErrHandleEof, ""},
      {"past the end", 40, 1, kErrHandleEof, ""},
      {"past 4 GiB", 0x100000014ull, 1, kErrHandleEof, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Eight zeroed bytes hold at most five read bytes plus a terminator, so std::string(buffer)
    // stops right after the read bytes.
    char buffer[8] = {};
    EXPECT_EQ(window.ReadAt(c.position, buffer, c.count), c.status);
    EXPECT_EQ(std::string(buffer), c.bytes);
  }
  EXPECT_EQ(window.Size(), 30u);
}

// The part is 100 numbered bytes, a 40-byte place for a signature and the magic, inserted at file
// offset 50 with 150 numbered bytes after it. Through the window the magic is the last thing, and
// dataEnd comes out as 100, the bytes before the signature. Through the whole file, the trailing
// numbered bytes hide the trailer and the search fails.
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
  window.ReadAt(0, buffer, 300);
  window.ReadAt(300, buffer, 400);  // only 200 are left: refused, nothing counted
  window.ReadAt(300, buffer, 200);
  window.ReadAt(0, buffer, 100);  // read again: counted again
  // Each call reports the running count and the window's size. The refused read still reports, but
  // adds nothing, so 300 repeats. Reading again adds again, so the count can pass the size, as 600
  // against 500 shows.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{300, 500}, {300, 500}, {500, 500}, {600, 500}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
