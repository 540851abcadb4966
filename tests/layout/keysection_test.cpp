// The key table is found the one way the stub's code checks it: at the
// address the headers record, whatever the sections are named, and refused
// when any other byte of the image could make a reader see another table.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/keysection.h"
#include "archive/sfxarchive.h"
#include "common/status.h"
#include "tests/layout/installers.h"

namespace {

// The fixture's layout (tests/layout/installers.cpp): one section header at
// kHeader, the table at kTable (RVA 0x1000), the record in directory 8.
const uint32_t kPe = 0x80, kHeader = kPe + 24 + 224, kTable = 1024, kRecord = kPe + 24 + 96 + 8 * kKeyTableDirectory;

void AddSection(Bytes &image, const char *name, uint32_t rva, uint32_t rawAt, uint32_t rawSize) {
  uint32_t header = kHeader + 40 * image[kPe + 6];
  memcpy(&image[header], name, 8);
  PutU32(image, header + 8, rawSize);
  PutU32(image, header + 12, rva);
  PutU32(image, header + 16, rawSize);
  PutU32(image, header + 20, rawAt);
  image[kPe + 6]++;
  if (image.size() < rawAt + rawSize) image.resize(rawAt + rawSize);
}

// A second section, named as the build names the table's, holding a copy.
void AppendDecoy(Bytes &image) {
  uint32_t at = uint32_t(image.size());
  Bytes table(image.begin() + kTable, image.begin() + kTable + kKeySectionSize);
  AddSection(image, kKeySectionName, 0x3000, at, kKeySectionSize);
  memcpy(&image[at], table.data(), table.size());
}

TEST(KeyTable, IsFoundWhereTheHeadersRecordItAndNowhereElse) {
  struct Row {
    const char *what;
    std::function<void(Bytes &)> change;
    int status;
  };
  const Row rows[] = {
      {"as built", [](Bytes &) {}, kKeySectionRead},
      {"its section renamed", [](Bytes &b) { b[kHeader + 7] = 'z'; }, kKeySectionRead},
      {"\"ZM\" in place of \"MZ\" (the loader takes \"MZ\" only)", [](Bytes &b) { b[0] = 'Z', b[1] = 'M'; },
       kNotPe32Program},
      {"the options bit set (information only)", [](Bytes &b) { b[kTable + kKeySectionOptionsAt] = 1; },
       kKeySectionRead},
      {"no record", [](Bytes &b) { PutU32(b, kRecord, 0); }, kNoKeyTableRecord},
      {"a record outside every section", [](Bytes &b) { PutU32(b, kRecord, 0x9000); }, kKeyTableUnmapped},
      {"a second section over the same address", [](Bytes &b) { AddSection(b, ".other\0\0", 0x1000, 4096, 4096); },
       kKeyTableClaimedTwice},
      {"no magic at the record", [](Bytes &b) { b[kTable] = 'k'; }, kKeyTableMalformed},
      {"a size below the four records", [](Bytes &b) { PutU32(b, kTable + kKeySectionSizeAt, 100); },
       kKeyTableMalformed},
      {"a size past its section", [](Bytes &b) { PutU32(b, kTable + kKeySectionSizeAt, kKeySectionSize + 1); },
       kKeyTableMalformed},
      {"a decoy section holding a copy", AppendDecoy, kKeyTableMagicElsewhere},
      {"the record moved to the decoy", [](Bytes &b) { AppendDecoy(b); PutU32(b, kRecord, 0x3000); },
       kKeyTableMagicElsewhere},
      {"the magic in the headers", [](Bytes &b) { memcpy(&b[0x40], kMagicKeySection, 8); }, kKeyTableMagicElsewhere},
      // The image is read in pieces of 4 KiB and 7 bytes, each overlapping the
      // last by 7: a copy across the end of the first is seen whole.
      {"the magic across a piece boundary",
       [](Bytes &b) {
         AddSection(b, ".pad\0\0\0\0", 0x5000, 4000, 200);
         memcpy(&b[4100], kMagicKeySection, 8);
       },
       kKeyTableMagicElsewhere},
  };
  const Bytes stub = PeStubTrusting(TrustedKey());
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = stub;
    row.change(image);
    SpanSource file(image.data(), uint32_t(image.size()));
    KeySection section;
    KeyTableLocation where = {};
    EXPECT_EQ(ReadKeySection(file, &section, &where), row.status);
    if (row.status == kKeySectionRead) {
      EXPECT_EQ(where.rva, 0x1000u);
      EXPECT_EQ(where.offset, kTable);
      EXPECT_EQ(section.options, uint32_t(image[kTable + kKeySectionOptionsAt]));
    }
  }
}

TEST(KeyTable, TheBuildRecordsTheOneCopyOfTheMagic) {
  Bytes image = PeStubTrusting(TrustedKey());
  PutU32(image, kRecord, 0);
  uint32_t recordAt = 0, rva = 0;
  SpanSource file(image.data(), uint32_t(image.size()));
  EXPECT_EQ(LocateKeyTableForRecord(file, &recordAt, &rva), kKeySectionRead);
  EXPECT_EQ(recordAt, kRecord);
  EXPECT_EQ(rva, 0x1000u);
  AppendDecoy(image);
  SpanSource decoyed(image.data(), uint32_t(image.size()));
  EXPECT_EQ(LocateKeyTableForRecord(decoyed, &recordAt, &rva), kKeyTableMagicElsewhere);
}

// The stub reads the keys it trusts from its own file by the same finder:
// an installer runs exactly when its table reads and trusts the signer.
TEST(KeyTable, TheStubsOwnOpenTrustsTheTableItsFileHolds) {
  struct Row {
    const char *what;
    Bytes stub;
    int status;
  };
  Bytes decoy = PeStubTrusting(TrustedKey());
  AppendDecoy(decoy);
  Bytes unrecorded = PeStubTrusting(TrustedKey());
  PutU32(unrecorded, kRecord, 0);
  const Row rows[] = {
      {"a table trusting the signer", PeStubTrusting(TrustedKey()), kOpened},
      {"a table trusting another key", PeStubTrusting(UntrustedKey()), kOpenBadSignature},
      {"no table", PeStub(0), kOpenKeyTableUnreadable},
      {"a table its headers do not record", unrecorded, kOpenKeyTableUnreadable},
      {"a decoy beside the table", decoy, kOpenKeyTableUnreadable},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    InstallerPlan plan = SamplePlan();
    plan.stub = row.stub;
    WString path = WriteTestInstaller("own" + std::to_string(n++) + ".exe", Written(plan));
    CSfxArchive archive;
    InitArchive(archive);
    EXPECT_EQ(OpenOwnArchive(path.c_str(), archive), row.status);
    DestroyArchive(archive);
  }
}

}  // namespace
