#include "archive/sfxarchive.h"

#include <string.h>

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
  uint64_t end;  // position after the payload; 64-bit so a huge length cannot wrap
};

// Reads the next chunk header. False when fewer than 8 bytes are left: a
// header cut short ends the container's parse.
bool NextChunk(CGenFile &file, Chunk *chunk) {
  uint32_t size = file.GetSize();
  if (file.m_position >= size || size - file.m_position < kChunkHeaderSize) return false;
  for (char &c : chunk->tag) file.Read(&c, 1);
  chunk->length = ReadU32LE(file);
  chunk->end = uint64_t(file.m_position) + chunk->length;
  return true;
}

bool TagIs(const Chunk &chunk, const char *tag) { return memcmp(chunk.tag, tag, 4) == 0; }

bool FitsIn(CGenFile &file, const Chunk &chunk) { return chunk.end <= file.GetSize(); }

// Takes a text payload as a wide string; false only when memory is short.
bool TakeText(CGenFile &file, const Chunk &chunk, WString *out) {
  uint8_t *block = file.ReadBlock(chunk.length);
  if (!block) return true;  // runs past the container: skipped
  WChar *wide = ToWide(reinterpret_cast<const char *>(block), chunk.length);
  file.ReleaseBlock(block);
  if (!wide) return false;
  *out = wide;
  delete[] wide;
  return true;
}

