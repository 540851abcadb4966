#include "archive/sfxarchive.h"

#include <string.h>

#include <new>

#include "archive/entryname.h"
#include "archive/keysection.h"
#include "archive/unpack.h"
#include "archive/signature.h"
#include "common/status.h"
#include "common/textconv.h"

namespace {

struct Chunk {
  char tag[4];
  uint32_t length;
  uint64_t end;            // position after the payload; 64-bit so a huge length cannot wrap
  const uint8_t *payload;  // nullptr when the payload runs past the container
};

// Walks a container's chunks in memory, front to back.
class ChunkCursor {
 public:
  ChunkCursor(const uint8_t *data, uint32_t size) : data_(data), size_(size), at_(0) {}
  // The next chunk's header. False when fewer than 8 bytes are left: a
  // header cut short ends the container's parse.
  bool Next(Chunk *chunk) {
    if (at_ >= size_ || size_ - at_ < kChunkHeaderSize) return false;
    memcpy(chunk->tag, data_ + at_, 4);
    chunk->length = LoadU32LE(data_ + at_ + 4);
    uint32_t payloadAt = at_ + kChunkHeaderSize;
    chunk->end = uint64_t(payloadAt) + chunk->length;
    chunk->payload = chunk->end <= size_ ? data_ + payloadAt : nullptr;
    return true;
  }
  // Moves behind chunk; false (the parse ends) when it runs past the container.
  bool Skip(const Chunk &chunk) {
    if (!chunk.payload) return false;
    at_ = uint32_t(chunk.end);
    return true;
  }

 private:
  const uint8_t *data_;
  uint32_t size_;
  uint32_t at_;
};

bool TagIs(const Chunk &chunk, const char *tag) { return memcmp(chunk.tag, tag, 4) == 0; }

// Takes a text payload as a wide string; false only when memory is short. A
// payload that runs past the container is skipped.
bool TakeText(const Chunk &chunk, WString *out) {
  if (!chunk.payload) return true;
  WChar *wide = ToWide(reinterpret_cast<const char *>(chunk.payload), chunk.length);
  if (!wide) return false;
  *out = wide;
  delete[] wide;
  return true;
}

// Runs parse over the payload of chunk, a nested container. A payload that
// runs past the container is skipped with status 0.
template <typename Parse>
int ParseNested(const Chunk &chunk, CSfxArchive &archive, Parse parse) {
  return chunk.payload ? parse(chunk.payload, chunk.length, archive) : int(kOk);
}

bool IsExtractMode(const uint8_t *text, uint32_t length) {
  return length == sizeof kModeExtract - 1 && memcmp(text, kModeExtract, length) == 0;
}

}  // namespace

void InitArchive(CSfxArchive &archive) {
  archive.mode = 0;
  archive.mainExeOffset = 0;
  archive.mainExeLength = 0;
  archive.keySlot = -1;
  archive.file.Close();
  archive.sfxName.clear();
  archive.commandTemplate.clear();
  archive.entries.clear();
}

int ParseFileRecord(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  SfxEntry entry;
  bool located = false;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagName)) {
      if (!TakeText(chunk, &entry.name)) return kErrNotEnoughMemory;
    } else if (TagIs(chunk, kTagEntryPointer)) {
      // A pointer that is not exactly 12 bytes, or is cut short, cannot be
      // trusted for any record: the whole open fails on it.
      if (chunk.length != kEntryPointerSize || !chunk.payload) return kErrFileInvalid;
      entry.dataOffset = LoadU32LE(chunk.payload);
      entry.dataLength = LoadU32LE(chunk.payload + 4);
      entry.time = int64_t(LoadU32LE(chunk.payload + 8));
      located = true;
    }
    if (!cursor.Skip(chunk)) break;
  }
  // Without a pointer the record says nothing about where its bytes lie.
  if (located && !archive.entries.push_back(entry)) return kErrNotEnoughMemory;
  return kOk;
}

int ParseFileList(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  int result = kOk;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagFile)) {
      int status = ParseNested(chunk, archive, ParseFileRecord);
      if (result == kOk) result = status;  // parsing goes on; the first failure counts
    }
    if (!cursor.Skip(chunk)) break;
  }
  return result;
}

int ParseDirectory(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  bool extractMode = false;  // the last MODE chunk read decides
  int result = kOk;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagSfxName) || TagIs(chunk, kTagCommandTemplate)) {
      WString *target = TagIs(chunk, kTagSfxName) ? &archive.sfxName : &archive.commandTemplate;
      if (!TakeText(chunk, target)) return kErrNotEnoughMemory;
    } else if (TagIs(chunk, kTagMode)) {
      if (chunk.payload) extractMode = IsExtractMode(chunk.payload, chunk.length);
    } else if (TagIs(chunk, kTagEnginePointer)) {
      if (chunk.length != kEnginePointerSize) return -1;
      if (chunk.payload) {
        archive.mainExeOffset = LoadU32LE(chunk.payload);
        archive.mainExeLength = LoadU32LE(chunk.payload + 4);
      }
    } else if (TagIs(chunk, kTagList)) {
      int status = ParseNested(chunk, archive, ParseFileList);
      if (result == kOk) result = status;
    }
    if (!cursor.Skip(chunk)) break;
  }
  if (!extractMode) return kErrInvalidParameter;
  archive.mode = 0;
  return result;
}

