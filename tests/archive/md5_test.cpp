#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/filehash.h"
#include "archive/md5.h"
#include "archive/sha256.h"
#include "archive/filesource.h"
#include "archive/signature.h"
#include "archive/unpack.h"
#include "writer/packagewriter.h"
#include "tests/archive/testfiles.h"

namespace {

std::string Hex(const uint8_t digest[16]) {
  std::string s;
  char pair[3];
  for (int i = 0; i < 16; ++i) {
    snprintf(pair, sizeof pair, "%02x", digest[i]);
    s += pair;
  }
  return s;
}

std::string Md5Of(const Bytes &data) {
  uint8_t digest[16];
  Md5Buffer(data.data(), uint32_t(data.size()), digest);
  return Hex(digest);
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 31 + 7);
  return b;
}

TEST(Md5, Rfc1321Suite) {
  struct Row { const char *input; const char *digest; };
  const Row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Row &r : rows) EXPECT_EQ(Md5Of(ToBytes(r.input)), r.digest) << '"' << r.input << '"';
}

// Lengths around the padding boundaries; digests from Python's hashlib.
TEST(Md5, PaddingBoundaries) {
  struct Row { size_t length; const char *digest; };
  const Row rows[] = {
      {55, "c9e512626618c9980ef21a96597af94c"},  {56, "ecde7caa08e9f5657c863df107cac60a"},
      {57, "b17b1a018dd6a4d1edda8aca15f17846"},  {63, "2f0301069e1c40af7f6c8f843b1b13f2"},
      {64, "b6bf87c24b1bc334e2541387a92b981b"},  {65, "f168246f08b6134d66bd2a10343fa9f1"},
      {119, "d5dc3d8264de3aa24dee105910ee27fe"}, {120, "bcc139b3848923904860d1eefd6e5923"},
      {128, "3e85b70ffc8df5c735ecf2a8f14f1bee"},
  };
  for (const Row &r : rows) EXPECT_EQ(Md5Of(Pattern(r.length)), r.digest) << r.length;
}

// The same million bytes fed in pieces of awkward sizes give the one-pass digest.
TEST(Md5, IncrementalPiecesMatchOnePass) {
  Bytes million(1000000, 'a');
  EXPECT_EQ(Md5Of(million), "7707d6ae4e027c70eea2a935c2296f21");
  for (size_t piece : {1, 3, 55, 63, 64, 65, 1000, 4096 + 7}) {
    Md5Context ctx;
    Md5Init(&ctx);
    for (size_t at = 0; at < million.size(); at += piece) {
      Md5Update(&ctx, million.data() + at, std::min(piece, million.size() - at));
    }
    uint8_t digest[16];
    Md5Final(&ctx, digest);
    EXPECT_EQ(Hex(digest), "7707d6ae4e027c70eea2a935c2296f21") << piece;
  }
}

// Only 0x20 to 0x7F count, across more than one internal piece.
TEST(Md5, PrintableKeepsExactly0x20To0x7F) {
  Bytes all, kept;
  for (int round = 0; round < 20; ++round) {
    for (int b = 0; b < 256; ++b) {
      all.push_back(uint8_t(b));
      if (b >= 0x20 && b <= 0x7F) kept.push_back(uint8_t(b));
    }
  }
  uint8_t digest[16];
  Md5Printable(all.data(), uint32_t(all.size()), digest);
  EXPECT_EQ(Hex(digest), Md5Of(kept));
  Md5Printable(all.data(), 0x20, digest);  // nothing printable: the empty digest
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FilePrefixLengths) {
  std::string path = TestPath("md5-prefix.bin");
  Bytes data = Pattern(5000);
  WriteAll(path, data);
  auto prefix = [&](size_t n) { return Md5Of(Bytes(data.begin(), data.begin() + n)); };
  struct Row { int32_t length; uint32_t status; size_t hashed; };
  const Row rows[] = {
      {0, 0, 5000},      // the whole file
      {100, 0, 100},
      {2048, 0, 2048},
      {2049, 0, 2049},
      {5000, 0, 5000},
      {-10, 0, 4990},    // counts back from the end
      {-5000, 0, 0},
      {5001, 0x20000011u, 0},
      {-5001, 0x20000011u, 0},
  };
  for (const Row &r : rows) {
    uint8_t digest[16];
    EXPECT_EQ(Md5FilePrefix(Wide(path).c_str(), r.length, digest), r.status) << r.length;
    if (r.status == 0) {
      EXPECT_EQ(Hex(digest), prefix(r.hashed)) << r.length;
    } else {
      EXPECT_EQ(Hex(digest), std::string(32, '0')) << r.length;
    }
  }
  uint8_t digest[16];
  EXPECT_EQ(Md5FilePrefix(Wide(TestPath("missing.bin")).c_str(), 0, digest), 2u);
}

