// The streaming writer against installers that the writer made when it held
// everything in memory: the same inputs must still give the same bytes,
// whatever the number of workers and however the inputs are read.
#include <gtest/gtest.h>
#include <stdint.h>

#include <algorithm>

#include "archive/md5.h"
#include "archive/unpack.h"
#include "common/status.h"
#include "tests/layout/installers.h"

namespace {

// A fixed key, so that the signatures (deterministic) are part of the bytes compared.
const char kFixedKeyPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBSwIBADCCASwGByqGSM44BAEwggEfAoGBANRoJvj/8bhWpnvH8H4RObZq2PBS\n"
    "sNtI6x/ZmOvc2jgZIjvTWBlq6WhjMUejlU8QDQNR1xfK0UGP8nhXTDsB9EJpaD7V\n"
    "q6Smh5CmXIs+yy77LswC6P0s92nI5nNJhbyurc0QHv75Ap5hcpjcrOVLpy+gZXau\n"
    "duDBJAMMn/26417PAhUAzeG6dmaMwE1F6BqCh3ku/jWfq+ECgYEAiLUPToKP8V0S\n"
    "dj4SG0frbnoJCswUYS7dB8EaUEJlEn77YpcZZsYDbkisnZR/OZh0VLtWFgsqqFk4\n"
    "v92ZfdfkqP3+8Ox9LvwdGKMKDzY/IUaJtP7Zz4D0bBiL5S/HlWf4TPdn/PMYDAEY\n"
    "7AMiPYkuwvukY7rYg6V7YFV4ayG3QzsEFgIUV7mjtvIy1vmBzuh1ar0EfUg/e3Y=\n"
    "-----END PRIVATE KEY-----\n";

const SigningKey &FixedKey() {
  static SigningKey key = [] {
    SigningKey parsed;
    std::string error;
    EXPECT_EQ(ParseKey(kFixedKeyPem, nullptr, &parsed, &error), 0) << error;
    return parsed;
  }();
  return key;
}

// Words with some noise, so that both packers find something to do; sizes
// above the writer's read piece, so that pieces meet inside the packers.
Bytes Mixed(size_t n, uint32_t seed) {
  static const char kWords[] = "the engine unpacks every cab it is given ";
  Bytes b(n);
  uint32_t shift = 0;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i % 64 == 0) shift = seed >> 27;
    b[i] = (i / 4096) % 8 == 0 ? uint8_t(seed >> 24) : uint8_t(kWords[(i + shift) % (sizeof kWords - 1)]);
  }
  return b;
}

InstallerPlan FixedPlan() {
  InstallerPlan plan;
  plan.stub = PeStub(0x300, 0x1234567);
  plan.sfxName = "fixed";
  plan.engine = {"engine.exe", Mixed(60000, 1), kPackerLzma, 1700000000};
  plan.files = {{"data1.cab", Mixed(1100000, 2), kPackerZlib, 1600000000},
                {"data2.cab", Mixed(1300000, 3), kPackerLzma, 1600000001},
                {"empty.bin", Bytes(), kPackerZlib, 0},
                {"empty.lz", Bytes(), kPackerLzma, 0},
                {"servers.def", Bytes{'s', '=', '1', '\r', '\n', 0xE9}, kStoreText, 0xFFFFFFFFu}};
  return plan;
}

std::string Md5Hex(const Bytes &bytes) {
  uint8_t digest[16];
  Md5Buffer(bytes.data(), uint32_t(bytes.size()), digest);
  std::string hex;
  for (uint8_t b : digest) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
  return hex;
}

// Hands out at most a few hundred bytes a read, so that the packers get
// their input in pieces that meet anywhere; fails after failAfter bytes.
class PieceSource : public ByteSource {
 public:
  PieceSource(const Bytes &data, size_t failAfter) : data_(data), failAfter_(failAfter) {}
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override {
    if (at_ >= failAfter_) {
      *error = "piece.bin: read failed";
      return false;
    }
    *got = std::min({size, size_t(331 + at_ % 500), data_.size() - at_});
    std::copy(data_.begin() + at_, data_.begin() + at_ + *got, dst);
    at_ += *got;
    return true;
  }

 private:
  const Bytes &data_;
  size_t failAfter_, at_ = 0;
};

void ReadInPieces(InstallerItem &item, size_t failAfter = SIZE_MAX) {
  const Bytes *data = &item.data;
  item.size = data->size();
  item.open = [data, failAfter](std::string *) { return std::unique_ptr<ByteSource>(new PieceSource(*data, failAfter)); };
}

TEST(StreamingWriter, GivesTheSameBytesWhateverTheWorkersAndPieces) {
  // What the writer made of FixedPlan with FixedKey when it held the whole
  // installer in memory and packed each entry in one call.
  const size_t kSize = 393781;
  const char kMd5[] = "6ef03627fa17b80dabf27385c17a7131";
  const struct {
    int workers;
    bool pieces;
  } rows[] = {{1, false}, {2, false}, {1, true}, {3, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(testing::Message() << row.workers << " workers, pieces " << row.pieces);
    InstallerPlan plan = FixedPlan();
    plan.workers = row.workers;
    if (row.pieces) {
      ReadInPieces(plan.engine);
      for (InstallerItem &item : plan.files) ReadInPieces(item);
    }
    Bytes out = Written(plan, FixedKey());
    EXPECT_EQ(out.size(), kSize);
    EXPECT_EQ(Md5Hex(out), kMd5);
  }
}

// A file that fails while a worker reads it stops the whole installer with
// that file's message, whichever worker meets it.
TEST(StreamingWriter, StopsAtAReadFailure) {
  for (int workers : {1, 3}) {
    InstallerPlan plan = FixedPlan();
    plan.workers = workers;
    ReadInPieces(plan.files[1], 5000);
    Bytes out;
    std::string error;
    EXPECT_NE(WriteInstaller(plan, FixedKey(), &out, &error), 0);
    EXPECT_EQ(error, "piece.bin: read failed");
  }
}

}  // namespace
