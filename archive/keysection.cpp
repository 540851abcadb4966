#include "archive/keysection.h"

#include <string.h>

namespace {

enum { kPe32Magic = 0x10B, kSectionHeaderSize = 40 };

uint32_t Le(const uint8_t *p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

int ReadKeySection(CGenFile &file, KeySection *section) {
  uint8_t dos[64], pe[24], magic[2];
  if (!ReadAt(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return kNotPe32Program;
  uint32_t peAt = Le(dos + 60, 4);
  if (!ReadAt(file, peAt, pe, sizeof pe) || memcmp(pe, "PE\0\0", 4) != 0) return kNotPe32Program;
  uint32_t sections = Le(pe + 6, 2), optionalSize = Le(pe + 20, 2);
  if (!ReadAt(file, uint64_t(peAt) + 24, magic, 2) || Le(magic, 2) != kPe32Magic) return kNotPe32Program;
  uint64_t table = uint64_t(peAt) + 24 + optionalSize;
  for (uint32_t i = 0; i < sections; ++i) {
    uint8_t header[kSectionHeaderSize];
    if (!ReadAt(file, table + i * kSectionHeaderSize, header, sizeof header)) return kNotPe32Program;
    if (memcmp(header, kKeySectionName, sizeof kKeySectionName) != 0) continue;
    uint32_t virtualSize = Le(header + 8, 4), rawSize = Le(header + 16, 4), rawAt = Le(header + 20, 4);
    uint8_t bytes[kKeySectionSize];
    if (virtualSize < kKeySectionSize || rawSize < kKeySectionSize || !ReadAt(file, rawAt, bytes, sizeof bytes) ||
        memcmp(bytes, kMagicKeySection, sizeof kMagicKeySection) != 0)
      return kNoKeySection;
    memcpy(section->magic, bytes, sizeof section->magic);
    section->options = Le(bytes + kKeySectionOptionsAt, 4);
    section->reserved = Le(bytes + kKeySectionOptionsAt + 4, 4);
    memcpy(section->keys, bytes + kKeySectionRecordsAt, sizeof section->keys);
    return kKeySectionRead;
  }
  return kNoKeySection;
}