// Zeroed ranges give the digest of the file with those bytes zero, wherever
// the piece boundaries fall: inside a range, at its edges, or not at all. The
// SHA-256 taken from the same pieces covers its own, shorter prefix of the
// same zeroed bytes, on the second thread or on the calling one.
TEST(HashFilePrefix, ZeroedRangesAcrossPieceBoundaries) {
  std::string path = TestPath("md5-zeroed.bin");
  Bytes data = Pattern(70000);
  WriteAll(path, data);
  const ZeroRange zero[] = {{0, 1}, {2046, 4}, {65530, 12}, {69990, 100}};
  Bytes expected = data;
  for (const ZeroRange &z : zero)
    for (uint32_t i = z.offset; i < z.offset + z.length && i < expected.size(); ++i) expected[i] = 0;
  const int32_t lengths[] = {0, 69995, 2048};
  for (bool oneThread : {false, true}) {
  for (uint32_t pieceSize : {1u, 7u, 2048u, 65536u, 1u << 20}) {
    for (int32_t length : lengths) {
      FileSource file;
      ASSERT_TRUE(file.Open(Wide(path).c_str()) == 0);
      uint8_t digest[16], sha[kSha256Size], shaExpected[kSha256Size];
      size_t hashed = length == 0 ? expected.size() : size_t(length);
      Sha256Context ctx;
      Sha256Init(&ctx);
      const PassTaps taps = {&ctx, uint32_t(hashed - 5), nullptr, oneThread};
      ASSERT_EQ(HashFilePrefix(file, length, zero, 4, digest, pieceSize, &taps), 0u) << pieceSize;
      EXPECT_EQ(Hex(digest), Md5Of(Bytes(expected.begin(), expected.begin() + hashed))) << pieceSize << " " << length;
      Sha256Final(&ctx, sha);
      Sha256Buffer(expected.data(), taps.shaLength, shaExpected);
      EXPECT_EQ(memcmp(sha, shaExpected, sizeof sha), 0) << pieceSize << " " << length << " " << oneThread;
    }
  }
  }
}

// A source whose reads fail from a position on, as a disk error would.
class FailingSource : public DataSource {
 public:
  FailingSource(DataSource &inner, uint64_t failFrom) : inner_(inner), failFrom_(failFrom) {}
  int ReadAt(uint64_t position, void *buffer, uint32_t length) override {
    if (position + length > failFrom_) return 23;  // ERROR_CRC
    return inner_.ReadAt(position, buffer, length);
  }
  uint32_t Size() override { return inner_.Size(); }

 private:
  DataSource &inner_;
  uint64_t failFrom_;
};

void *NoMemory(size_t) { return nullptr; }

const int32_t kNever = INT32_MAX;

