/*
 * Builds the installers, keys and key tables that the layout tests open. Keys are generated once
 * per process and cached in function statics. PE stubs are assembled byte by byte, and
 * WriteInstaller lays a plan out behind a stub and signs it. TrustedKeyTable, KeysOf and
 * PeStubTrusting each place a key's record with MakeKeyRecord, so a table trusts the very key the
 * tests sign with. SignedRegions reopens a finished installer through OpenArchive to find each
 * entry, then reads every digest and signature back out of the bytes.
 */
#include "tests/layout/installers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "archive/keytable.h"
#include "archive/md5.h"
#include "archive/unpack.h"
#include "archive/sfxarchive.h"
#include "archive/signature.h"
#include "tests/archive/testfiles.h"

namespace {

// Generates a key pair as PEM text and parses the private PEM back into a SigningKey. A failure is
// reported through EXPECT with the tool's error text, and the key is still returned.
SigningKey MakeKey() {
  std::string privatePem, publicPem, error;
  SigningKey key;
  EXPECT_EQ(GenerateKeyPem(&privatePem, &publicPem, &error), 0) << error;
  EXPECT_EQ(ParseKey(privatePem, nullptr, &key, &error), 0) << error;
  return key;
}

// Deterministic filler. Every third byte (indices 0, 3, 6, ...) is a letter from 'a' to 'g', and
// the others take the top byte of the seed's congruential sequence, so the data compresses only
// partly; index 3, for example, gives 'a' + 3, which is 'd'.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = i % 3 ? uint8_t(seed >> 24) : uint8_t('a' + i % 7);
  }
  return b;
}

}  // namespace

// Each of the two functions owns its own static, so the two keys differ, yet each stays the same
// for the whole run; only the tables make one of them trusted.
const SigningKey &TrustedKey() {
  static const SigningKey key = MakeKey();
  return key;
}

const SigningKey &UntrustedKey() {
  static const SigningKey key = MakeKey();
  return key;
}

KeyTableBytes KeysOf(const SigningKey &key) {
  // Zero-filled, so slots 1 to 3 hold empty records and only slot 0 receives the key.
  KeyTableBytes table(kKeySlots * kKeyRecordSize, 0);
  MakeKeyRecord(key, table.data());
  return table;
}

const KeyRecord *TrustedKeyTable() {
  static const KeyTableBytes table = KeysOf(TrustedKey());
  // Points into a function-static vector, so the pointer stays valid for the whole run.
  return reinterpret_cast<const KeyRecord *>(table.data());
}

