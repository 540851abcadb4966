#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "archive/checkstatus.h"
#include "LzmaEnc.h"

#include "archive/filesource.h"
#include "archive/unpack.h"
#include "common/status.h"
#include "tests/archive/testfiles.h"
#include "writer/packer.h"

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
  uint8_t *out = reinterpret_cast<uint8_t *>(1);
  uint32_t length = 0xDEAD;
  Unpacked r;
  r.status = UnpackPackage(package.data(), uint32_t(package.size()), &out, &length);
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
    int packer;
    Bytes src;
    uint32_t capacity;
    int status;
  };
  const Row rows[] = {
      {"zlib capacity short", kPackerZlib, z, 9999, -5},
      {"zlib stream cut", kPackerZlib, Bytes(z.begin(), z.end() - 10), 10000, kSomeFailure},
      {"zlib wrong check value", kPackerZlib, zBad, 10000, -3},
      {"zlib bad header", kPackerZlib, Concat({{0x78, 0x00}, z}), 10000, -3},
      {"lzma capacity short", kPackerLzma, l, 5000, kErrUnusedInput},
      {"lzma stream cut", kPackerLzma, Bytes(l.begin(), l.end() - 10), 10000, 6},
      {"lzma property byte 225", kPackerLzma, lProps225, 10000, 4},
      {"lzma property byte 255", kPackerLzma, lProps255, 10000, 4},
      {"lzma only properties", kPackerLzma, Bytes(l.begin(), l.begin() + 5), 10000, 6},
      {"lzma 4 stream bytes", kPackerLzma, Bytes(l.begin(), l.begin() + 9), 10000, 6},
  };
  for (const Row &r : rows) {
    Bytes out(r.capacity);
    uint32_t length = r.capacity;
    int status = UnpackBuffer(r.packer, r.src.data(), uint32_t(r.src.size()), out.data(), &length);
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
  EXPECT_NE(UnpackBuffer(kPackerLzma, lProps224.data(), uint32_t(lProps224.size()), out.data(), &length), 4);
}

// Sources shorter than the 5 property bytes, each in a heap block of exactly
// its size so that a read past it shows under the address sanitizer.
TEST(Packers, LzmaSourceShorterThanItsProperties) {
  for (uint32_t n = 0; n < 5; ++n) {
    std::unique_ptr<uint8_t[]> src(new uint8_t[n + 1]);
    memset(src.get(), 0x5D, n + 1);
    uint8_t out[16];
    uint32_t length = sizeof out;
    EXPECT_EQ(UnpackBuffer(kPackerLzma, src.get(), n, out, &length), 6) << n;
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
  struct Row { uint32_t capacity; int status; };
  const Row rows[] = {{uint32_t(data.size() + 1), 0}, {uint32_t(data.size()), kErrUnusedInput}};
  for (const Row &r : rows) {
    Bytes out(r.capacity);
    uint32_t length = r.capacity;
    EXPECT_EQ(UnpackBuffer(kPackerLzma, stream.data(), uint32_t(stream.size()), out.data(), &length), r.status)
        << r.capacity;
    EXPECT_EQ(length, data.size());
    EXPECT_EQ(0, memcmp(out.data(), data.data(), data.size()));
  }
}

// Hands out the packed bytes in pieces of a fixed size.
class PiecewiseSource : public PackedSource {
 public:
  PiecewiseSource(const Bytes &data, uint32_t piece) : data_(data), piece_(piece), at_(0) {}
  uint32_t Next(const uint8_t **data) override {
    uint32_t n = uint32_t(data_.size()) - at_ < piece_ ? uint32_t(data_.size()) - at_ : piece_;
    *data = data_.data() + at_;
    at_ += n;
    return n;
  }

 private:
  const Bytes &data_;
  uint32_t piece_;
  uint32_t at_;
};

// Offers a small room each time and keeps what was written; can refuse a
// piece with a status once `failAfter` bytes were taken.
class PiecewiseSink : public UnpackSink {
 public:
  explicit PiecewiseSink(uint32_t room, uint32_t failAfter = 0xFFFFFFFFu) : room_(room), failAfter_(failAfter), buffer_(room) {}
  uint8_t *Room(uint32_t *size) override {
    *size = room_;
    return buffer_.data();
  }
  int Filled(uint32_t count) override {
    EXPECT_LE(count, room_);
    data.insert(data.end(), buffer_.begin(), buffer_.begin() + count);
    return data.size() > failAfter_ ? kErrCannotMake : 0;
  }
  Bytes data;

 private:
  uint32_t room_;
  uint32_t failAfter_;
  Bytes buffer_;
};

// An LZMA stream with a small dictionary, so that the decoder's window
// wraps many times over the output.
Bytes LzmaWithDictionary(const Bytes &data, uint32_t dictionary) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.dictSize = dictionary;
  props.writeEndMark = 0;
  ISzAlloc heap = {[](ISzAllocPtr, size_t n) { return n ? malloc(n) : nullptr; }, [](ISzAllocPtr, void *p) { free(p); }};
  Bytes out(data.size() * 2 + 1024);
  SizeT length = out.size() - LZMA_PROPS_SIZE, propsSize = LZMA_PROPS_SIZE;
  EXPECT_EQ(LzmaEncode(out.data() + LZMA_PROPS_SIZE, &length, data.data(), data.size(), &props, out.data(), &propsSize,
                       0, nullptr, &heap, &heap), SZ_OK);
  out.resize(LZMA_PROPS_SIZE + length);
  return out;
}

