// Extraction against a hand-made archive object: a file holding the entries'
// bytes and a package built here with zlib directly.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "writer/packer.h"
#include "common/status.h"
#include "extract/extract.h"

#ifdef _WIN32
#include <process.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

WString Wide(const fs::path &p) {
#ifdef _WIN32
  return WString(p.c_str());
#else
  return Utf8ToWide(p.string().c_str());
#endif
}

std::string ReadAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t ModTime(const fs::path &p) {
#ifdef _WIN32
  struct _stat64 st;
  return _wstat64(p.wstring().c_str(), &st) == 0 ? st.st_mtime : -1;
#else
  struct stat st;
  return stat(p.string().c_str(), &st) == 0 ? st.st_mtime : -1;
#endif
}

std::string ZlibPackage(const std::string &data, const char *magic = "KORsetupFPkgFile") {
  uLongf packedLength = compressBound(data.size());
  std::string packed(packedLength, '\0');
  compress2(reinterpret_cast<Bytef *>(&packed[0]), &packedLength,
            reinterpret_cast<const Bytef *>(data.data()), data.size(), 9);
  packed.resize(packedLength);
  std::string out(magic, 16);
  for (uint32_t v : {uint32_t(data.size()), uint32_t(packed.size())})
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out + packed;
}

std::string LzmaPackage(const std::string &data) {
  DataPackerLzma lzma;
  std::string packed(lzma.PackBound(uint32_t(data.size())), '\0');
  uint32_t packedLength = uint32_t(packed.size());
  EXPECT_EQ(lzma.Pack(reinterpret_cast<const uint8_t *>(data.data()), uint32_t(data.size()),
                      reinterpret_cast<uint8_t *>(&packed[0]), &packedLength), 0);
  packed.resize(packedLength);
  std::string out(kMagicLzmaPackage, 16);
  for (uint32_t v : {uint32_t(data.size()), packedLength})
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out + packed;
}

// Bytes that do not repeat within a few megabytes.
std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = char(seed >> 24);
  }
  return s;
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps apart runs of other trees on the same machine.
    dir_ = fs::temp_directory_path() /
           ("sfx_extract_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    InitArchive(archive_);
  }
  void TearDown() override {
    DestroyArchive(archive_);
    fs::remove_all(dir_);
  }

  // Lays out a "stub" file of a prefix followed by the given blobs and opens
  // it as the archive's file; returns each blob's offset.
  std::vector<uint32_t> Open(const std::vector<std::string> &blobs) {
    std::string file = "MZ-stub-image-";
    std::vector<uint32_t> offsets;
    for (const std::string &b : blobs) {
      offsets.push_back(uint32_t(file.size()));
      file += b;
    }
    std::ofstream(dir_ / "stub.exe", std::ios::binary) << file;
    EXPECT_EQ(archive_.file.Open(Wide(dir_ / "stub.exe").c_str()), 0);
    return offsets;
  }

  // A fresh archive holding block as the engine's package, its region
  // `length` bytes long; unpacks it to path.
  int ExtractEngine(const std::string &block, uint32_t length, const fs::path &path) {
    DestroyArchive(archive_);
    InitArchive(archive_);
    auto off = Open({block});
    archive_.mainExeOffset = off[0];
    archive_.mainExeLength = length;
    return ExtractMainExe(archive_, Wide(path).c_str());
  }

  void AddEntry(const WChar *name, uint32_t offset, uint32_t length, int64_t time) {
    SfxEntry e;
    e.name = name;
    e.dataOffset = offset;
    e.dataLength = length;
    e.time = time;
    archive_.entries.push_back(e);
  }

  fs::path dir_;
  CSfxArchive archive_;
};

TEST_F(Extraction, MainExeUnpacksToSetupOvr) {
  std::string image(300000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 7) ^ (i >> 9));
  auto off = Open({ZlibPackage(image) + std::string(48, 'T')});  // trailer behind the package is ignored
  archive_.mainExeOffset = off[0];
  archive_.mainExeLength = uint32_t(ZlibPackage(image).size() + 48);
  ASSERT_EQ(ExtractMainExe(archive_, Wide(dir_ / "out" / "setup.ovr").c_str()), kOk);
  EXPECT_EQ(ReadAll(dir_ / "out" / "setup.ovr"), image);
}

