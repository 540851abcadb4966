#include "archive/sfxarchive.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "archive/checkstatus.h"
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
OpenStatus ParseNested(const Chunk &chunk, CSfxArchive &archive, Parse parse) {
  return chunk.payload ? parse(chunk.payload, chunk.length, archive) : kOpened;
}

bool IsExtractMode(const uint8_t *text, uint32_t length) {
  return length == sizeof kModeExtract - 1 && memcmp(text, kModeExtract, length) == 0;
}

}  // namespace

void InitArchive(CSfxArchive &archive) {
  archive.mode = 0;
  archive.mainExeOffset = 0;
  archive.mainExeLength = 0;
  archive.facts = OpenFacts();
  archive.mainExeBytes = nullptr;
  archive.mainExeUnpacked = 0;
  archive.file.Close();
  archive.sfxName.clear();
  archive.commandTemplate.clear();
  archive.entries.clear();
}

OpenStatus ParseFileRecord(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  SfxEntry entry;
  bool located = false;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagName)) {
      if (!TakeText(chunk, &entry.name)) return kOpenOutOfMemory;
    } else if (TagIs(chunk, kTagEntryPointer)) {
      // A pointer that is not exactly 12 bytes, or is cut short, cannot be
      // trusted for any record: the whole open fails on it.
      if (chunk.length != kEntryPointerSize || !chunk.payload) return kOpenDirectoryDamaged;
      entry.dataOffset = LoadU32LE(chunk.payload);
      entry.dataLength = LoadU32LE(chunk.payload + 4);
      entry.time = int64_t(LoadU32LE(chunk.payload + 8));
      located = true;
    }
    if (!cursor.Skip(chunk)) break;
  }
  // Without a pointer the record says nothing about where its bytes lie.
  if (located && !archive.entries.push_back(entry)) return kOpenOutOfMemory;
  return kOpened;
}

OpenStatus ParseFileList(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  OpenStatus result = kOpened;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagFile)) {
      OpenStatus status = ParseNested(chunk, archive, ParseFileRecord);
      if (result == kOpened) result = status;  // parsing goes on; the first failure counts
    }
    if (!cursor.Skip(chunk)) break;
  }
  return result;
}

OpenStatus ParseDirectory(const uint8_t *data, uint32_t size, CSfxArchive &archive) {
  bool extractMode = false;  // the last MODE chunk read decides
  OpenStatus result = kOpened;
  ChunkCursor cursor(data, size);
  Chunk chunk;
  while (cursor.Next(&chunk)) {
    if (TagIs(chunk, kTagSfxName) || TagIs(chunk, kTagCommandTemplate)) {
      WString *target = TagIs(chunk, kTagSfxName) ? &archive.sfxName : &archive.commandTemplate;
      if (!TakeText(chunk, target)) return kOpenOutOfMemory;
    } else if (TagIs(chunk, kTagMode)) {
      if (chunk.payload) extractMode = IsExtractMode(chunk.payload, chunk.length);
    } else if (TagIs(chunk, kTagEnginePointer)) {
      if (chunk.length != kEnginePointerSize) return kOpenEnginePointerBad;
      if (chunk.payload) {
        archive.mainExeOffset = LoadU32LE(chunk.payload);
        archive.mainExeLength = LoadU32LE(chunk.payload + 4);
      }
    } else if (TagIs(chunk, kTagList)) {
      OpenStatus status = ParseNested(chunk, archive, ParseFileList);
      if (result == kOpened) result = status;
    }
    if (!cursor.Skip(chunk)) break;
  }
  if (!extractMode) return kOpenModeNotExtract;
  archive.mode = 0;
  return result;
}