// Decoding piece by piece, with pieces of input and rooms of output down to
// one byte, gives the output and the status of decoding the whole buffer.
TEST(UnpackStream, PiecesGiveWhatTheWholeBufferGives) {
  Bytes data = SampleData(60000);
  Bytes repeats = SampleData(100000);
  for (size_t i = 20000; i < repeats.size(); ++i) repeats[i] = repeats[i - 7000 - (i % 3)];
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  Bytes z = Packed(zlib, data), l = Packed(lzma, data), small = LzmaWithDictionary(repeats, 1u << 12);
  Bytes zTrailing = Concat({z, Bytes(40, 0x77)}), lCut(l.begin(), l.end() - 3), zBad = z;
  zBad[z.size() / 2] ^= 0x10;
  Bytes endMark = ReadAll(TestPath("fixtures/endmark.lzma"));
  uint32_t endMarkLength = uint32_t(ReadAll(TestPath("fixtures/endmark.raw")).size());
  uint32_t n = uint32_t(data.size());
  struct Row { const char *what; int packer; const Bytes *src; uint32_t limit; };
  const Row rows[] = {
      {"zlib", kPackerZlib, &z, n},
      {"zlib limit larger", kPackerZlib, &z, n + 9},
      {"zlib limit short", kPackerZlib, &z, n - 1},
      {"zlib limit 0", kPackerZlib, &z, 0},
      {"zlib bytes after the stream", kPackerZlib, &zTrailing, n},
      {"zlib damaged", kPackerZlib, &zBad, n},
      {"lzma", kPackerLzma, &l, n},
      {"lzma limit larger", kPackerLzma, &l, n + 1},
      {"lzma limit short", kPackerLzma, &l, n / 2},
      {"lzma cut", kPackerLzma, &lCut, n},
      {"lzma 4 KiB dictionary", kPackerLzma, &small, uint32_t(repeats.size())},
      {"lzma end marker", kPackerLzma, &endMark, endMarkLength + 1},
      {"lzma end marker not reached", kPackerLzma, &endMark, endMarkLength},
  };
  for (const Row &r : rows) {
    Bytes whole(r.limit);
    uint32_t wholeLength = r.limit;
    int wholeStatus = UnpackBuffer(r.packer, r.src->data(), uint32_t(r.src->size()), whole.data(), &wholeLength);
    whole.resize(wholeLength);
    for (uint32_t piece : {1u, 7u, 4096u}) {
      for (uint32_t room : {1u, 1000u, 65536u}) {
        PiecewiseSource in(*r.src, piece);
        PiecewiseSink out(room);
        uint32_t produced = 0;
        int status = UnpackStream(r.packer, in, r.limit, out, &produced);
        EXPECT_EQ(status, wholeStatus) << r.what << " piece " << piece << " room " << room;
        if (wholeStatus == 0) {
          EXPECT_EQ(produced, wholeLength) << r.what;
          EXPECT_TRUE(out.data == whole) << r.what << " piece " << piece << " room " << room;
        }
      }
    }
  }
  // The whole-buffer results themselves, so that both forms cannot be wrong alike.
  Bytes back(repeats.size());
  uint32_t length = uint32_t(back.size());
  EXPECT_EQ(UnpackBuffer(kPackerLzma, small.data(), uint32_t(small.size()), back.data(), &length), 0);
  EXPECT_TRUE(back == repeats);
}

// A sink that refuses a piece stops the decoder with its status.
TEST(UnpackStream, SinkStatusStopsTheDecoder) {
  Bytes data = SampleData(100000);
  DataPackerZlib zlib;
  DataPackerLzma lzma;
  Bytes z = Packed(zlib, data), l = Packed(lzma, data);
  struct Row { int packer; const Bytes *src; };
  for (const Row &r : {Row{kPackerZlib, &z}, Row{kPackerLzma, &l}}) {
    PiecewiseSource in(*r.src, 512);
    PiecewiseSink out(1000, 3000);
    uint32_t produced = 0;
    EXPECT_EQ(UnpackStream(r.packer, in, uint32_t(data.size()), out, &produced), kErrCannotMake) << r.packer;
    EXPECT_EQ(out.data.size(), 4000u) << r.packer;
  }
  PiecewiseSource in(z, 512);
  PiecewiseSink out(1000);
  uint32_t produced = 0;
  EXPECT_EQ(UnpackStream(3, in, 10, out, &produced), int(kPackageFailed));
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