// Engines larger than the copy buffer, so that input and output cross
// several pieces, with both packers.
TEST_F(Extraction, MainExeLargerThanOnePiece) {
  std::string image = Noise(700000, 7) + std::string(1200000, 'z');
  for (const std::string &package : {ZlibPackage(image), LzmaPackage(image)}) {
    ASSERT_EQ(ExtractEngine(package + std::string(48, 'T'), uint32_t(package.size() + 48), dir_ / "out" / "setup.ovr"),
              kOk);
    EXPECT_TRUE(ReadAll(dir_ / "out" / "setup.ovr") == image);
  }
}

TEST_F(Extraction, MainExeFailuresLeaveNoFile) {
  struct Row { const char *what; std::string block; int expected; };
  const Row rows[] = {
      {"bad magic", ZlibPackage("engine", "KORsetupFPkgFilX"), kErrFileInvalid},
      {"damaged stream", ZlibPackage("engine").substr(0, 26) + "garbage!", kErrFileInvalid},
      {"empty block", "", kErrFileInvalid},
      {"damaged past the first piece", [] {
         std::string p = ZlibPackage(Noise(3000000, 3));
         p[2000000] ^= 0x40;
         return p;
       }(), kErrFileInvalid},
      {"lzma cut past the first piece", LzmaPackage(Noise(700000, 5)).substr(0, 600000), kErrFileInvalid},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(ExtractEngine(r.block, uint32_t(r.block.size()), dir_ / "out" / "setup.ovr"), r.expected) << r.what;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "setup.ovr")) << r.what;
  }
}

// The package decides before the output does: a package that does not
// unpack is 1006 even where setup.ovr cannot be made.
TEST_F(Extraction, MainExeIntoMissingFolder) {
  struct Row { const char *what; std::string block; int expected; };
  const Row rows[] = {
      {"good package", ZlibPackage("engine"), kErrCannotMake},
      {"damaged package", ZlibPackage("engine").substr(0, 27) + "garbage!", kErrFileInvalid},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(ExtractEngine(r.block, uint32_t(r.block.size()), dir_ / "missing" / "setup.ovr"), r.expected) << r.what;
  }
}

// Bytes the open unpacked during the check are written as they are: the
// region is not read again (here it holds no package at all).
TEST_F(Extraction, MainExeFromBytesUnpackedDuringTheCheck) {
  struct Row { const char *what; const char *folder; int expected; };
  const Row rows[] = {
      {"written", "out", kOk},
      {"folder missing", "missing", kErrCannotMake},
  };
  const std::string engine = "engine unpacked during the check";
  for (const Row &r : rows) {
    DestroyArchive(archive_);
    InitArchive(archive_);
    auto off = Open({"no package here"});
    archive_.mainExeOffset = off[0];
    archive_.mainExeLength = 15;
    archive_.mainExeBytes = static_cast<uint8_t *>(malloc(engine.size()));
    ASSERT_NE(archive_.mainExeBytes, nullptr);
    memcpy(archive_.mainExeBytes, engine.data(), engine.size());
    archive_.mainExeUnpacked = uint32_t(engine.size());
    fs::path target = dir_ / r.folder / "setup.ovr";
    EXPECT_EQ(ExtractMainExe(archive_, Wide(target).c_str()), r.expected) << r.what;
    EXPECT_EQ(fs::exists(target), r.expected == kOk) << r.what;
    if (r.expected == kOk) {
      EXPECT_EQ(ReadAll(target), engine);
    }
  }
}

