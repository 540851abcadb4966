// OpenArchive over whole installers: sound ones, and every way of refusing.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/checkstatus.h"
#include "archive/filesource.h"
#include "archive/unpack.h"
#include "archive/sfxarchive.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tests/archive/testfiles.h"
#include "tests/layout/installers.h"
#include "writer/trailerwriter.h"

namespace {

// Keeps only the low byte of each wide unit, which is enough for the ASCII names and templates
// compared here.
std::string Narrow(const WString &w) { return std::string(w.begin(), w.end()); }

// Pairs InitArchive with DestroyArchive, so the held file is released even when an ASSERT leaves
// the test early.
struct Opened {
  int status;
  CSfxArchive archive;
  Opened() { InitArchive(archive); }
  ~Opened() { DestroyArchive(archive); }
};

void Open(const std::string &name, const Bytes &bytes, Opened *out) {
  WString path = WriteTestInstaller(name, bytes);
  // Every open goes through the run-wide trusted table, which trusts TrustedKey in slot 0 only.
  out->status = OpenArchive(path.c_str(), out->archive, TrustedKeyTable());
}

// Unsealed installer bytes: everything up to the self-extract trailer.
Bytes Unsealed(InstallerPlan plan) {
  // With no seal, the bytes end at the self-extract trailer, so a test can edit them and then call
  // Sealed to sign the result.
  plan.seal = kSealNone;
  return Written(plan);
}

Bytes Sealed(Bytes bytes) {
  // Re-signs after the edit, so any refusal that follows comes from the edited field and not from
  // a broken signature.
  EXPECT_EQ(AppendSeal(bytes, kSealSignature, TrustedKey()), 0);
  return bytes;
}

// The installer with its self-extract trailer's directory offset replaced.
Bytes WithDirectoryOffset(std::function<uint32_t(uint32_t offset, uint32_t trailer)> change) {
  Bytes bytes = Unsealed(SamplePlan());
  // The self-extract trailer is the last 20 bytes of unsealed bytes, and its first 4 bytes, low
  // byte first, are the directory offset.
  size_t trailer = bytes.size() - 20;
  uint32_t offset = bytes[trailer] | bytes[trailer + 1] << 8 | bytes[trailer + 2] << 16 | uint32_t(bytes[trailer + 3]) << 24;
  // change receives the current offset and the trailer's own position; a lambda returning trailer
  // + 1 points past the trailer's first byte.
  uint32_t changed = change(offset, uint32_t(trailer));
  for (int i = 0; i < 4; ++i) bytes[trailer + i] = uint8_t(changed >> (8 * i));
  return Sealed(bytes);
}

// The installer with a hand-made directory in place of the generated one.
Bytes WithDirectory(const DirectoryContent &content) {
  InstallerPlan plan = SamplePlan();
  Bytes directory = BuildDirectory(content);
  // The plan holds only a pointer, and directory lives until Written returns.
  plan.directory = &directory;
  return Written(plan);
}

DirectoryContent NamedEntry(const std::string &name) {
  DirectoryContent content;
  content.records = {{name, 1100, 10, 0}};
  return content;
}

TEST(OpenArchive, ReadsWhatTheWriterLaidOut) {
  InstallerPlan plan = SamplePlan();
  Bytes bytes = Written(plan);
  Opened opened;
  Open("sound.exe", bytes, &opened);
  ASSERT_EQ(opened.status, kOpened);
  const CSfxArchive &archive = opened.archive;
  EXPECT_EQ(archive.facts.keySlot, 0);
  EXPECT_EQ(Narrow(archive.sfxName), "setup_test");
  EXPECT_EQ(Narrow(archive.commandTemplate),
            "/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%");
  // 70 is exactly the number of characters in the template, so no terminator is counted in its
  // size.
  EXPECT_EQ(archive.commandTemplate.size(), 70u);

  // Sorted by name, back to back from the end of the image trailer.
  const char *names[] = {"a.cab", "b.cab", "engine.exe", "servers.def"};
  // In sorted-name order, matching names; servers.def keeps the largest 32-bit time.
  const int64_t times[] = {0, 1600000000, 1700000000, 0xFFFFFFFFll};
  ASSERT_EQ(archive.entries.size(), 4u);
  // The first entry starts right after the stub and its own binary trailer; each later one starts
  // where the previous one ended.
  uint32_t next = uint32_t(plan.stub.size()) + kBinaryTrailerSize;
  for (size_t i = 0; i < 4; ++i) {
    const SfxEntry &entry = archive.entries[i];
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(Narrow(entry.name), names[i]);
    EXPECT_EQ(entry.time, times[i]);
    EXPECT_EQ(entry.dataOffset, next);
    next = entry.dataOffset + entry.dataLength;
    bool text = i == 3;
    const uint8_t *first = &bytes[entry.dataOffset], *last = &bytes[next - 8];
    // a.cab is the only zlib package and servers.def, the text entry, carries neither package
    // magic.
    EXPECT_EQ(memcmp(first, i == 0 ? kMagicZlibPackage : kMagicLzmaPackage, 16) == 0, !text);
    // Each entry closes with an 8-byte magic that tells a text-signature trailer from a binary
    // one.
    EXPECT_EQ(memcmp(last, text ? kMagicTextSignature : kMagicBinary, 8), 0);
  }
  // The engine pointer designates the engine's entry, whose package unpacks
  // to the engine.
  EXPECT_EQ(archive.mainExeOffset, archive.entries[2].dataOffset);
  EXPECT_EQ(archive.mainExeLength, archive.entries[2].dataLength);
  uint8_t *engine = nullptr;
  uint32_t engineLength = 0;
  // UnpackPackage returns 0 on success and allocates engine, which is freed with delete[] below.
  ASSERT_EQ(UnpackPackage(&bytes[archive.mainExeOffset], archive.mainExeLength, &engine, &engineLength), 0u);
  EXPECT_EQ(Bytes(engine, engine + engineLength), plan.engine.data);
  delete[] engine;
}

// The archive records which slot's key verified it; a binary signature is
// tried with slots 1, 0 and 2, never 3.
TEST(OpenArchive, RecordsTheVerifyingSlot) {
  WString path = WriteTestInstaller("slots.exe", Written(SamplePlan()));
  KeyTableBytes trusted = KeysOf(TrustedKey()), other = KeysOf(UntrustedKey());
  struct Row { int slot; int status; };
  const Row rows[] = {{0, kOpened}, {1, kOpened}, {2, kOpened}, {3, kOpenBadSignature}};
  for (const Row &r : rows) {
    // Slot r.slot gets the trusted record and every other slot gets the untrusted one, so only
    // that slot can verify.
    KeyTableBytes table(kKeySlots * kKeyRecordSize);
    for (int slot = 0; slot < kKeySlots; ++slot)
      memcpy(&table[slot * kKeyRecordSize], (slot == r.slot ? trusted : other).data(), kKeyRecordSize);
    Opened opened;
    EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, reinterpret_cast<const KeyRecord *>(table.data())),
              r.status) << r.slot;
    // On failure the recorded slot is -1.
    EXPECT_EQ(opened.archive.facts.keySlot, r.status == kOpened ? r.slot : -1) << r.slot;
  }
  Opened opened;
  // With no table at all, nothing can verify, and the result is a bad signature rather than a
  // crash.
  EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, nullptr), kOpenBadSignature);
}