namespace {

OpenStatus ReadDirectory(DataSource &file, CSfxArchive &archive, uint32_t directoryOffset, uint32_t trailerStart) {
  if (directoryOffset > trailerStart) return kOpenDirectoryDamaged;
  uint32_t packedSize = trailerStart - directoryOffset;
  uint8_t *packed = new (std::nothrow) uint8_t[packedSize ? packedSize : 1];
  if (!packed) {
    archive.facts.osError = kErrNotEnoughMemory;
    return kOpenReadFailed;
  }
  int read = file.ReadAt(directoryOffset, packed, packedSize);
  uint8_t *directory = nullptr;
  uint32_t length = 0;
  uint32_t unpacked = read == kOk ? UnpackPackage(packed, packedSize, &directory, &length) : 0;
  delete[] packed;
  if (read != kOk) {
    archive.facts.osError = read;
    return kOpenReadFailed;
  }
  if (unpacked != 0) return kOpenDirectoryDamaged;
  OpenStatus result = ParseDirectory(directory, length, archive);
  delete[] directory;
  return result;
}

}  // namespace

int64_t SelfExtractEnd(int kind, uint32_t dataEnd) {
  return kind == kTrailerTextDigest ? int64_t(dataEnd) - kDigestClosingGapSize : int64_t(dataEnd);
}

OpenStatus VerifyArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                         const CountersignKey *countersignKeys, unsigned closings, PieceUnpack *unpack) {
  if (unpack) unpack->bytes = nullptr;
  OpenFacts &facts = archive.facts;
  facts.end = -1;
  facts.countersign = kCountersignMissing;
  facts.countersignSlot = -1;
  uint8_t payload[kSignatureSize];
  if (FindSignatureTrailer(through, &facts.kind, &facts.dataEnd, payload) != 0) {
    facts.kind = -1;
    return kOpenNoTrailer;
  }
  if (facts.kind != kTrailerTextSignature) facts.end = SelfExtractEnd(facts.kind, facts.dataEnd);
  // A closing this build does not run is refused before it is looked at.
  if (!ClosingRuns(facts.kind, closings)) return kOpenClosingRefused;
  int mode = facts.kind == kTrailerTextDigest ? kVerifyDigest : kVerifySigned;
  CountersignRequest request = {countersignKeys, countersignKeys ? int(kCountersignKeySlots) : 0,
                                kCountersignMissing, -1};
  uint32_t verified = VerifySignedFile(mode, through, keys, &facts.keySlot, &request, unpack);
  if (verified == kSignatureFailed) return kOpenBadSignature;
  if (verified != 0) {
    facts.osError = int(verified);
    return kOpenReadFailed;
  }
  facts.countersign = request.result;
  facts.countersignSlot = request.slot;
  if (facts.kind == kTrailerBinary && (closings & kRequiresCountersignature) && request.result != kCountersignVerified) {
    if (unpack) {
      free(unpack->bytes);
      unpack->bytes = nullptr;
    }
    return kOpenBadCountersignature;
  }
  return kOpened;
}

namespace {

// ReadArchiveContents's parse, of file into archive.
OpenStatus ReadContents(DataSource &file, CSfxArchive &archive, int64_t end) {
  if (int64_t(file.Size()) < end || end < kSelfExtractTrailerSize) return kOpenNoSelfExtractTrailer;

  uint32_t trailerStart = uint32_t(end - kSelfExtractTrailerSize);
  uint8_t trailer[kSelfExtractTrailerSize];
  int read = file.ReadAt(trailerStart, trailer, sizeof trailer);
  if (read != kOk) {
    archive.facts.osError = read;
    return kOpenReadFailed;
  }
  if (memcmp(trailer + 4, kMagicSelfExtract, sizeof kMagicSelfExtract) != 0) return kOpenNoSelfExtractTrailer;
  uint32_t directoryOffset = LoadU32LE(trailer);

  OpenStatus status = ReadDirectory(file, archive, directoryOffset, trailerStart);
  if (status != kOpened) return status;
  // Entry names become paths: one that could leave the destination folder
  // makes the whole archive unusable.
  for (const SfxEntry &entry : archive.entries)
    if (!IsSafeEntryName(entry.name)) return kOpenUnsafeName;
  return kOpened;
}

// An engine larger than this is decoded after the check, from the file.
const uint32_t kEarlyEngineLargest = 32u << 20;

// Where the main-exe package lies by the directory as it reads now, before
// any check: only a guess of what to decode while the check runs. False
// when there is nothing to guess from.
bool GuessMainExe(DataSource &file, PieceUnpack *unpack) {
  int kind;
  uint32_t dataEnd;
  uint8_t payload[kSignatureSize];
  if (FindSignatureTrailer(file, &kind, &dataEnd, payload) != 0 || kind != kTrailerBinary) return false;
  CSfxArchive scratch;
  if (ReadContents(file, scratch, SelfExtractEnd(kind, dataEnd)) != kOpened || scratch.mainExeLength == 0)
    return false;
  *unpack = {scratch.mainExeOffset, scratch.mainExeLength, kEarlyEngineLargest, malloc, nullptr, 0};
  return true;
}

}  // namespace

