// The one reader of PE headers: which files it takes as a PE image ("MZ",
// or "ZM" for a signed file but no program), where the signing fields lie,
// and how an RVA maps to the file.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/pefields.h"
#include "tests/layout/installers.h"

namespace {

const uint32_t kPe = 0x80;

TEST(PeLayout, WhichHeadersItReads) {
  struct Row {
    const char *what;
    std::function<void(Bytes &)> change;
    bool layout, signingFields;
    bool program = true;
  };
  const Row rows[] = {
      {"as made", [](Bytes &) {}, true, true},
      {"\"ZM\" in place of \"MZ\" (read, but no program)", [](Bytes &b) { b[0] = 'Z', b[1] = 'M'; }, true, true, false},
      {"no \"PE\\0\\0\"", [](Bytes &b) { b[kPe + 3] = 1; }, false, false},
      {"the PE header past the end", [](Bytes &b) { PutU32(b, 60, 0x10000); }, false, false},
      {"an optional header below 96 bytes", [](Bytes &b) { b[kPe + 20] = 95; }, false, false},
      {"four data directories: no certificate entry", [](Bytes &b) { PutU32(b, kPe + 24 + 92, 4); }, true, false},
      {"the file cut before the certificate entry", [](Bytes &b) { b.resize(kPe + 24 + 96 + 8); }, true, false},
      {"the file cut inside the directory count", [](Bytes &b) { b.resize(kPe + 24 + 94); }, false, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Bytes image = PeStub(512, 0x1234);
    row.change(image);
    SpanSource file(image.data(), uint32_t(image.size()));
    PeLayout layout;
    EXPECT_EQ(ReadPeLayout(file, &layout), row.layout);
    if (row.layout) {
      EXPECT_EQ(layout.program, row.program);
    }
    PeSigningFields fields;
    EXPECT_EQ(ReadPeSigningFields(file, &fields), row.signingFields);
    if (row.signingFields) {
      EXPECT_EQ(fields.checksum, uint32_t(kPeStubChecksum));
      EXPECT_EQ(fields.certEntry, uint32_t(kPeStubCertificateEntry));
      EXPECT_EQ(fields.certTable, 512u);
      EXPECT_EQ(fields.certSize, 16u);
      EXPECT_TRUE(layout.pe32);
      EXPECT_EQ(layout.checksumAt, uint32_t(kPeStubChecksum));
    }
  }
}

// Bytes at an RVA lie in the file only when one section's raw data holds
// them all: never past its raw size, whatever its virtual size.
TEST(PeLayout, MapsAnRvaInsideOneSectionsRawData) {
  Bytes image = PeStubTrusting(TrustedKey());  // one section: RVA 0x1000, raw at 1024
  const uint32_t raw = kKeySectionSize;
  PutU32(image, kPe + 24 + 224 + 8, raw + 0x1000);  // a virtual size beyond the raw data
  SpanSource file(image.data(), uint32_t(image.size()));
  PeLayout layout;
  ASSERT_TRUE(ReadPeLayout(file, &layout));
  struct Row {
    uint32_t rva, length;
    bool mapped;
    uint32_t offset;
  } rows[] = {
      {0x1000, 16, true, 1024},
      {0x1000 + raw - 4, 4, true, 1024 + raw - 4},
      {0x1000 + raw - 4, 5, false, 0},  // runs past the raw data
      {0x1000 + raw, 1, false, 0},      // virtual only
      {0x0FFF, 1, false, 0},
      {0x1000, 0xFFFFFFFFu, false, 0},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.rva);
    uint32_t offset = 0;
    EXPECT_EQ(PeFileOffset(file, layout, row.rva, row.length, &offset), row.mapped);
    if (row.mapped) {
      EXPECT_EQ(offset, row.offset);
    }
  }
}

}  // namespace
