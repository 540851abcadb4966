#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "archive/genfile.h"
#include "archive/packer.h"
#include "common/status.h"
#include "tests/archive/testfiles.h"

namespace {

// Text-like data that compresses, with a stretch of noise in it.
Bytes SampleData(size_t n) {
  Bytes b(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = (i / 4096) % 5 == 1 ? uint8_t(x >> 24) : uint8_t("setup files\n"[i % 12] + (i / 65536) % 3);
  }
  return b;
}

Bytes Packed(DataPacker &packer, const Bytes &data) {
  Bytes out(packer.PackBound(uint32_t(data.size())));
  uint32_t length = uint32_t(out.size());
  EXPECT_EQ(packer.Pack(data.data(), uint32_t(data.size()), out.data(), &length), 0);
  out.resize(length);
  return out;
}

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Package(const char *magic, uint32_t unpacked, uint32_t packedLength, const Bytes &stream) {
  return Concat({Bytes(magic, magic + 16), U32(unpacked), U32(packedLength), stream});
}

struct Unpacked {
  uint32_t status;
  Bytes data;
};

Unpacked Unpack(Bytes package) {
  CMFile file;
  EXPECT_TRUE(file.Attach(package.data(), uint32_t(package.size())));
  file.Seek(7, SEEK_SET);  // UnpackPackage starts from 0 wherever the file stands
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  uint32_t length = 0xDEAD;
  Unpacked r;
  r.status = UnpackPackage(file, &out, &length);
  if (r.status == 0) {
    r.data.assign(out, out + length);
    delete[] out;
  } else {
    EXPECT_EQ(out, nullptr);
  }
  return r;
}

TEST(Packers, RoundTripsOfSomeMegabytes) {
  Bytes data = SampleData(3 << 20);
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  struct Row { DataPacker *packer; const char *magic; Bytes head; };
  const Row rows[] = {
      {&zlib, kMagicZlibPackage, {0x78, 0xDA}},
      {&lzma, kMagicLzmaPackage, {0x5D, 0x00, 0x00, 0x00, 0x01}},
  };
  for (const Row &r : rows) {
    Bytes stream = Packed(*r.packer, data);
    ASSERT_GT(stream.size(), r.head.size());
    EXPECT_LT(stream.size(), data.size() / 2);
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + r.head.size()), r.head);
    Bytes trailer(48, 0xAB);  // packages are followed by their signature trailer
    Unpacked u = Unpack(Package(r.magic, uint32_t(data.size()), uint32_t(stream.size()),
                                Concat({stream, trailer})));
    EXPECT_EQ(u.status, 0u);
    EXPECT_TRUE(u.data == data);
  }
}

// Packages built around the real streams of a 10,000-byte sample, with the
// header's lengths and magic varied.
TEST(UnpackPackage, HeaderCases) {
  Bytes data = SampleData(10000);
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  Bytes z = Packed(zlib, data), l = Packed(lzma, data);
  Bytes emptyZ = Packed(zlib, {}), emptyL = Packed(lzma, {});
  uint32_t n = uint32_t(data.size());
  char otherMagic[16];
  memcpy(otherMagic, kMagicZlibPackage, 16);
  otherMagic[15] = 'X';
  struct Row {
    const char *what;
    Bytes package;
    uint32_t status;
    size_t length;
  };
  const Row rows[] = {
      {"zlib exact", Package(kMagicZlibPackage, n, uint32_t(z.size()), z), 0, n},
      {"zlib length larger", Package(kMagicZlibPackage, n + 500, uint32_t(z.size()), z), 0, n},
      {"zlib length smaller", Package(kMagicZlibPackage, n - 1, uint32_t(z.size()), z), kPackageFailed, 0},
      {"zlib bytes after the stream",
       Package(kMagicZlibPackage, n, uint32_t(z.size() + 3), Concat({z, {1, 2, 3}})), 0, n},
      {"zlib nothing", Package(kMagicZlibPackage, 0, uint32_t(emptyZ.size()), emptyZ), 0, 0},
      {"lzma exact", Package(kMagicLzmaPackage, n, uint32_t(l.size()), l), 0, n},
      {"lzma length larger", Package(kMagicLzmaPackage, n + 1, uint32_t(l.size()), l), kPackageFailed, 0},
      // Without an end marker the decoder may already have read the last
      // bytes a little before the end of the data, so the test cuts deeper.
      {"lzma length smaller", Package(kMagicLzmaPackage, n / 2, uint32_t(l.size()), l), kPackageFailed, 0},
      {"lzma nothing", Package(kMagicLzmaPackage, 0, uint32_t(emptyL.size()), emptyL), 0, 0},
      {"magic off in last byte", Package(otherMagic, n, uint32_t(z.size()), z), kPackageFailed, 0},
      {"packed length past the end", Package(kMagicZlibPackage, n, uint32_t(z.size() + 1), z), 8, 0},
      {"packed length wraps", Package(kMagicZlibPackage, n, 0xFFFFFFF0u, z), 8, 0},
      {"header cut short", Bytes(kMagicLzmaPackage, kMagicLzmaPackage + 16), kPackageFailed, 0},
      {"shorter than a magic", Bytes(kMagicZlibPackage, kMagicZlibPackage + 15), kPackageFailed, 0},
  };
  for (const Row &r : rows) {
    Unpacked u = Unpack(r.package);
    EXPECT_EQ(u.status, r.status) << r.what;
    EXPECT_EQ(u.data.size(), r.length) << r.what;
    if (r.status == 0) {
      EXPECT_TRUE(Bytes(data.begin(), data.begin() + r.length) == u.data) << r.what;
    }
  }
}

