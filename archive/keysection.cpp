/*
 * Finds the stub's key table in a PE32 program image. FindKeyTable maps the RVA in directory
 * kKeyTableDirectory to the one section holding it, checks the magic and size there, and requires
 * that no other copy of the magic lies in the image; ReadKeySection then copies the fields.
 * LocateKeyTableForRecord goes the other way, from the single magic copy to its RVA.
 */
#include "archive/keysection.h"

#include <string.h>

#include "archive/pefields.h"

namespace {

// Bytes read per step; the buffer keeps 7 more so that consecutive chunks overlap.
const uint32_t kScanChunk = 4096;

// Calls found(offset) for each copy of magic in the image; stops early when
// found returns false.
template <typename Found>
bool ScanImage(DataSource &file, const PeLayout &layout, const char magic[8], Found found) {
  // Only bytes before PeImageEnd are searched, so data after the image is not scanned.
  uint32_t end = PeImageEnd(file, layout);
  uint8_t buffer[kScanChunk + 7];
  for (uint32_t at = 0; at < end;) {
    uint32_t count = end - at < sizeof buffer ? end - at : uint32_t(sizeof buffer);
    if (file.ReadAt(at, buffer, count) != 0) return false;
    for (uint32_t i = 0; i + 8 <= count; ++i)
      if (buffer[i] == uint8_t(magic[0]) && memcmp(buffer + i, magic, 8) == 0 && !found(at + i)) return true;
    if (count < 8) break;
    // Example: the first chunk reads 4103 bytes and tests starts 0 to 4095; the next begins at
    // 4096, so each start is tested once, and a copy at 4100 lies whole in it.
    at += count - 7;  // a copy across two chunks is seen whole in the second
    // Fewer than 8 bytes remain from at, so no copy can start there.
    if (at + 7 >= end) break;
  }
  return true;
}

// Each directory entry is 8 bytes, RVA then size, so entry 8 sits 64 bytes past the table's start;
// the image must declare more than 8 entries.
bool ReadRecordAt(const PeLayout &layout, uint32_t *recordAt) {
  if (layout.directoryCount <= kKeyTableDirectory) return false;
  *recordAt = uint32_t(layout.directories + kKeyTableDirectory * 8);
  return true;
}

}  // namespace

namespace {

constexpr uint8_t kMagicMask = 0x5A;
constexpr uint8_t kMaskedMagic[8] = {'K' ^ kMagicMask, 'O' ^ kMagicMask, 'R' ^ kMagicMask, 'K' ^ kMagicMask,
                                     'e' ^ kMagicMask, 'y' ^ kMagicMask, 's' ^ kMagicMask, '1' ^ kMagicMask};
constexpr bool MaskedMagicMatches() {
  for (int i = 0; i < 8; ++i)
    if ((kMaskedMagic[i] ^ kMagicMask) != uint8_t(kMagicKeySection[i])) return false;
  return true;
}
// Checked at compile time: unmasking gives exactly kMagicKeySection.
static_assert(MaskedMagicMatches(), "the masked copy of the key table's magic");

}  // namespace

// The magic, made at run time from a masked copy with a mask the compiler
// cannot fold: a program that links this holds no copy of the magic but
// its table's.
void KeyTableMagic(char magic[8]) {
  static volatile uint8_t mask = kMagicMask;
  uint8_t m = mask;
  for (int i = 0; i < 8; ++i) magic[i] = char(kMaskedMagic[i] ^ m);
}