// Signed data whose header already pointed at the table behind it is
// checked as it stands.
TEST(OpenArchive, OpensAlikeWithACertificateTableBehind) {
  Bytes bytes = Unsealed(SamplePlan());
  // Rounds the end of the sealed file up to a multiple of 8: a sealed length of 12345 would put
  // the table at 12352.
  uint32_t table = uint32_t((bytes.size() + kBinaryTrailerSize + 7) & ~size_t(7));
  PutU32(bytes, kPeStubCertificateEntry, table);
  // Written before sealing, so the signature covers a header that already points at the table.
  PutU32(bytes, kPeStubCertificateEntry + 4, 16);
  bytes = Sealed(bytes);
  // Pads with zeros up to the table's offset.
  bytes.resize(table, 0);
  const char certificate[] = "\x10\0\0\0\0\x02\x02\0certificate";
  // A 16-byte entry: length 16, revision 0x0200, type 2, then the first 8 letters of the text.
  bytes.insert(bytes.end(), certificate, certificate + 16);
  // Confirms the file no longer ends in a binary trailer, so the reader has to find the trailer in
  // front of the table.
  ASSERT_NE(memcmp(&bytes[bytes.size() - 8], kMagicBinary, 8), 0);

  Opened opened;
  Open("certificate.exe", bytes, &opened);
  EXPECT_EQ(opened.status, kOpened);
  EXPECT_EQ(opened.archive.entries.size(), 4u);
}