namespace {

int ReadDirectory(CSfxArchive &archive, uint32_t directoryOffset, uint32_t trailerStart) {
  if (directoryOffset > trailerStart) return kErrFileInvalid;
  uint32_t packedSize = trailerStart - directoryOffset;
  uint8_t *packed = new (std::nothrow) uint8_t[packedSize ? packedSize : 1];
  if (!packed) return kErrFileInvalid;
  uint8_t *directory = nullptr;
  uint32_t length = 0;
  uint32_t status = archive.file.ReadAt(directoryOffset, packed, packedSize) == kOk
                        ? UnpackPackage(packed, packedSize, &directory, &length)
                        : uint32_t(kPackageFailed);
  delete[] packed;
  if (status != 0) return kErrFileInvalid;
  int result = ParseDirectory(directory, length, archive);
  delete[] directory;
  return result;
}

}  // namespace

int64_t SelfExtractEnd(int kind, uint32_t dataEnd) {
  return kind == kTrailerTextDigest ? int64_t(dataEnd) - kDigestClosingGapSize : int64_t(dataEnd);
}

int VerifyArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                  const CountersignKey *countersignKeys, unsigned closings, int64_t *end) {
  int kind = -1;
  uint32_t dataEnd = 0;
  uint8_t payload[kSignatureSize];
  *end = -1;
  archive.countersign = kCountersignMissing;
  archive.countersignSlot = -1;
  if (FindSignatureTrailer(through, &kind, &dataEnd, payload) != 0) return kErrFileInvalid;
  if (kind != kTrailerTextSignature) *end = SelfExtractEnd(kind, dataEnd);
  // A closing this build does not run is refused before it is looked at.
  if (!ClosingRuns(kind, closings)) return kErrFileInvalid;
  int mode = kind == kTrailerTextDigest ? kVerifyDigest : kVerifySigned;
  CountersignRequest request = {countersignKeys, countersignKeys ? int(kCountersignKeySlots) : 0,
                                kCountersignMissing, -1};
  if (VerifySignedFile(mode, through, keys, &archive.keySlot, &request) != 0) return kErrFileInvalid;
  archive.countersign = request.result;
  archive.countersignSlot = request.slot;
  if (kind == kTrailerBinary && (closings & kRequiresCountersignature) && request.result != kCountersignVerified)
    return kErrFileInvalid;
  return kOk;
}

int ReadArchiveContents(CSfxArchive &archive, int64_t end) {
  if (int64_t(archive.file.Size()) < end || end < kSelfExtractTrailerSize) return kErrFileInvalid;

  uint32_t trailerStart = uint32_t(end - kSelfExtractTrailerSize);
  uint8_t trailer[kSelfExtractTrailerSize];
  if (archive.file.ReadAt(trailerStart, trailer, sizeof trailer) != kOk ||
      memcmp(trailer + 4, kMagicSelfExtract, sizeof kMagicSelfExtract) != 0)
    return kErrFileInvalid;
  uint32_t directoryOffset = LoadU32LE(trailer);

  int status = ReadDirectory(archive, directoryOffset, trailerStart);
  if (status != kOk) return status;
  // Entry names become paths: one that could leave the destination folder
  // makes the whole archive unusable.
  for (const SfxEntry &entry : archive.entries)
    if (!IsSafeEntryName(entry.name)) return kErrFileInvalid;
  return kOk;
}

int CheckArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                 const CountersignKey *countersignKeys, unsigned closings) {
  int64_t end;
  int status = VerifyArchive(archive, through, keys, countersignKeys, closings, &end);
  return status != kOk ? status : ReadArchiveContents(archive, end);
}

int OpenArchive(const WChar *path, CSfxArchive &archive, const KeyRecord *keys, unsigned closings,
                const CountersignKey *countersignKeys) {
  // One handle, taken before the checks and held to the end: while it is
  // open the file cannot be renamed, replaced or deleted, and the checks and
  // every later read go through it, so the file checked is the file read.
  if (archive.file.Open(path) != kOk) return kErrFileInvalid;
  return CheckArchive(archive, archive.file, keys, countersignKeys, closings);
}

int OpenOwnArchive(const WChar *path, CSfxArchive &archive, unsigned closings) {
  if (archive.file.Open(path) != kOk) return kErrFileInvalid;
  KeySection table;
  if (ReadKeySection(archive.file, &table) != kKeySectionRead) return kErrFileInvalid;
  return CheckArchive(archive, archive.file, table.keys, table.countersignKeys, closings);
}

void DestroyArchive(CSfxArchive &archive) {
  archive.file.Close();
  archive.entries.clear();
  archive.entries.shrink_to_fit();
  archive.sfxName.clear();
  archive.sfxName.shrink_to_fit();
  archive.commandTemplate.clear();
  archive.commandTemplate.shrink_to_fit();
}