int FindKeyTable(DataSource &file, KeyTableLocation *where) {
  char magic[8];
  KeyTableMagic(magic);
  PeLayout layout;
  if (!ReadPeLayout(file, &layout) || !layout.program || !layout.pe32) return kNotPe32Program;
  uint32_t rva = 0, ignored;
  if (!ReadPeDirectory(file, layout, kKeyTableDirectory, &rva, &ignored) || rva == 0) return kNoKeyTableRecord;
  int holders = 0;
  PeSection held = {};
  for (uint32_t i = 0; i < layout.sections; ++i) {
    PeSection section;
    if (!ReadPeSection(file, layout, i, &section)) return kNotPe32Program;
    // A section with no virtual size is measured by its raw size.
    uint32_t span = section.virtualSize ? section.virtualSize : section.rawSize;
    if (rva >= section.virtualAddress && rva - section.virtualAddress < span) {
      ++holders;
      held = section;
    }
  }
  if (holders == 0) return kKeyTableUnmapped;
  if (holders > 1) return kKeyTableClaimedTwice;
  uint32_t into = rva - held.virtualAddress;
  uint32_t span = held.virtualSize ? held.virtualSize : held.rawSize;
  uint8_t head[kKeySectionRecordsAt];
  uint32_t size;
  // The 16-byte head (magic, options, size) must lie wholly in the section's raw bytes before its
  // size is read.
  if (into >= held.rawSize || held.rawSize - into < sizeof head ||
      file.ReadAt(uint64_t(held.rawAt) + into, head, sizeof head) != 0 || memcmp(head, magic, 8) != 0)
    return kKeyTableMalformed;
  size = uint32_t(head[kKeySectionSizeAt]) | uint32_t(head[kKeySectionSizeAt + 1]) << 8 |
         uint32_t(head[kKeySectionSizeAt + 2]) << 16 | uint32_t(head[kKeySectionSizeAt + 3]) << 24;
  // The size must reach kKeySectionSize and fit both the raw and the virtual span left after into;
  // the subtractions cannot wrap, as into is below both.
  if (size < kKeySectionSize || size > held.rawSize - into || size > span - into) return kKeyTableMalformed;
  uint32_t offset = held.rawAt + into;
  bool alone = true;
  // The callback stops the scan at the first copy elsewhere, leaving alone false; a failed read
  // gives kNotPe32Program.
  if (!ScanImage(file, layout, magic, [&](uint32_t at) { return alone = at == offset; })) return kNotPe32Program;
  if (!alone) return kKeyTableMagicElsewhere;
  where->rva = rva;
  where->offset = offset;
  where->size = size;
  return kKeySectionRead;
}

int ReadKeySection(DataSource &file, KeySection *section, KeyTableLocation *where) {
  KeyTableLocation found;
  int status = FindKeyTable(file, &found);
  if (status != kKeySectionRead) return status;
  // Only kKeySectionSize bytes are copied, even when the stored size is larger; where is filled
  // only on success.
  uint8_t bytes[kKeySectionSize];
  if (file.ReadAt(found.offset, bytes, sizeof bytes) != 0) return kKeyTableMalformed;
  memcpy(section->magic, bytes, sizeof section->magic);
  section->options = LoadU32LE(bytes + kKeySectionOptionsAt);
  section->size = LoadU32LE(bytes + kKeySectionSizeAt);
  memcpy(section->keys, bytes + kKeySectionRecordsAt, sizeof section->keys);
  memcpy(section->countersignKeys, bytes + kKeySectionCountersignAt, sizeof section->countersignKeys);
  if (where) *where = found;
  return kKeySectionRead;
}

int LocateKeyTableForRecord(DataSource &file, uint32_t *recordAt, uint32_t *rva) {
  char magic[8];
  KeyTableMagic(magic);
  PeLayout layout;
  if (!ReadPeLayout(file, &layout) || !layout.program || !layout.pe32) return kNotPe32Program;
  if (!ReadRecordAt(layout, recordAt)) return kNoKeyTableRecord;
  int copies = 0;
  uint32_t offset = 0;
  // Counts copies and stops at the second; offset keeps the last one seen.
  if (!ScanImage(file, layout, magic, [&](uint32_t at) {
        offset = at;
        return ++copies < 2;
      }))
    return kNotPe32Program;
  if (copies != 1) return kKeyTableMagicElsewhere;
  int holders = 0;
  for (uint32_t i = 0; i < layout.sections; ++i) {
    PeSection section;
    if (!ReadPeSection(file, layout, i, &section)) return kNotPe32Program;
    // Sections are matched here by raw file range; the RVA is the section's address plus the
    // distance into its raw data.
    if (offset >= section.rawAt && offset - section.rawAt < section.rawSize) {
      ++holders;
      *rva = section.virtualAddress + (offset - section.rawAt);
    }
  }
  // recordAt is already set even when this or an earlier check fails.
  return holders == 1 ? int(kKeySectionRead) : int(kKeyTableUnmapped);
}