// One certificate entry: length, revision, type, then filler.
Bytes CertificateEntry(uint16_t revision, uint16_t type, uint32_t length) {
  // The buffer is at least 8 bytes, so the header always fits, even when the length field says
  // less, as with a length of 4.
  Bytes entry(length < 8 ? 8 : length, 0x30);
  PutU32(entry, 0, length);
  entry[4] = uint8_t(revision);
  entry[5] = uint8_t(revision >> 8);
  entry[6] = uint8_t(type);
  entry[7] = uint8_t(type >> 8);
  return entry;
}

// What a code signer does to an installer: a new checksum, the certificate
// entry pointing at a table appended after padding.
struct CodeSigning {
  // By default there are 4 zero bytes of padding, then a single 40-byte entry of revision 0x0200
  // and type 2.
  uint32_t padding = 4;
  uint8_t padByte = 0;
  Bytes table = CertificateEntry(0x0200, 2, 40);
  int32_t sizeChange = 0;  // added to the size the entry gives
};

Bytes CodeSigned(Bytes bytes, const CodeSigning &how) {
  // The table begins after the padding, at the end of the unsigned bytes.
  uint32_t table = uint32_t(bytes.size() + how.padding);
  // A checksum different from the stub's, as a code signer rewrites it.
  PutU32(bytes, kPeStubChecksum, 0x00ABCDEF);
  PutU32(bytes, kPeStubCertificateEntry, table);
  // The size field can be set off from the table's real size by sizeChange, for example -8 to fall
  // short of the file's end.
  PutU32(bytes, kPeStubCertificateEntry + 4, uint32_t(int32_t(how.table.size()) + how.sizeChange));
  bytes.insert(bytes.end(), how.padding, how.padByte);
  bytes.insert(bytes.end(), how.table.begin(), how.table.end());
  return bytes;
}

// The image and its own trailer, then a table in place of everything else:
// the image's trailer signs the bare stub, with the same two fields zero.
Bytes TableAfterTheImagesTrailer() {
  InstallerPlan plan = SamplePlan();
  Bytes bytes = Written(plan);
  // Cuts the file back to the stub and its own trailer, so the table takes the place of the
  // entries, the directory and the outer trailer.
  bytes.resize(plan.stub.size() + kBinaryTrailerSize);
  CodeSigning how;
  how.padding = 0;
  how.table = CertificateEntry(0x0200, 2, 4000);
  return CodeSigned(bytes, how);
}

