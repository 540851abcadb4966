// OpenArchive over whole installers: sound ones, and every way of refusing.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>

#include "archive/genfile.h"
#include "archive/unpack.h"
#include "archive/sfxarchive.h"
#include "archive/signature.h"
#include "common/status.h"
#include "tests/layout/installers.h"
#include "writer/trailerwriter.h"

namespace {

std::string Narrow(const WString &w) { return std::string(w.begin(), w.end()); }

struct Opened {
  int status;
  CSfxArchive archive;
  Opened() { InitArchive(archive); }
  ~Opened() { DestroyArchive(archive); }
};

void Open(const std::string &name, const Bytes &bytes, Opened *out) {
  WString path = WriteTestInstaller(name, bytes);
  out->status = OpenArchive(path.c_str(), out->archive, TrustedKeyTable());
}

// Unsealed installer bytes: everything up to the self-extract trailer.
Bytes Unsealed(InstallerPlan plan) {
  plan.seal = kSealNone;
  return Written(plan);
}

Bytes Sealed(Bytes bytes) {
  EXPECT_EQ(AppendSeal(bytes, kSealSignature, TrustedKey()), 0);
  return bytes;
}

// The installer with its self-extract trailer's directory offset replaced.
Bytes WithDirectoryOffset(std::function<uint32_t(uint32_t offset, uint32_t trailer)> change) {
  Bytes bytes = Unsealed(SamplePlan());
  size_t trailer = bytes.size() - 20;
  uint32_t offset = bytes[trailer] | bytes[trailer + 1] << 8 | bytes[trailer + 2] << 16 | uint32_t(bytes[trailer + 3]) << 24;
  uint32_t changed = change(offset, uint32_t(trailer));
  for (int i = 0; i < 4; ++i) bytes[trailer + i] = uint8_t(changed >> (8 * i));
  return Sealed(bytes);
}

// The installer with a hand-made directory in place of the generated one.
Bytes WithDirectory(const DirectoryContent &content) {
  InstallerPlan plan = SamplePlan();
  Bytes directory = BuildDirectory(content);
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
  ASSERT_EQ(opened.status, kOk);
  const CSfxArchive &archive = opened.archive;
  EXPECT_EQ(archive.keySlot, 0);
  EXPECT_EQ(Narrow(archive.sfxName), "setup_test");
  EXPECT_EQ(Narrow(archive.commandTemplate),
            "/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%");
  EXPECT_EQ(archive.commandTemplate.size(), 70u);

  // Sorted by name, back to back from the end of the image trailer.
  const char *names[] = {"a.cab", "b.cab", "engine.exe", "servers.def"};
  const int64_t times[] = {0, 1600000000, 1700000000, 0xFFFFFFFFll};
  ASSERT_EQ(archive.entries.size(), 4u);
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
    EXPECT_EQ(memcmp(first, i == 0 ? kMagicZlibPackage : kMagicLzmaPackage, 16) == 0, !text);
    EXPECT_EQ(memcmp(last, text ? kMagicTextSignature : kMagicBinary, 8), 0);
  }
  // The engine pointer designates the engine's entry, whose package unpacks
  // to the engine.
  EXPECT_EQ(archive.mainExeOffset, archive.entries[2].dataOffset);
  EXPECT_EQ(archive.mainExeLength, archive.entries[2].dataLength);
  CMFile package;
  ASSERT_TRUE(package.Attach(&bytes[archive.mainExeOffset], archive.mainExeLength));
  uint8_t *engine = nullptr;
  uint32_t engineLength = 0;
  ASSERT_EQ(UnpackPackage(package, &engine, &engineLength), 0u);
  EXPECT_EQ(Bytes(engine, engine + engineLength), plan.engine.data);
  delete[] engine;
}

// The archive records which slot's key verified it; a binary signature is
// tried with slots 1, 0 and 2, never 3.
TEST(OpenArchive, RecordsTheVerifyingSlot) {
  WString path = WriteTestInstaller("slots.exe", Written(SamplePlan()));
  KeyTableBytes trusted = KeysOf(TrustedKey()), other = KeysOf(UntrustedKey());
  struct Row { int slot; int status; };
  const Row rows[] = {{0, kOk}, {1, kOk}, {2, kOk}, {3, kErrFileInvalid}};
  for (const Row &r : rows) {
    KeyTableBytes table(kKeySlots * kKeyRecordSize);
    for (int slot = 0; slot < kKeySlots; ++slot)
      memcpy(&table[slot * kKeyRecordSize], (slot == r.slot ? trusted : other).data(), kKeyRecordSize);
    Opened opened;
    EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, reinterpret_cast<const KeyRecord *>(table.data())),
              r.status) << r.slot;
    EXPECT_EQ(opened.archive.keySlot, r.status == kOk ? r.slot : -1) << r.slot;
  }
  Opened opened;
  EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, nullptr), kErrFileInvalid);
}

TEST(OpenArchive, OpensAlikeWithACertificateTableBehind) {
  InstallerPlan plan = SamplePlan();
  // The table's offset is in the signed header, so it is set before signing.
  size_t size = Written(plan).size();
  uint32_t table = uint32_t((size + 7) & ~size_t(7));
  plan.stub = PeStub(table);
  Bytes bytes = Written(plan);
  ASSERT_EQ(bytes.size(), size);
  bytes.resize(table, 0);
  const char certificate[] = "\x10\0\0\0\0\x02\x02\0certificate";
  bytes.insert(bytes.end(), certificate, certificate + 16);
  ASSERT_NE(memcmp(&bytes[bytes.size() - 8], kMagicBinary, 8), 0);

  Opened opened;
  Open("certificate.exe", bytes, &opened);
  EXPECT_EQ(opened.status, kOk);
  EXPECT_EQ(opened.archive.entries.size(), 4u);
}