// Runs parse over the payload of chunk as a nested memory file. A payload
// that runs past the container is skipped with status 0.
template <typename Parse>
int ParseNested(CGenFile &file, const Chunk &chunk, CSfxArchive &archive, Parse parse) {
  uint8_t *block = file.ReadBlock(chunk.length);
  if (!block) return kOk;
  CMFile nested;
  int status = nested.Attach(block, chunk.length) ? parse(nested, archive) : int(kOk);
  nested.Close();
  file.ReleaseBlock(block);
  return status;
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

int ParseFileRecord(CGenFile &record, CSfxArchive &archive) {
  SfxEntry entry;
  bool located = false;
  Chunk chunk;
  while (NextChunk(record, &chunk)) {
    if (TagIs(chunk, kTagName)) {
      if (!TakeText(record, chunk, &entry.name)) return kErrNotEnoughMemory;
    } else if (TagIs(chunk, kTagEntryPointer)) {
      // A pointer that is not exactly 12 bytes, or is cut short, cannot be
      // trusted for any record: the whole open fails on it.
      if (chunk.length != kEntryPointerSize || !FitsIn(record, chunk)) return kErrFileInvalid;
      entry.dataOffset = ReadU32LE(record);
      entry.dataLength = ReadU32LE(record);
      entry.time = int64_t(ReadU32LE(record));
      located = true;
    }
    if (!FitsIn(record, chunk) || record.Seek(int32_t(chunk.end), 0) != int32_t(chunk.end)) break;
  }
  // Without a pointer the record says nothing about where its bytes lie.
  if (located && !archive.entries.push_back(entry)) return kErrNotEnoughMemory;
  return kOk;
}

int ParseFileList(CGenFile &list, CSfxArchive &archive) {
  int result = kOk;
  Chunk chunk;
  while (NextChunk(list, &chunk)) {
    if (TagIs(chunk, kTagFile)) {
      int status = ParseNested(list, chunk, archive, ParseFileRecord);
      if (result == kOk) result = status;  // parsing goes on; the first failure counts
    }
    if (!FitsIn(list, chunk) || list.Seek(int32_t(chunk.end), 0) != int32_t(chunk.end)) break;
  }
  return result;
}

int ParseDirectory(CGenFile &directory, CSfxArchive &archive) {
  bool extractMode = false;  // the last MODE chunk read decides
  int result = kOk;
  Chunk chunk;
  while (NextChunk(directory, &chunk)) {
    if (TagIs(chunk, kTagSfxName) || TagIs(chunk, kTagCommandTemplate)) {
      WString *target = TagIs(chunk, kTagSfxName) ? &archive.sfxName : &archive.commandTemplate;
      if (!TakeText(directory, chunk, target)) return kErrNotEnoughMemory;
    } else if (TagIs(chunk, kTagMode)) {
      uint8_t *block = directory.ReadBlock(chunk.length);
      if (block) {
        extractMode = IsExtractMode(block, chunk.length);
        directory.ReleaseBlock(block);
      }
    } else if (TagIs(chunk, kTagEnginePointer)) {
      if (chunk.length != kEnginePointerSize) return -1;
      if (FitsIn(directory, chunk)) {
        archive.mainExeOffset = ReadU32LE(directory);
        archive.mainExeLength = ReadU32LE(directory);
      }
    } else if (TagIs(chunk, kTagList)) {
      int status = ParseNested(directory, chunk, archive, ParseFileList);
      if (result == kOk) result = status;
    }
    if (!FitsIn(directory, chunk) || directory.Seek(int32_t(chunk.end), 0) != int32_t(chunk.end)) break;
  }
  if (!extractMode) return kErrInvalidParameter;
  archive.mode = 0;
  return result;
}

namespace {

int ReadDirectory(CSfxArchive &archive, uint32_t directoryOffset, uint32_t trailerStart) {
  if (directoryOffset > trailerStart) return kErrFileInvalid;
  if (archive.file.Seek(int32_t(directoryOffset), 0) != int32_t(directoryOffset)) return kErrFileInvalid;
  uint8_t *block = archive.file.ReadBlock(trailerStart - directoryOffset);
  if (!block) return kErrFileInvalid;
  CMFile packed;
  uint8_t *directory = nullptr;
  uint32_t length = 0;
  uint32_t status = packed.Attach(block, trailerStart - directoryOffset)
                        ? UnpackPackage(packed, &directory, &length)
                        : uint32_t(kPackageFailed);
  packed.Close();
  archive.file.ReleaseBlock(block);
  if (status != 0) return kErrFileInvalid;

  CMFile unpacked;
  int result = int(kErrFileInvalid);
  if (unpacked.Attach(directory, length)) result = ParseDirectory(unpacked, archive);
  unpacked.Close();
  delete[] directory;
  return result;
}

}  // namespace

int64_t SelfExtractEnd(int kind, uint32_t dataEnd) {
  return kind == kTrailerTextDigest ? int64_t(dataEnd) - kDigestClosingGapSize : int64_t(dataEnd);
}

int VerifyArchive(CSfxArchive &archive, CUFile &through, const KeyRecord *keys,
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
  if (int64_t(archive.file.GetSize()) < end || end < kSelfExtractTrailerSize) return kErrFileInvalid;

  uint32_t trailerStart = uint32_t(end - kSelfExtractTrailerSize);
  if (archive.file.Seek(int32_t(trailerStart), 0) != int32_t(trailerStart)) return kErrFileInvalid;
  uint32_t directoryOffset = ReadU32LE(archive.file);
  char magic[16];
  if (!archive.file.Read(magic, sizeof magic) || memcmp(magic, kMagicSelfExtract, sizeof magic) != 0)
    return kErrFileInvalid;

  int status = ReadDirectory(archive, directoryOffset, trailerStart);
  if (status != kOk) return status;
  // Entry names become paths: one that could leave the destination folder
  // makes the whole archive unusable.
  for (const SfxEntry &entry : archive.entries)
    if (!IsSafeEntryName(entry.name)) return kErrFileInvalid;
  return kOk;
}

int OpenArchive(const WChar *path, CSfxArchive &archive, const KeyRecord *keys, unsigned closings,
                const CountersignKey *countersignKeys) {
  // One handle, taken before the checks and held to the end: while it is
  // open the file cannot be renamed, replaced or deleted, and the checks and
  // every later read go through it, so the file checked is the file read.
  if (!archive.file.OpenRead(path)) return kErrFileInvalid;
  int64_t end;
  int status = VerifyArchive(archive, archive.file, keys, countersignKeys, closings, &end);
  return status != kOk ? status : ReadArchiveContents(archive, end);
}

int OpenOwnArchive(const WChar *path, CSfxArchive &archive, unsigned closings) {
  if (!archive.file.OpenRead(path)) return kErrFileInvalid;
  KeySection table;
  if (ReadKeySection(archive.file, &table) != kKeySectionRead) return kErrFileInvalid;
  int64_t end;
  int status = VerifyArchive(archive, archive.file, table.keys, table.countersignKeys, closings, &end);
  return status != kOk ? status : ReadArchiveContents(archive, end);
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