TEST(OpenArchive, CodeSignedInstallers) {
  InstallerPlan plan = SamplePlan();
  // Nonzero, so the signed check has to treat this field as zero both before and after code
  // signing.
  plan.stub = PeStub(0, 0x2E51F);  // a linker's checksum
  const Bytes sound = Written(plan);
  auto signedWith = [&](std::function<void(CodeSigning &)> change) {
    CodeSigning how;
    change(how);
    return CodeSigned(sound, how);
  };
  struct Case { const char *what; Bytes bytes; int status; };
  const Case cases[] = {
      {"as packed", sound, kOpened},
      {"code-signed", signedWith([](CodeSigning &) {}), kOpened},
      {"code-signed, no padding", signedWith([](CodeSigning &h) { h.padding = 0; }), kOpened},
      {"code-signed, 7 bytes of padding", signedWith([](CodeSigning &h) { h.padding = 7; }), kOpened},
      {"two certificates",
       signedWith([](CodeSigning &h) {
         // A 21-byte entry padded with 3 zeros to the next multiple of 8, then a 16-byte entry.
         h.table = Concat({CertificateEntry(0x0200, 2, 21), Bytes(3, 0), CertificateEntry(0x0100, 1, 16)});
       }),
       kOpened},
      {"the last certificate unpadded", signedWith([](CodeSigning &h) { h.table = CertificateEntry(0x0200, 2, 21); }),
       kOpened},
      {"junk behind the table", Concat({signedWith([](CodeSigning &) {}), Bytes(8, 0)}), kOpenBadSignature},
      {"table size past the end", signedWith([](CodeSigning &h) { h.sizeChange = 8; }), kOpenBadSignature},
      {"table size short of the end", signedWith([](CodeSigning &h) { h.sizeChange = -8; }), kOpenBadSignature},
      {"8 bytes of padding", signedWith([](CodeSigning &h) { h.padding = 8; }), kOpenNoTrailer},
      {"padding not zero", signedWith([](CodeSigning &h) { h.padByte = 1; }), kOpenNoTrailer},
      {"entry shorter than its header",
       signedWith([](CodeSigning &h) { h.table = Concat({CertificateEntry(0x0200, 2, 4), Bytes(32, 0)}); }),
       kOpenBadSignature},
      {"unknown revision", signedWith([](CodeSigning &h) { h.table = CertificateEntry(0x0300, 2, 40); }),
       kOpenBadSignature},
      {"unknown type", signedWith([](CodeSigning &h) { h.table = CertificateEntry(0x0200, 9, 40); }),
       kOpenBadSignature},
      {"entry longer than the table",
       signedWith([](CodeSigning &h) { PutU32(h.table, 0, 48); }), kOpenBadSignature},
      {"lengths short of the table",
       signedWith([](CodeSigning &h) { h.table = Concat({CertificateEntry(0x0200, 2, 32), Bytes(8, 0)}); }),
       kOpenBadSignature},
      {"the table right after the image's own trailer", TableAfterTheImagesTrailer(), kOpenBadSignature},
  };
  // Every case writes to the same file name, and the Opened object releases the file at the end of
  // each iteration before the next write.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened;
    Open("codesigned.exe", c.bytes, &opened);
    EXPECT_EQ(opened.status, c.status);
    // The signature check alone says the same.
    FileSource file;
    ASSERT_TRUE(file.Open(WriteTestInstaller("codesigned-check.exe", c.bytes).c_str()) == 0);
    int slot;
    EXPECT_EQ(VerifySignedFile(kVerifySigned, file, TrustedKeyTable(), &slot),
              c.status == kOpened ? 0u : uint32_t(kSignatureFailed));
  }
}

// A code signature added after pack leaves the countersignature standing:
// the block is hashed with the same two fields zero.
TEST(OpenArchive, CodeSigningKeepsTheCountersignature) {
  InstallerPlan plan = SamplePlan();
  plan.stub = PeStub(0, 0x2E51F);
  Bytes bytes = CodeSigned(Countersigned(plan), CodeSigning());
  FileSource file;
  ASSERT_TRUE(file.Open(WriteTestInstaller("codesigned-countersigned.exe", bytes).c_str()) == 0);
  // The result starts as missing, so reading back verified proves the check itself set it.
  CountersignRequest request = {&TrustedCountersigner().point, 1, kCountersignMissing, -1};
  int slot;
  EXPECT_EQ(VerifySignedFile(kVerifySigned, file, TrustedKeyTable(), &slot, &request), 0u);
  EXPECT_EQ(request.result, kCountersignVerified);
}

// Opening a code-signed installer reads its signed data once: the check
// with the fields zero comes first, and every read goes through the held file.
TEST(OpenArchive, ACodeSignedInstallerIsReadOnce) {
  InstallerPlan plan = SamplePlan();
  // 200000 bytes stored as text, so the signed data is large and is not compressed.
  plan.files[0].data.assign(200000, 0x41);  // the signed data dwarfs headers and directory
  plan.files[0].store = kStoreText;
  Bytes bytes = CodeSigned(Written(plan), CodeSigning());
  WString path = WriteTestInstaller("read-once.exe", bytes);
  Opened opened;
  // Opens the archive's own handle directly, so CheckArchive reads only through the counting
  // wrapper.
  ASSERT_EQ(opened.archive.file.Open(path.c_str()), 0);
  CountingSource counted(opened.archive.file);
  EXPECT_EQ(CheckArchive(opened.archive, counted, TrustedKeyTable(), nullptr, kReleaseClosings), kOpened);
  EXPECT_GE(counted.bytes, bytes.size() - 200);
  // Reading the signed data twice would come to about twice the file size; the upper bound allows
  // one pass plus a quarter.
  EXPECT_LT(counted.bytes, bytes.size() + bytes.size() / 4);
}