struct Row {
  const char *what;
  std::function<Bytes()> build;
  int status;
};

TEST(OpenArchive, Statuses) {
  const Row rows[] = {
      {"signed by a key the stub does not trust", [] { return Written(SamplePlan(), UntrustedKey()); },
       kErrFileInvalid},
      {"no signature trailer", [] { return Unsealed(SamplePlan()); }, kErrFileInvalid},
      {"one byte changed after signing",
       [] {
         Bytes b = Written(SamplePlan());
         b[1500] ^= 1;
         return b;
       },
       kErrFileInvalid},
      {"closed by a text signature (kind 0)",
       [] {
         Bytes b = Unsealed(SamplePlan());
         EXPECT_EQ(AppendTextSignatureTrailer(b, 0, TrustedKey()), 0);
         return b;
       },
       kErrFileInvalid},
      {"closed by an unsigned digest (kind 2)",
       [] {
         InstallerPlan plan = SamplePlan();
         plan.seal = kSealDigest;
         return Written(plan);
       },
#ifdef SFX_ALLOW_DIGEST_TRAILER
       kOk
#else
       kErrFileInvalid
#endif
      },
      {"signed data shorter than a self-extract trailer",
       [] {
         Bytes b(12, 'x');
         EXPECT_EQ(AppendSeal(b, kSealSignature, TrustedKey()), 0);
         return b;
       },
       kErrFileInvalid},
      {"wrong self-extract magic",
       [] {
         Bytes b = Unsealed(SamplePlan());
         b.back() = '3';
         return Sealed(b);
       },
       kErrFileInvalid},
      {"directory offset made for a longer stub",
       [] { return WithDirectoryOffset([](uint32_t offset, uint32_t) { return offset + 7; }); }, kErrFileInvalid},
      {"directory offset at the start of the file",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t) { return 0u; }); }, kErrFileInvalid},
      {"directory offset behind the self-extract trailer",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t trailer) { return trailer + 1; }); },
       kErrFileInvalid},
      {"directory offset far outside the file",
       [] { return WithDirectoryOffset([](uint32_t, uint32_t) { return 0xFFFFFFF0u; }); }, kErrFileInvalid},
      {"damaged directory package",
       [] {
         Bytes b = Unsealed(SamplePlan());
         size_t trailer = b.size() - 20;
         size_t stream = (b[trailer] | b[trailer + 1] << 8 | b[trailer + 2] << 16) + kPackageHeaderSize;
         b[stream + 10] ^= 0x55;
         return Sealed(b);
       },
       kErrFileInvalid},
      {"directory mode \"Extract\"",
       [] {
         DirectoryContent content;
         content.mode = "Extract";
         return WithDirectory(content);
       },
       kErrInvalidParameter},
      {"engine pointer of 12 bytes",
       [] {
         Bytes directory = BuildDirectory(DirectoryContent());
         AppendChunk(directory, "CMDP", Bytes(12));
         InstallerPlan plan = SamplePlan();
         plan.directory = &directory;
         return Written(plan);
       },
       -1},
      {"malformed PTRL in the first of two records",
       [] {
         Bytes list, record, directory;
         AppendChunk(record, "NAME", std::string("a.cab"));
         AppendChunk(record, "PTRL", Bytes(8));
         AppendChunk(list, "FILE", record);
         AppendFileRecord(list, {"b.cab", 1100, 10, 0});
         AppendChunk(directory, "MODE", std::string("extract"));
         AppendChunk(directory, "LIST", list);
         InstallerPlan plan = SamplePlan();
         plan.directory = &directory;
         return Written(plan);
       },
       kErrFileInvalid},
      {"entry name with a sub-folder", [] { return WithDirectory(NamedEntry("sub\\file.txt")); }, kOk},
      {"entry name \"..\\evil.dll\"", [] { return WithDirectory(NamedEntry("..\\evil.dll")); }, kErrFileInvalid},
      {"entry name \"a/../../x\"", [] { return WithDirectory(NamedEntry("a/../../x")); }, kErrFileInvalid},
      {"entry name \"C:evil.dll\"", [] { return WithDirectory(NamedEntry("C:evil.dll")); }, kErrFileInvalid},
      {"entry name \"\\evil.dll\"", [] { return WithDirectory(NamedEntry("\\evil.dll")); }, kErrFileInvalid},
      {"entry name \"file:stream\"", [] { return WithDirectory(NamedEntry("file:stream")); }, kErrFileInvalid},
      {"entry without a name", [] { return WithDirectory(NamedEntry("")); }, kErrFileInvalid},
  };
  int n = 0;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Opened opened;
    Open("status" + std::to_string(n++) + ".exe", row.build(), &opened);
    EXPECT_EQ(opened.status, row.status);
  }
}

TEST(OpenArchive, MissingFileIsRefusedBeforeItIsOpened) {
  Opened opened;
  WString path = WriteTestInstaller("exists.exe", Bytes());
  path += W16(".missing");
  EXPECT_EQ(OpenArchive(path.c_str(), opened.archive, TrustedKeyTable()), kErrFileInvalid);
}

}  // namespace
