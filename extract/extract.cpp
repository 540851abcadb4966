#include "extract/extract.h"

#include <stdlib.h>
#include <string.h>

#include "archive/unpack.h"
#include "common/status.h"
#include "extract/fsops.h"
#include "workspace/joinpath.h"

namespace {

// Entries and the engine's package move through one buffer of this size,
// never a block of their whole length: a 32-bit process rarely has room for
// one block the size of a large entry. Chosen by measurement (bench/README.md).
const uint32_t kPieceSize = 1u << 20;

// Offsets are 32-bit unsigned in the archive, but no installer reaches
// 2 GiB: an offset beyond is refused, one past the end reads as zeros.
bool Reachable(uint32_t offset) { return offset <= 0x7FFFFFFFu; }

// The piece buffer, owned for one operation.
class Pieces {
 public:
  Pieces() : data_(static_cast<uint8_t *>(malloc(kPieceSize))) {}
  ~Pieces() { free(data_); }
  Pieces(const Pieces &) = delete;
  Pieces &operator=(const Pieces &) = delete;
  uint8_t *data() const { return data_; }

 private:
  uint8_t *data_;
};

// Reads the stored bytes of one region of the archive piece by piece. Bytes
// past the end of the file read as zero, as a whole-region read left them.
class RegionReader {
 public:
  RegionReader(DataSource &file, uint32_t offset, uint32_t length)
      : file_(file), at_(offset), left_(length), ended_(false) {}
  uint32_t left() const { return left_; }
  // Fills up to size bytes of piece; returns the count (0 at the region's end).
  uint32_t Read(uint8_t *piece, uint32_t size) {
    uint32_t n = left_ < size ? left_ : size;
    uint32_t got = 0;
    if (!ended_ && n) ended_ = ReadUpTo(file_, at_, piece, n, &got) != kOk || got < n;
    if (got < n) memset(piece + got, 0, n - got);
    at_ += n;
    left_ -= n;
    return n;
  }

 private:
  DataSource &file_;
  uint64_t at_;
  uint32_t left_;
  bool ended_;
};

// The packed stream of the engine's package, from the region behind its header.
class RegionSource : public PackedSource {
 public:
  RegionSource(RegionReader &region, uint8_t *piece, uint32_t size) : region_(region), piece_(piece), size_(size) {}
  uint32_t Next(const uint8_t **data) override {
    *data = piece_;
    return region_.Read(piece_, size_);
  }

 private:
  RegionReader &region_;
  uint8_t *piece_;
  uint32_t size_;
};

// Writes unpacked pieces to an output file. After the first failure (or
// with no file at all) it only counts, so that the decoder still runs to its
// end: a damaged package reports 1006 even when the file cannot be written.
class FileSink : public UnpackSink {
 public:
  FileSink(CreatedFile *file, uint8_t *piece, uint32_t size) : file_(file), piece_(piece), size_(size), failed_(!file) {}
  bool failed() const { return failed_; }
  uint8_t *Room(uint32_t *size) override {
    *size = size_;
    return piece_;
  }
  int Filled(uint32_t count) override {
    if (!failed_) failed_ = file_->Write(piece_, count) != kOk;
    return 0;
  }

 private:
  CreatedFile *file_;
  uint8_t *piece_;
  uint32_t size_;
  bool failed_;
};

// Copies one entry's stored bytes to path. A file whose write fails is
// deleted. Returns 0 or the output file's Win32 error, never 0 for a failure.
int CopyEntry(DataSource &archive, uint32_t offset, uint32_t length, const WChar *path, uint8_t *piece) {
  CreatedFile out;
  int status = out.Create(path);
  if (status != kOk) return status;
  RegionReader region(archive, offset, length);
  while (status == kOk && region.left()) {
    uint32_t n = region.Read(piece, kPieceSize);
    status = out.Write(piece, n);
  }
  out.Close();
  if (status != kOk) RemoveFile(path);
  return status;
}

int ExtractEntry(const SfxEntry &entry, CSfxArchive &archive, const WChar *folder, uint8_t *piece,
                 ExtractProgress *progress) {
  if (!Reachable(entry.dataOffset)) return kErrFileInvalid;
  if (entry.dataLength >= kImpossibleLength) return kErrNotEnoughMemory;
  WString target = JoinPath(folder, entry.name.c_str());
  int result = CopyEntry(archive.file, entry.dataOffset, entry.dataLength, target.c_str(), piece);
  if (result != kOk) return result;
  if (progress) progress->Advance(entry.dataLength);
  SetFileTimes(target.c_str(), entry.time);
  return kOk;
}

// Writes bytes unpacked during the check. 0, or 82 when the file cannot be
// made or written (the file is then deleted).
int WriteUnpacked(const uint8_t *bytes, uint32_t length, const WChar *path) {
  CreatedFile out;
  if (out.Create(path) != kOk) return kErrCannotMake;
  bool ok = out.Write(bytes, length) == kOk;
  out.Close();
  if (ok) return kOk;
  RemoveFile(path);
  return kErrCannotMake;
}

}  // namespace

int ExtractMainExe(CSfxArchive &archive, const WChar *path) {
  if (archive.mainExeBytes) return WriteUnpacked(archive.mainExeBytes, archive.mainExeUnpacked, path);
  return UnpackRegion(archive, archive.mainExeOffset, archive.mainExeLength, path);
}

int CopyRegion(CSfxArchive &archive, uint32_t offset, uint32_t length, const WChar *path) {
  if (!Reachable(offset)) return kErrFileInvalid;
  if (length >= kImpossibleLength) return kErrNotEnoughMemory;
  Pieces pieces;
  if (!pieces.data()) return kErrNotEnoughMemory;
  return CopyEntry(archive.file, offset, length, path, pieces.data());
}

int UnpackRegion(CSfxArchive &archive, uint32_t offset, uint32_t length, const WChar *path) {
  if (!Reachable(offset)) return kErrFileInvalid;
  if (length >= kImpossibleLength) return kErrFileInvalid;
  Pieces pieces;
  if (!pieces.data()) return kErrFileInvalid;
  // Half the buffer takes packed input, half unpacked output.
  const uint32_t half = kPieceSize / 2;
  uint8_t *input = pieces.data();
  uint8_t *output = pieces.data() + half;

  RegionReader region(archive.file, offset, length);
  const uint32_t headerBytes = region.Read(input, kPackageHeaderSize);
  PackageHeader header;
  if (ParseRegionHeader(input, headerBytes, length, &header) != 0) return kErrFileInvalid;
  RegionReader packed(archive.file, offset + headerBytes, header.packedLength);

  CreatedFile file;
  const bool created = file.Create(path) == kOk;
  FileSink sink(created ? &file : nullptr, output, half);
  RegionSource source(packed, input, half);
  uint32_t produced = 0;
  int status = UnpackStream(header.packer, source, header.unpackedLength, sink, &produced);
  file.Close();
  if (status == 0 && !sink.failed()) return kOk;
  if (created) RemoveFile(path);
  return status != 0 ? kErrFileInvalid : kErrCannotMake;
}

int ExtractFiles(CSfxArchive &archive, const WChar *folder, ExtractProgress *progress) {
  uint32_t total = 0;
  for (const SfxEntry &entry : archive.entries) total += entry.dataLength;
  if (progress) progress->SetTotal(total);
  if (archive.entries.empty()) return kOk;
  Pieces pieces;
  if (!pieces.data()) return kErrNotEnoughMemory;
  for (const SfxEntry &entry : archive.entries) {
    int status = ExtractEntry(entry, archive, folder, pieces.data(), progress);
    if (status != kOk) return status;
  }
  return kOk;
}