OpenStatus ReadArchiveContents(CSfxArchive &archive, int64_t end) { return ReadContents(archive.file, archive, end); }

OpenStatus CheckArchive(CSfxArchive &archive, DataSource &through, const KeyRecord *keys,
                        const CountersignKey *countersignKeys, unsigned closings) {
  OpenStatus status = VerifyArchive(archive, through, keys, countersignKeys, closings);
  return status != kOpened ? status : ReadArchiveContents(archive, archive.facts.end);
}

namespace {

OpenStatus OpenHeld(CSfxArchive &archive, const WChar *path) {
  archive.facts.osError = archive.file.Open(path);
  return archive.facts.osError == kOk ? kOpened : kOpenCannotOpen;
}

}  // namespace

OpenStatus OpenArchive(const WChar *path, CSfxArchive &archive, const KeyRecord *keys, unsigned closings,
                       const CountersignKey *countersignKeys) {
  // One handle, taken before the checks and held to the end: while it is
  // open the file cannot be renamed, replaced or deleted, and the checks and
  // every later read go through it, so the file checked is the file read.
  OpenStatus status = OpenHeld(archive, path);
  return status != kOpened ? status : CheckArchive(archive, archive.file, keys, countersignKeys, closings);
}

OpenStatus OpenOwnArchive(const WChar *path, CSfxArchive &archive, unsigned closings) {
  OpenStatus status = OpenHeld(archive, path);
  if (status != kOpened) return status;
  KeySection table;
  archive.facts.keyTable = ReadKeySection(archive.file, &table);
  if (archive.facts.keyTable != kKeySectionRead) return kOpenKeyTableUnreadable;
  PieceUnpack early;
  bool guessed = GuessMainExe(archive.file, &early);
  status = VerifyArchive(archive, archive.file, table.keys, table.countersignKeys, closings,
                         guessed ? &early : nullptr);
  if (status == kOpened) status = ReadArchiveContents(archive, archive.facts.end);
  // The early bytes were decoded from hashed pieces at the region guessed
  // from the directory before the check; they are the engine only if the
  // directory read after the check names that same region. Else they are
  // dropped and the engine is decoded from the held file as it would be
  // without them.
  if (guessed && status == kOpened && early.bytes && early.offset == archive.mainExeOffset &&
      early.length == archive.mainExeLength) {
    archive.mainExeBytes = early.bytes;
    archive.mainExeUnpacked = early.produced;
  } else if (guessed) {
    free(early.bytes);
  }
  return status;
}

void DestroyArchive(CSfxArchive &archive) {
  archive.file.Close();
  free(archive.mainExeBytes);
  archive.mainExeBytes = nullptr;
  archive.mainExeUnpacked = 0;
  archive.entries.clear();
  archive.entries.shrink_to_fit();
  archive.sfxName.clear();
  archive.sfxName.shrink_to_fit();
  archive.commandTemplate.clear();
  archive.commandTemplate.shrink_to_fit();
}
