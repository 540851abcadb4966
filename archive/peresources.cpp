#include "archive/peresources.h"

namespace {

const uint32_t kSubdirectory = 0x80000000u;
const uint32_t kNamedEntry = 0x80000000u;

// The entry of directory (an offset into the resource section) whose id is
// wanted (kFirstResourceId: the first numbered one); its target's offset
// into the section, with the subdirectory bit.
bool FindEntry(DataSource &file, const PeLayout &layout, uint32_t root, uint32_t directory, uint32_t wanted,
               uint32_t *id, uint32_t *target) {
  uint32_t at, named, numbered;
  if (!PeFileOffset(file, layout, root + directory, 16, &at) || !ReadU16LE(file, uint64_t(at) + 12, &named) ||
      !ReadU16LE(file, uint64_t(at) + 14, &numbered))
    return false;
  for (uint32_t i = 0; i < named + numbered; ++i) {
    uint32_t entry, name;
    if (!PeFileOffset(file, layout, root + directory + 16 + i * 8, 8, &entry) || !ReadU32LE(file, entry, &name) ||
        !ReadU32LE(file, uint64_t(entry) + 4, target))
      return false;
    if (name & kNamedEntry) continue;
    if (wanted != kFirstResourceId && name != wanted) continue;
    *id = name;
    return true;
  }
  return false;
}

}  // namespace

bool FindPeResource(DataSource &file, const PeLayout &layout, uint32_t type, uint32_t id, PeResource *found) {
  uint32_t root, rootSize, ignored, byId, byLanguage, data;
  if (!ReadPeDirectory(file, layout, kPeResourceDirectory, &root, &rootSize) || root == 0) return false;
  // Type, then id, then the first language: each level a directory whose
  // 8-byte entries follow its 16-byte header.
  if (!FindEntry(file, layout, root, 0, type, &ignored, &byId) || !(byId & kSubdirectory)) return false;
  if (!FindEntry(file, layout, root, byId & ~kSubdirectory, id, &found->id, &byLanguage) ||
      !(byLanguage & kSubdirectory))
    return false;
  if (!FindEntry(file, layout, root, byLanguage & ~kSubdirectory, kFirstResourceId, &ignored, &data) ||
      (data & kSubdirectory))
    return false;
  uint32_t entry, dataRva;
  if (!PeFileOffset(file, layout, root + data, 16, &entry) || !ReadU32LE(file, entry, &dataRva) ||
      !ReadU32LE(file, uint64_t(entry) + 4, &found->size))
    return false;
  return PeFileOffset(file, layout, dataRva, found->size, &found->offset);
}