// The packers' own statuses, which UnpackPackage folds into one code.
TEST(Packers, UnpackStatuses) {
  // zlib versions differ on a stream cut short: -5 in old ones, -3 in current ones.
  const int kSomeFailure = 1 << 30;
  Bytes data = SampleData(10000);
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  Bytes z = Packed(zlib, data), l = Packed(lzma, data);
  Bytes zBad = z;
  zBad[z.size() - 1] ^= 0x55;  // the Adler-32
  Bytes lProps225 = l, lProps255 = l;
  lProps225[0] = 225;
  lProps255[0] = 255;
  Bytes lProps224 = l;
  lProps224[0] = 224;
  struct Row {
    const char *what;
    DataPacker *packer;
    Bytes src;
    uint32_t capacity;
    int status;
  };
  const Row rows[] = {
      {"zlib capacity short", &zlib, z, 9999, -5},
      {"zlib stream cut", &zlib, Bytes(z.begin(), z.end() - 10), 10000, kSomeFailure},
      {"zlib wrong check value", &zlib, zBad, 10000, -3},
      {"zlib bad header", &zlib, Concat({{0x78, 0x00}, z}), 10000, -3},
      {"lzma capacity short", &lzma, l, 5000, kErrUnusedInput},
      {"lzma stream cut", &lzma, Bytes(l.begin(), l.end() - 10), 10000, 6},
      {"lzma property byte 225", &lzma, lProps225, 10000, 4},
      {"lzma property byte 255", &lzma, lProps255, 10000, 4},
      {"lzma only properties", &lzma, Bytes(l.begin(), l.begin() + 5), 10000, 6},
      {"lzma 4 stream bytes", &lzma, Bytes(l.begin(), l.begin() + 9), 10000, 6},
  };
  for (const Row &r : rows) {
    Bytes out(r.capacity);
    uint32_t length = r.capacity;
    int status = r.packer->Unpack(r.src.data(), uint32_t(r.src.size()), out.data(), &length);
    if (r.status == kSomeFailure) {
      EXPECT_NE(status, 0) << r.what;
    } else {
      EXPECT_EQ(status, r.status) << r.what;
    }
    EXPECT_LE(length, r.capacity) << r.what;
  }
  // Property byte 224 is still a valid set (lc 8, lp 4, pb 4): not refused as unsupported.
  Bytes out(10000);
  uint32_t length = 10000;
  EXPECT_NE(lzma.Unpack(lProps224.data(), uint32_t(lProps224.size()), out.data(), &length), 4);
}

// Sources shorter than the 5 property bytes, each in a heap block of exactly
// its size so that a read past it shows under the address sanitizer.
TEST(Packers, LzmaSourceShorterThanItsProperties) {
  DataPackerLzma lzma;
  for (uint32_t n = 0; n < 5; ++n) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[n + 1]);
    memset(src.get(), 0x5D, n + 1);
    uint8_t out[16];
    uint32_t length = sizeof out;
    EXPECT_EQ(lzma.Unpack(src.get(), n, out, &length), 6) << n;
    EXPECT_EQ(length, 0u);
  }
}

TEST(Packers, PackFailsWhenTheDestinationIsSmall) {
  Bytes data = SampleData(10000);
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  struct Row { const char *what; DataPacker *packer; uint32_t capacity; int status; };
  const Row rows[] = {
      {"zlib", &zlib, 100, -5},
      {"lzma no room for the stream", &lzma, 5, 234},
      {"lzma no room at all", &lzma, 0, 234},
      {"lzma stream does not fit", &lzma, 100, 7},
  };
  for (const Row &r : rows) {
    Bytes out(r.capacity + 1, 0xEE);
    uint32_t length = r.capacity;
    EXPECT_EQ(r.packer->Pack(data.data(), uint32_t(data.size()), out.data(), &length), r.status) << r.what;
    EXPECT_EQ(out[r.capacity], 0xEE) << r.what;
    if (r.status == 234) {
      EXPECT_EQ(out[0], 0xEE) << r.what;
    }
  }
}

// A stream from another LZMA encoder (Python's), which ends in an end marker:
// read when the capacity leaves room for it, left over when it does not.
TEST(Packers, LzmaStreamWithEndMarker) {
  Bytes stream = ReadAll(TestPath("fixtures/endmark.lzma"));
  Bytes data = ReadAll(TestPath("fixtures/endmark.raw"));
  ASSERT_FALSE(stream.empty());
  ASSERT_FALSE(data.empty());
  DataPackerLzma lzma;
  struct Row { uint32_t capacity; int status; };
  const Row rows[] = {{uint32_t(data.size() + 1), 0}, {uint32_t(data.size()), kErrUnusedInput}};
  for (const Row &r : rows) {
    Bytes out(r.capacity);
    uint32_t length = r.capacity;
    EXPECT_EQ(lzma.Unpack(stream.data(), uint32_t(stream.size()), out.data(), &length), r.status) << r.capacity;
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(0, memcmp(out.data(), data.data(), data.size()));
  }
}

TEST(Packers, PackBound) {
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  struct Row { DataPacker *packer; uint32_t n; uint32_t bound; };
  const Row rows[] = {
      {&zlib, 0, 12},
      {&zlib, 1000, 1013},
      {&zlib, 0xFFFFFFFFu, 0xFFFFFFFFu},  // saturates instead of wrapping
      {&lzma, 0, 16384},
      {&lzma, 1000, 17484},
      {&lzma, 400000000u, 440016384u},  // n * 11 would wrap in 32 bits
      {&lzma, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Row &r : rows) EXPECT_EQ(r.packer->PackBound(r.n), r.bound) << r.n;
}

}  // namespace