void PutU32(Bytes &b, size_t at, uint32_t v) {
  // Little-endian, low byte first; at + 3 must lie inside b, since operator[] does no bounds
  // check.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

Bytes PeStub(uint32_t certOffset, uint32_t checksum) {
  const uint32_t pe = 0x80;
  // The image is 1024 zero bytes with the PE header at 0x80, which the field at offset 60 records.
  Bytes image(1024, 0);
  image[0] = 'M';
  image[1] = 'Z';
  PutU32(image, 60, pe);
  memcpy(&image[pe], "PE\0\0", 4);
  image[pe + 4] = 0x4C;  // i386
  image[pe + 5] = 0x01;
  image[pe + 20] = 224;  // optional header size
  image[pe + 24] = 0x0B;  // PE32
  image[pe + 25] = 0x01;
  PutU32(image, kPeStubChecksum, checksum);
  PutU32(image, pe + 24 + 92, 16);  // data-directory entries
  PutU32(image, kPeStubCertificateEntry, certOffset);
  // A zero offset also gives a zero size, so PeStub(0) carries no certificate table at all.
  PutU32(image, kPeStubCertificateEntry + 4, certOffset ? 16 : 0);
  return image;
}

Bytes PeStubTrusting(const SigningKey &key, uint32_t options, const P256Key *countersign) {
  Bytes image = PeStub(0);
  // The one section header follows the 224-byte optional header, and the section's raw data starts
  // where the bare 1024-byte stub ends.
  const uint32_t pe = 0x80, header = pe + 24 + 224, at = uint32_t(image.size());
  const uint32_t rva = 0x1000;
  image[pe + 6] = 1;  // one section
  memcpy(&image[header], kKeySectionName, 8);
  PutU32(image, header + 8, kKeySectionSize);
  PutU32(image, header + 12, rva);
  PutU32(image, header + 16, kKeySectionSize);
  PutU32(image, header + 20, at);
  PutU32(image, pe + 24 + 96 + 8 * kKeyTableDirectory, rva);  // the record of the table's address
  // Grows the image to hold the section; the magic, options, size and slot-0 record are then
  // written into it.
  image.resize(at + kKeySectionSize);
  memcpy(&image[at], kMagicKeySection, 8);
  PutU32(image, at + kKeySectionOptionsAt, options);
  PutU32(image, at + kKeySectionSizeAt, kKeySectionSize);
  MakeKeyRecord(key, &image[at + kKeySectionRecordsAt]);
  // Without countersign, that field stays zero.
  if (countersign) memcpy(&image[at + kKeySectionCountersignAt], countersign->point, kCountersignKeySize);
  return image;
}

InstallerPlan SamplePlan() {
  InstallerPlan plan;
  plan.stub = PeStub(0);
  plan.sfxName = "setup_test";
  plan.engine = {"engine.exe", Noise(6000, 1), kPackerLzma, 1700000000};
  // Listed out of name order, so the reader's sorting is what the tests see; 0xFFFFFFFF is the
  // largest 32-bit time.
  plan.files = {{"b.cab", Noise(5000, 2), kPackerLzma, 1600000000},
                {"a.cab", Noise(3000, 3), kPackerZlib, 0},
                {"servers.def", Bytes{'s', '=', '1', '\r', '\n'}, kStoreText, 0xFFFFFFFFu}};
  return plan;
}

Bytes Written(const InstallerPlan &plan, const SigningKey &key) {
  Bytes out;
  std::string error;
  EXPECT_EQ(WriteInstaller(plan, key, &out, &error), 0) << error;
  return out;
}

const P256Key &TrustedCountersigner() {
  // Built once on first call; the point is stored as x followed by y, 64 bytes in all.
  static const P256Key key = [] {
    static const uint8_t x[32] = {0x60, 0xFE, 0xD4, 0xBA, 0x25, 0x5A, 0x9D, 0x31, 0xC9, 0x61, 0xEB,
                                  0x74, 0xC6, 0x35, 0x6D, 0x68, 0xC0, 0x49, 0xB8, 0x92, 0x3B, 0x61,
                                  0xFA, 0x6C, 0xE6, 0x69, 0x62, 0x2E, 0x60, 0xF2, 0x9F, 0xB6};
    static const uint8_t y[32] = {0x79, 0x03, 0xFE, 0x10, 0x08, 0xB8, 0xBC, 0x99, 0xA4, 0x1A, 0xE9,
                                  0xE9, 0x56, 0x28, 0xBC, 0x64, 0xF2, 0xF1, 0xB2, 0x0C, 0x2D, 0x7E,
                                  0x9F, 0x51, 0x77, 0xA3, 0xC2, 0x94, 0xD4, 0x46, 0x22, 0x99};
    static const uint8_t d[32] = {0xC9, 0xAF, 0xA9, 0xD8, 0x45, 0xBA, 0x75, 0x16, 0x6B, 0x5C, 0x21,
                                  0x57, 0x67, 0xB1, 0xD6, 0x93, 0x4E, 0x50, 0xC3, 0xDB, 0x36, 0xE8,
                                  0x9B, 0x12, 0x7B, 0x8A, 0x62, 0x2B, 0x12, 0x0F, 0x67, 0x21};
    P256Key k;
    memcpy(k.point, x, 32);
    memcpy(k.point + 32, y, 32);
    k.d.assign(d, d + 32);
    return k;
  }();
  return key;
}

Bytes Countersigned(InstallerPlan plan, const P256Key &key) {
  // Only the pointer is stored, so key must outlive the Written call that reads it.
  plan.countersign = &key;
  return Written(plan);
}

WString WriteTestInstaller(const std::string &name, const Bytes &bytes) {
  std::string path = TestPath(name);
  WriteAll(path, bytes);
  return Wide(path);
}

std::vector<SignedRegion> SignedRegions(const Bytes &bytes, size_t stubSize, const SigningKey &key) {
  std::vector<SignedRegion> regions;
  auto add = [&](size_t start, size_t end, bool text) {
    SignedRegion region = {start, end, text, {}, {}};
    if (text) {
      Md5Printable(&bytes[start], uint32_t(end - start), region.digest);
      // A text trailer stores the 40 signature bytes as 80 hex characters, starting 8 bytes past
      // end; each pair is parsed with strtoul in base 16, so "3f" gives 0x3F.
      for (int i = 0; i < 40; ++i)
        region.signature[i] = uint8_t(strtoul(std::string(&bytes[end + 8 + 2 * i], &bytes[end + 10 + 2 * i]).c_str(), nullptr, 16));
    } else {
      Md5Buffer(&bytes[start], uint32_t(end - start), region.digest);
      memcpy(region.signature, &bytes[end], 40);
    }
    regions.push_back(region);
  };
  // The image's own binary trailer begins at stubSize, right after the bytes it signs.
  add(0, stubSize, false);
  KeyTableBytes keys = KeysOf(key);
  CSfxArchive archive;
  InitArchive(archive);
  WString path = WriteTestInstaller("regions.exe", bytes);
  // Opened only to learn each entry's offset and length; a failed open leaves the entry list
  // unusable.
  EXPECT_EQ(OpenArchive(path.c_str(), archive, reinterpret_cast<const KeyRecord *>(keys.data())), kOpened);
  for (const SfxEntry &entry : archive.entries) {
    size_t end = entry.dataOffset + entry.dataLength;
    // The entry's last 8 bytes name its trailer kind, and that kind decides how many trailer bytes
    // to cut from the signed span.
    bool text = memcmp(&bytes[end - 8], kMagicTextSignature, 8) == 0;
    add(entry.dataOffset, end - (text ? kTextSignatureTrailerSize : kBinaryTrailerSize), text);
  }
  DestroyArchive(archive);
  // The self-extract trailer sits just before the outer binary trailer, and its first 4 bytes hold
  // the directory offset, low byte first.
  size_t selfExtract = bytes.size() - kBinaryTrailerSize - kSelfExtractTrailerSize;
  uint32_t directory = uint32_t(bytes[selfExtract]) | uint32_t(bytes[selfExtract + 1]) << 8 |
                       uint32_t(bytes[selfExtract + 2]) << 16 | uint32_t(bytes[selfExtract + 3]) << 24;
  // The directory's own binary trailer sits just before the self-extract trailer, so the
  // directory's signed span ends there.
  add(directory, selfExtract - kBinaryTrailerSize, false);
  // The outer signature covers every byte before the final binary trailer.
  add(0, bytes.size() - kBinaryTrailerSize, false);
  return regions;
}
