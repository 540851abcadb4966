// The countersignature of whole installers, as the stub's check reads it
// from the same pass as the MD5: where the block lies, what it binds, and
// each way a block fails once the outer DSA signature holds.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/closings.h"
#include "archive/countersign.h"
#include "archive/sfxarchive.h"
#include "archive/filesource.h"
#include "archive/signature.h"
#include "tests/archive/testfiles.h"
#include "tests/layout/installers.h"
#include "writer/p256key.h"
#include "writer/trailerwriter.h"

namespace {

const P256Key &OtherCountersigner() {
  static P256Key key = [] {
    std::string privatePem, publicPem, error;
    P256Key k;
    EXPECT_EQ(GenerateP256KeyPem(&privatePem, &publicPem, &error), 0) << error;
    EXPECT_EQ(ParseP256Key(privatePem, nullptr, &k, &error), 0) << error;
    return k;
  }();
  return key;
}

// Where the block lies in a sound installer: before the self-extract trailer.
size_t BlockAt(const Bytes &installer) {
  return installer.size() - kBinaryTrailerSize - kSelfExtractTrailerSize - kCountersignBlockSize;
}

// The outer signature made again over the changed bytes with the trusted
// key, as a collision (or a vendor fooled into signing) would leave it.
Bytes Resigned(Bytes bytes) {
  bytes.resize(bytes.size() - kBinaryTrailerSize);
  EXPECT_EQ(AppendBinaryTrailer(bytes, 0, TrustedKey()), 0);
  return bytes;
}

struct Checked {
  uint32_t dsa;
  CountersignResult result;
  int slot;
};

Checked Check(const std::string &name, const Bytes &bytes) {
  FileSource file;
  EXPECT_TRUE(file.Open(WriteTestInstaller(name, bytes).c_str()) == 0);
  CountersignKey keys[2] = {};
  memcpy(keys[1], TrustedCountersigner().point, kCountersignKeySize);  // slot 0 unused
  CountersignRequest request = {keys, 2, kCountersignVerified, 7};
  int slot;
  Checked c;
  c.dsa = VerifySignedFile(kVerifySigned, file, TrustedKeyTable(), &slot, &request);
  c.result = request.result;
  c.slot = request.slot;
  return c;
}

TEST(Countersignature, InstallerRefusals) {
  const Bytes sound = Countersigned(SamplePlan());
  const size_t at = BlockAt(sound);
  ASSERT_EQ(memcmp(sound.data() + at + kCountersignMagicAt, kMagicCountersign, 8), 0);
  const Bytes byOther = Countersigned(SamplePlan(), OtherCountersigner());
  // The order n of P-256's group.
  const uint8_t order[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBC, 0xE6, 0xFA, 0xAD, 0xA7, 0x17,
                             0x9E, 0x84, 0xF3, 0xB9, 0xCA, 0xC2, 0xFC, 0x63, 0x25, 0x51};

  // The block moved in front of the directory: the self-extract trailer
  // still points at the directory, which now starts 108 bytes later.
  auto moved = [&]() {
    Bytes b = sound;
    uint32_t directory = uint32_t(b[b.size() - kBinaryTrailerSize - kSelfExtractTrailerSize]) |
                         uint32_t(b[b.size() - kBinaryTrailerSize - kSelfExtractTrailerSize + 1]) << 8 |
                         uint32_t(b[b.size() - kBinaryTrailerSize - kSelfExtractTrailerSize + 2]) << 16;
    Bytes block(b.begin() + at, b.begin() + at + kCountersignBlockSize);
    b.erase(b.begin() + at, b.begin() + at + kCountersignBlockSize);
    b.insert(b.begin() + directory, block.begin(), block.end());
    PutU32(b, b.size() - kBinaryTrailerSize - kSelfExtractTrailerSize, directory + kCountersignBlockSize);
    return Resigned(b);
  };
  auto changed = [&](std::function<void(Bytes &)> change) {
    Bytes b = sound;
    change(b);
    return Resigned(b);
  };
  struct Row { const char *what; Bytes bytes; CountersignResult expected; };
  const Row rows[] = {
      {"sound", sound, kCountersignVerified},
      {"no block", Written(SamplePlan()), kCountersignMissing},
      {"a block by an untrusted key", byOther, kCountersignUnknownKey},
      {"a bit of r", changed([&](Bytes &b) { b[at + kCountersignRAt + 5] ^= 0x08; }), kCountersignBadSignature},
      {"a bit of s", changed([&](Bytes &b) { b[at + kCountersignSAt + 31] ^= 0x01; }), kCountersignBadSignature},
      {"a bit of the fingerprint", changed([&](Bytes &b) { b[at + kCountersignFingerprintAt] ^= 0x40; }),
       kCountersignUnknownKey},
      {"a bit of the magic", changed([&](Bytes &b) { b[at + kCountersignMagicAt + 7] ^= 0x02; }),
       kCountersignMissing},
      {"r zero", changed([&](Bytes &b) { memset(&b[at + kCountersignRAt], 0, 32); }), kCountersignBadSignature},
      {"s zero", changed([&](Bytes &b) { memset(&b[at + kCountersignSAt], 0, 32); }), kCountersignBadSignature},
      {"r is n", changed([&](Bytes &b) { memcpy(&b[at + kCountersignRAt], order, 32); }),
       kCountersignBadSignature},
      {"s is n", changed([&](Bytes &b) { memcpy(&b[at + kCountersignSAt], order, 32); }),
       kCountersignBadSignature},
      {"a byte of an entry", changed([&](Bytes &b) { b[PeStub(0).size() + kBinaryTrailerSize + 100] ^= 1; }),
       kCountersignBadSignature},
      {"not where the self-extract trailer says", moved(), kCountersignMissing},
      {"the self-extract trailer pointing elsewhere", changed([&](Bytes &b) {
         b[b.size() - kBinaryTrailerSize - kSelfExtractTrailerSize] += kCountersignBlockSize;
       }),
       kCountersignMisplaced},
  };
  for (const Row &r : rows) {
    Checked c = Check("countersigned.exe", r.bytes);
    EXPECT_EQ(c.dsa, 0u) << r.what;  // every row keeps a sound outer signature
    EXPECT_EQ(c.result, r.expected) << r.what;
    EXPECT_EQ(c.slot, r.expected == kCountersignVerified ? 1 : -1) << r.what;
  }
}

// Two installers that differ in one byte of one entry. The first's bytes
// with the second's block, the outer signature made again (what an MD5
// collision gives for free), keep every DSA signature and fail the
// countersignature; each twin passes on its own.
TEST(Countersignature, CollisionTwin) {
  InstallerPlan plan = SamplePlan();
  const Bytes first = Countersigned(plan);
  plan.files[0].data[10] ^= 1;
  const Bytes second = Countersigned(plan);
  ASSERT_EQ(first.size(), second.size());
  Bytes twin = first;
  const size_t at = BlockAt(first);
  memcpy(&twin[at], &second[at], kCountersignBlockSize);
  twin = Resigned(twin);
  struct Row { const char *what; const Bytes &bytes; CountersignResult expected; };
  const Row rows[] = {{"first", first, kCountersignVerified},
                      {"second", second, kCountersignVerified},
                      {"first with the second's block", twin, kCountersignBadSignature}};
  for (const Row &r : rows) {
    Checked c = Check("twin.exe", r.bytes);
    EXPECT_EQ(c.dsa, 0u) << r.what;
    EXPECT_EQ(c.result, r.expected) << r.what;
  }
}

// A stub that requires the countersignature refuses the open at that check,
// and says what the check found.
TEST(Countersignature, TheOpenThatRequiresItNamesWhatItFound) {
  struct Row {
    const char *what;
    Bytes bytes;
    OpenStatus status;
    CountersignResult found;
    int slot;
  };
  const Row rows[] = {
      {"countersigned", Countersigned(SamplePlan()), kOpened, kCountersignVerified, 0},
      {"not countersigned", Written(SamplePlan()), kOpenBadCountersignature, kCountersignMissing, -1},
      {"by another key", Countersigned(SamplePlan(), OtherCountersigner()), kOpenBadCountersignature,
       kCountersignUnknownKey, -1},
  };
  CountersignKey keys[kCountersignKeySlots] = {};
  memcpy(keys[0], TrustedCountersigner().point, kCountersignKeySize);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    CSfxArchive archive;
    InitArchive(archive);
    EXPECT_EQ(OpenArchive(WriteTestInstaller("requires.exe", r.bytes).c_str(), archive, TrustedKeyTable(),
                          kReleaseClosings | kRequiresCountersignature, keys),
              r.status);
    EXPECT_EQ(archive.facts.countersign, r.found);
    EXPECT_EQ(archive.facts.countersignSlot, r.slot);
    EXPECT_EQ(archive.facts.keySlot, 0);
    DestroyArchive(archive);
  }
}

// A reader that knows nothing of the block takes the directory's package
// and passes over it.
TEST(Countersignature, ReadersWithoutTheCheckOpenACountersignedInstaller) {
  CSfxArchive archive;
  InitArchive(archive);
  ASSERT_EQ(OpenArchive(WriteTestInstaller("countersigned-open.exe", Countersigned(SamplePlan())).c_str(), archive,
                        TrustedKeyTable()),
            kOpened);
  EXPECT_EQ(archive.entries.size(), 4u);
  DestroyArchive(archive);
}

}  // namespace