// The engine's region may run past the end of the file: those bytes read as
// zeros, as a whole-region read gave them, and bytes behind a zlib stream are
// ignored. A packed length past the region itself is refused.
TEST_F(Extraction, MainExeRegionPastTheEndOfTheFile) {
  const std::string package = ZlibPackage("engine image");
  std::string reachesPastTheFile = package;
  reachesPastTheFile[20] = char(reachesPastTheFile[20] + 10);  // 10 more packed bytes
  const uint32_t n = uint32_t(package.size());
  struct Row { const char *what; std::string block; uint32_t region; int expected; };
  const Row rows[] = {
      {"stream into the zeros past the file", reachesPastTheFile, n + 10, kOk},
      {"packed length past the region", reachesPastTheFile, n + 9, kErrFileInvalid},
  };
  for (const Row &r : rows) {
    fs::remove(dir_ / "out" / "setup.ovr");
    EXPECT_EQ(ExtractEngine(r.block, r.region, dir_ / "out" / "setup.ovr"), r.expected) << r.what;
    EXPECT_EQ(ReadAll(dir_ / "out" / "setup.ovr"), r.expected == kOk ? "engine image" : "") << r.what;
  }
}

TEST_F(Extraction, FilesAreWrittenUnchangedWithTheirTimes) {
  const std::string a = ZlibPackage("first file") + std::string(48, 'S');
  const std::string b = "plain text\r\nKORSignA";
  auto off = Open({a, b, ""});
  AddEntry(W16("a.pkg"), off[0], uint32_t(a.size()), 1300000000);
  AddEntry(W16("servers.def"), off[1], uint32_t(b.size()), 86400);
  AddEntry(W16("empty.dat"), off[2], 0, 0);  // zero length, time 0 = 1970-01-01
  ASSERT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kOk);
  EXPECT_EQ(ReadAll(dir_ / "out" / "a.pkg"), a);
  EXPECT_EQ(ReadAll(dir_ / "out" / "servers.def"), b);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "empty.dat"));
  EXPECT_EQ(fs::file_size(dir_ / "out" / "empty.dat"), 0u);
  EXPECT_EQ(ModTime(dir_ / "out" / "a.pkg"), 1300000000);
  EXPECT_EQ(ModTime(dir_ / "out" / "servers.def"), 86400);
  EXPECT_EQ(ModTime(dir_ / "out" / "empty.dat"), 0);
}

// What extraction reports: "total N", then "+N" for each entry written.
class ProgressRecord : public ExtractProgress {
 public:
  void SetTotal(uint32_t bytes) override { calls.push_back("total " + std::to_string(bytes)); }
  void Advance(uint32_t bytes) override { calls.push_back("+" + std::to_string(bytes)); }
  std::vector<std::string> calls;
};

TEST_F(Extraction, NoEntriesWritesNothing) {
  Open({});
  ProgressRecord progress;
  EXPECT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str(), &progress), kOk);
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
  EXPECT_EQ(progress.calls, std::vector<std::string>{"total 0"});
}

TEST_F(Extraction, SameNameTwiceLaterWins) {
  auto off = Open({"older", "newer!"});
  AddEntry(W16("x.dat"), off[0], 5, 1000);
  AddEntry(W16("x.dat"), off[1], 6, 2000);
  ASSERT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kOk);
  EXPECT_EQ(ReadAll(dir_ / "out" / "x.dat"), "newer!");
  EXPECT_EQ(ModTime(dir_ / "out" / "x.dat"), 2000);
}

TEST_F(Extraction, StopsAtTheFirstFailure) {
  auto off = Open({"one", "two", "three"});
  AddEntry(W16("one"), off[0], 3, 0);
  AddEntry(W16("missing\\two"), off[1], 3, 0);  // a folder that does not exist
  AddEntry(W16("three"), off[2], 5, 0);
  ProgressRecord progress;
  EXPECT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str(), &progress), kErrFileNotFound);
  EXPECT_TRUE(fs::exists(dir_ / "out" / "one"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "three"));
  // The entry that failed is not counted as written.
  EXPECT_EQ(progress.calls, (std::vector<std::string>{"total 11", "+3"}));
}