// An installer made before the writer cleared the fields: a nonzero checksum
// in the signed image, no table. Checked as it stands, as before.
TEST(OpenArchive, NonzeroChecksumWithoutATableStillOpens) {
  InstallerPlan plan = SamplePlan();
  plan.stub = PeStub(0);
  Bytes bytes = Unsealed(plan);
  // Set before Sealed, so the signature covers the nonzero checksum, with no certificate table
  // present.
  PutU32(bytes, kPeStubChecksum, 0x2E51F);
  Opened opened;
  Open("old-checksum.exe", Sealed(bytes), &opened);
  EXPECT_EQ(opened.status, kOpened);
}

struct Row {
  const char *what;
  std::function<Bytes()> build;
  int status;
};

TEST(OpenArchive, Statuses) {
  const Row rows[] = {
      {"signed by a key the stub does not trust", [] { return Written(SamplePlan(), UntrustedKey()); },
       kOpenBadSignature},
      {"no signature trailer", [] { return Unsealed(SamplePlan()); }, kOpenNoTrailer},
      {"one byte changed after signing",
       [] {
         Bytes b = Written(SamplePlan());
         // A single bit flipped inside the signed data.
         b[1500] ^= 1;
         return b;
       },
       kOpenBadSignature},
      {"closed by a text signature (kind 0)",
       [] {
         Bytes b = Unsealed(SamplePlan());
         EXPECT_EQ(AppendTextSignatureTrailer(b, 0, TrustedKey()), 0);
         return b;
       },
       kOpenClosingRefused},
      {"closed by an unsigned digest (kind 2)",
       [] {
         InstallerPlan plan = SamplePlan();
         plan.seal = kSealDigest;
         return Written(plan);
       },
       kOpenClosingRefused},
      {"signed data shorter than a self-extract trailer",
       [] {
         // 12 signed bytes are fewer than the 20 a self-extract trailer needs.
         Bytes b(12, 'x');
         EXPECT_EQ(AppendSeal(b, kSealSignature, TrustedKey()), 0);
         return b;
       },
       kOpenNoSelfExtractTrailer},
      {"wrong self-extract magic",
       [] {
         Bytes b = Unsealed(SamplePlan());
         // Only the last byte of the self-extract magic is changed, and the bytes are re-signed
         // afterwards.
         b.back() = '3';
         return Sealed(b);
       },
       kOpenNoSelfExtractTrailer},
      {"directory offset made for a longer stub",
       [] { return WithDirectoryOffset([](uint32_t offset, uint32_t) { return offset + 7; }); }, kOpenDirectoryDamaged},
      {"directory offset at the start of the file",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t) { return 0u; }); }, kOpenDirectoryDamaged},
      {"directory offset behind the self-extract trailer",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t trailer) { return trailer + 1; }); },
       kOpenDirectoryDamaged},
      {"directory offset far outside the file",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t) { return 0xFFFFFFF0u; }); }, kOpenDirectoryDamaged},
      {"damaged directory package",
       [] {
         Bytes b = Unsealed(SamplePlan());
         size_t trailer = b.size() - 20;
         // Takes only the low three bytes of the directory offset, enough for a test file, and
         // skips the package header to reach the packed stream.
         size_t stream = (b[trailer] | b[trailer + 1] << 8 | b[trailer + 2] << 16) + kPackageHeaderSize;
         b[stream + 10] ^= 0x55;
         return Sealed(b);
       },
       kOpenDirectoryDamaged},
      {"directory mode \"Extract\"",
       [] {
         DirectoryContent content;
         content.mode = "Extract";
         return WithDirectory(content);
       },
       kOpenModeNotExtract},
      {"engine pointer of 12 bytes",
       [] {
         Bytes directory = BuildDirectory(DirectoryContent());
         // A CMDP chunk of 12 bytes is appended after a generated directory.
         AppendChunk(directory, "CMDP", Bytes(12));
         InstallerPlan plan = SamplePlan();
         plan.directory = &directory;
         return Written(plan);
       },
       kOpenEnginePointerBad},
      {"malformed PTRL in the first of two records",
       [] {
         Bytes list, record, directory;
         AppendChunk(record, "NAME", std::string("a.cab"));
         AppendChunk(record, "PTRL", Bytes(8));
         AppendChunk(list, "FILE", record);
         // The second record is well formed, so the refusal comes from the first record's 8-byte
         // PTRL.
         AppendFileRecord(list, {"b.cab", 1100, 10, 0});
         AppendChunk(directory, "MODE", std::string("extract"));
         AppendChunk(directory, "LIST", list);
         InstallerPlan plan = SamplePlan();
         plan.directory = &directory;
         return Written(plan);
       },
       kOpenDirectoryDamaged},
      {"entry name with a sub-folder", [] { return WithDirectory(NamedEntry("sub\\file.txt")); }, kOpened},
      {"entry name \"..\\evil.dll\"", [] { return WithDirectory(NamedEntry("..\\evil.dll")); }, kOpenUnsafeName},
      {"entry name \"a/../../x\"", [] { return WithDirectory(NamedEntry("a/../../x")); }, kOpenUnsafeName},
      {"entry name \"C:evil.dll\"", [] { return WithDirectory(NamedEntry("C:evil.dll")); }, kOpenUnsafeName},
      {"entry name \"\\evil.dll\"", [] { return WithDirectory(NamedEntry("\\evil.dll")); }, kOpenUnsafeName},
      {"entry name \"file:stream\"", [] { return WithDirectory(NamedEntry("file:stream")); }, kOpenUnsafeName},
      {"entry without a name", [] { return WithDirectory(NamedEntry("")); }, kOpenUnsafeName},
  };
  // Each row writes to its own file name.
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Opened opened;
    Open("status" + std::to_string(n++) + ".exe", row.build(), &opened);
    EXPECT_EQ(opened.status, row.status);
  }
}