// The package decoded from the hashed pieces is what was hashed, or nothing:
// each row either yields the package's bytes or leaves bytes nullptr with
// the digests unchanged, so that the caller decodes from the file as before.
TEST(HashFilePrefix, PackageDecodedFromTheHashedPieces) {
  // Half noise, so that the package spans many pieces.
  Bytes image(150000);
  uint32_t noise = 1;
  for (size_t i = 0; i < image.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    image[i] = i < 75000 ? uint8_t(noise >> 24) : uint8_t((i * 7) ^ (i >> 9));
  }
  const uint32_t offset = 5000;
  struct Row {
    const char *what;
    int packer;
    uint32_t pieceSize;
    int32_t md5Cut;      // bytes of the package's end left out of the MD5's length (0: none)
    int32_t shaCut;      // the same for the SHA-256's part
    int32_t zeroAt;      // a zeroed range of 4 bytes this far into the package (-1: none)
    int32_t flipAt;      // a byte of the stored stream changed this far into the package (-1: none)
    int32_t largestCut;  // largest this far below the unpacked length
    bool noMemory, oneThread;
    int32_t failAt;      // reads fail from this far past the package's end (kNever: never)
    bool decoded;
  };
  const Row rows[] = {
      {"zlib, pieces of 7 bytes", kPackerZlib, 7, 0, 0, -1, -1, 0, false, false, kNever, true},
      {"lzma, pieces of 2048 bytes", kPackerLzma, 2048, 0, 0, -1, -1, 0, false, false, kNever, true},
      {"lzma, one piece holds it all", kPackerLzma, 1u << 20, 0, 0, -1, -1, 0, false, false, kNever, true},
      {"lzma, the pass's pieces", kPackerLzma, kPassPieceSize, 0, 0, -1, -1, 0, false, false, kNever, true},
      {"ends one byte past the MD5's length", kPackerZlib, 2048, 1, 1, -1, -1, 0, false, false, kNever, false},
      {"ends one byte past the SHA-256's part", kPackerLzma, 2048, 0, 1, -1, -1, 0, false, false, kNever, false},
      {"a zeroed range in its stream", kPackerZlib, 2048, 0, 0, 100, -1, 0, false, false, kNever, false},
      {"a zeroed range in its header", kPackerLzma, 2048, 0, 0, 16, -1, 0, false, false, kNever, false},
      {"a damaged stream", kPackerZlib, 2048, 0, 0, -1, 200, 0, false, false, kNever, false},
      {"unpacks to one byte more than largest", kPackerLzma, 2048, 0, 0, -1, -1, 1, false, false, kNever, false},
      {"no memory for its bytes", kPackerLzma, 2048, 0, 0, -1, -1, 0, true, false, kNever, false},
      {"one thread", kPackerLzma, 2048, 0, 0, -1, -1, 0, false, true, kNever, false},
      {"a read fails inside it", kPackerLzma, 2048, 0, 0, -1, -1, 0, false, false, -1000, false},
      {"a read fails after it", kPackerLzma, 2048, 0, 0, -1, -1, 0, false, false, 1000, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes package;
    ASSERT_EQ(AppendPackage(package, row.packer, image.data(), uint32_t(image.size())), 0);
    if (row.flipAt >= 0) package[size_t(row.flipAt)] ^= 0x40;
    Bytes data = Concat({Pattern(offset), package, Pattern(3000)});
    const uint32_t end = offset + uint32_t(package.size());
    ZeroRange zero = {row.zeroAt >= 0 ? offset + uint32_t(row.zeroAt) : 0, row.zeroAt >= 0 ? 4u : 0u};
    Bytes hashed = data;
    for (uint32_t i = zero.offset; i < zero.offset + zero.length; ++i) hashed[i] = 0;

    SpanSource span(data.data(), uint32_t(data.size()));
    FailingSource file(span, row.failAt == kNever ? UINT64_MAX : uint64_t(int64_t(end) + row.failAt));
    const int32_t length = row.md5Cut ? int32_t(end) - row.md5Cut : 0;
    Sha256Context sha;
    Sha256Init(&sha);
    PieceUnpack unpack = {offset, uint32_t(package.size()), uint32_t(image.size()) - uint32_t(row.largestCut),
                          row.noMemory ? NoMemory : malloc, nullptr, 0};
    const PassTaps taps = {&sha, end - uint32_t(row.shaCut), &unpack, row.oneThread};
    uint8_t digest[16];
    uint32_t status = HashFilePrefix(file, length, &zero, 1, digest, row.pieceSize, &taps);
    if (row.failAt != kNever) {
      EXPECT_EQ(status, 23u);
    } else {
      ASSERT_EQ(status, 0u);
      size_t md5Length = length ? size_t(length) : data.size();
      EXPECT_EQ(Hex(digest), Md5Of(Bytes(hashed.begin(), hashed.begin() + md5Length)));
      uint8_t got[kSha256Size], expected[kSha256Size];
      Sha256Final(&sha, got);
      Sha256Buffer(hashed.data(), taps.shaLength, expected);
      EXPECT_EQ(memcmp(got, expected, sizeof got), 0);
    }
    ASSERT_EQ(unpack.bytes != nullptr, row.decoded);
    if (unpack.bytes) {
      EXPECT_TRUE(Bytes(unpack.bytes, unpack.bytes + unpack.produced) == image);
      free(unpack.bytes);
    } else {
      EXPECT_EQ(unpack.produced, 0u);
    }
  }
}

}  // namespace