TEST_F(Extraction, DataPastTheEndIsZeroFilled) {
  auto off = Open({"abc"});
  AddEntry(W16("tail"), off[0], 8, 0);
  ASSERT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kOk);
  EXPECT_EQ(ReadAll(dir_ / "out" / "tail"), std::string("abc\0\0\0\0\0", 8));
}

// Entries longer than the copy buffer are written piece by piece; one that
// runs past the end of the file ends zero-filled to its length, also when
// the end falls inside a later piece.
TEST_F(Extraction, EntriesAcrossPiecesAndPastTheEnd) {
  const std::string big = Noise(2621440 + 123, 11);  // 2.5 MiB and a bit
  const std::string tail = Noise(1500000, 13);
  auto off = Open({big, tail});
  AddEntry(W16("big"), off[0], uint32_t(big.size()), 0);
  AddEntry(W16("tail"), off[1], 3200000, 0);
  ASSERT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kOk);
  EXPECT_TRUE(ReadAll(dir_ / "out" / "big") == big);
  EXPECT_TRUE(ReadAll(dir_ / "out" / "tail") == tail + std::string(3200000 - tail.size(), '\0'));
}

TEST_F(Extraction, UnreachableOffsetFails) {
  Open({"abc"});
  AddEntry(W16("far"), 0x80000000u, 3, 0);
  EXPECT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kErrFileInvalid);
  EXPECT_FALSE(fs::exists(dir_ / "out" / "far"));
}

// Lengths no installer can hold (it stays below 2 GiB) are refused before
// anything is written, as when such a block could not be had.
TEST_F(Extraction, LengthsNoInstallerCanHold) {
  const std::string package = ZlibPackage("engine");
  std::string unpackedTooLong = package;
  unpackedTooLong[16] = unpackedTooLong[17] = unpackedTooLong[18] = '\xFF';
  unpackedTooLong[19] = '\x7F';
  struct Row { const char *what; std::string block; uint32_t region; int expected; };
  const Row rows[] = {
      {"engine region 0x7FFFFFFF", package, 0x7FFFFFFFu, kErrFileInvalid},
      {"engine region 0xFFFFFFFF", package, 0xFFFFFFFFu, kErrFileInvalid},
      {"engine unpacked 0x7FFFFFFF", unpackedTooLong, uint32_t(package.size()), kErrFileInvalid},
      {"engine region 0x7FFFFFFE", package, 0x7FFFFFFEu, kOk},
  };
  for (const Row &r : rows) {
    fs::remove(dir_ / "out" / "setup.ovr");
    EXPECT_EQ(ExtractEngine(r.block, r.region, dir_ / "out" / "setup.ovr"), r.expected) << r.what;
    EXPECT_EQ(fs::exists(dir_ / "out" / "setup.ovr"), r.expected == kOk) << r.what;
  }
  for (uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    DestroyArchive(archive_);
    InitArchive(archive_);
    auto off = Open({"abc"});
    AddEntry(W16("huge"), off[0], length, 0);
    EXPECT_EQ(ExtractFiles(archive_, Wide(dir_ / "out").c_str()), kErrNotEnoughMemory) << length;
    EXPECT_FALSE(fs::exists(dir_ / "out" / "huge")) << length;
  }
}

#ifndef _WIN32
// A full disk: a 64 KiB tmpfs. Needs the right to mount (root, as in CI).
TEST_F(Extraction, FullDiskDeletesThePartialFileAndReports112) {
  fs::path small = dir_ / "small";
  fs::create_directories(small);
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string big(256 * 1024, 'x');
  auto off = Open({"fits", big});
  AddEntry(W16("fits"), off[0], 4, 0);
  AddEntry(W16("big"), off[1], uint32_t(big.size()), 0);
  int status = ExtractFiles(archive_, Wide(small).c_str());
  bool bigLeft = fs::exists(small / "big");
  bool fitsLeft = fs::exists(small / "fits");
  umount(small.c_str());
  EXPECT_EQ(status, kErrDiskFull);
  EXPECT_FALSE(bigLeft);
  EXPECT_TRUE(fitsLeft);
}
#endif

}  // namespace