// A development stub records in its key section that it also runs archives
// closed by an unsigned digest, and passes that bit: the digest must still
// match, and no other kind is let through by it.
TEST(OpenArchive, OnlyADevelopmentBuildOpensADigestAndOnlyAMatchingOne) {
  InstallerPlan plan = SamplePlan();
  plan.seal = kSealDigest;
  const Bytes digest = Written(plan);
  Bytes damaged = digest;
  damaged[1500] ^= 1;
  Bytes textClosed = Unsealed(SamplePlan());
  EXPECT_EQ(AppendTextSignatureTrailer(textClosed, 0, TrustedKey()), 0);
  struct Case {
    const char *what;
    Bytes bytes;
    unsigned closings;
    int status;
  };
  const Case cases[] = {
      {"digest, development stub", digest, kDevelopmentClosings, kOpened},
      {"digest, release stub", digest, kReleaseClosings, kOpenClosingRefused},
      {"digest not matching, development stub", damaged, kDevelopmentClosings, kOpenBadSignature},
      {"text signature, development stub", textClosed, kDevelopmentClosings, kOpenClosingRefused},
      {"signed, development stub", Written(SamplePlan()), kDevelopmentClosings, kOpened},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened;
    WString path = WriteTestInstaller("option" + std::to_string(n++) + ".exe", c.bytes);
    // closings is passed straight through; the release set refuses a digest-closed file even when
    // its digest matches.
    EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, TrustedKeyTable(), c.closings), c.status);
  }
}

TEST(OpenArchive, MissingFileIsRefusedBeforeItIsOpened) {
  Opened opened;
  // Writes an empty file only to obtain a path in the test folder; the added suffix names a file
  // that does not exist.
  WString path = WriteTestInstaller("exists.exe", Bytes());
  path += W16(".missing");
  EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, TrustedKeyTable()), kOpenCannotOpen);
  // The operating system's error code is kept in the archive's facts for the caller.
  EXPECT_EQ(opened.archive.facts.osError, kErrFileNotFound);
}

}  // namespace
