/*
 * Reads PE header fields straight from a DataSource at fixed offsets. ReadPeLayout finds the PE
 * header through the offset stored at 60 and records where the data directories, section table,
 * checksum and certificate-table entry lie; the other readers take that layout to read directories
 * and section headers or to map an RVA to a file offset. IsCertificateTable separately checks that
 * a byte range parses as certificate entries.
 */
#include "archive/pefields.h"

#include <string.h>

namespace {

// Each certificate entry starts with a 4-byte length, a 2-byte revision and a 2-byte type.
const uint32_t kCertificateHeaderSize = 8;
// Real tables hold one entry (a nested signature lives inside it); a table
// of thousands of tiny entries is not worth reading header by header.
const int kMostCertificates = 64;

bool KnownRevision(uint32_t revision) { return revision == 0x0100 || revision == 0x0200; }
// X.509, PKCS#7 signed data, reserved, terminal-server stack.
bool KnownType(uint32_t type) { return type >= 1 && type <= 4; }

}  // namespace

bool ReadPeLayout(DataSource &file, PeLayout *layout) {
  uint8_t mz[2];
  if (file.ReadAt(0, mz, 2) != 0) return false;
  const bool program = mz[0] == 'M' && mz[1] == 'Z';
  if (!program && !(mz[0] == 'Z' && mz[1] == 'M')) return false;
  uint32_t pe, machine, optionalSize, sections, magic, directories;
  uint8_t signature[4];
  if (!ReadU32LE(file, 60, &pe) || file.ReadAt(pe, signature, 4) != 0) return false;
  if (memcmp(signature, "PE\0\0", 4) != 0) return false;
  // COFF header at pe + 4: machine, section count at +2, optional header's size at +16.
  if (!ReadU16LE(file, uint64_t(pe) + 4, &machine) || !ReadU16LE(file, uint64_t(pe) + 6, &sections)) return false;
  if (!ReadU16LE(file, uint64_t(pe) + 20, &optionalSize) || optionalSize < 96) return false;
  if (!ReadU16LE(file, uint64_t(pe) + 24, &magic)) return false;
  *layout = PeLayout();
  layout->program = program;
  layout->pe = pe;
  layout->wide = machine == 0x0200 || machine == 0x8664;
  layout->pe32 = magic == 0x10B;
  if (layout->pe32 && !ReadU32LE(file, uint64_t(pe) + 24 + 28, &layout->imageBase)) return false;
  // The directory count sits at 92 (108 in the 64-bit layout), entries follow.
  uint32_t countAt = layout->wide ? 108 : 92;
  if (!ReadU32LE(file, uint64_t(pe) + 24 + countAt, &directories)) return false;
  layout->directories = uint64_t(pe) + 24 + countAt + 4;
  layout->directoryCount = directories;
  // The section table follows the optional header by the size the COFF header states, whatever the
  // directory count.
  layout->sectionTable = uint64_t(pe) + 24 + optionalSize;
  layout->sections = sections;
  // The checksum sits 64 bytes into the optional header in both layouts.
  layout->checksumAt = pe + 24 + 64;
  // The certificate table is entry 4; a header without it has none to rewrite.
  if (ReadPeDirectory(file, *layout, kPeCertificateDirectory, &layout->certTable, &layout->certSize)) {
    layout->certEntry = true;
    layout->certEntryAt = uint32_t(layout->directories + kPeCertificateDirectory * 8);
  }
  return true;
}

bool ReadPeDirectory(DataSource &file, const PeLayout &layout, uint32_t index, uint32_t *rva, uint32_t *size) {
  if (index >= layout.directoryCount) return false;
  uint64_t entry = layout.directories + uint64_t(index) * 8;
  return ReadU32LE(file, entry, rva) && ReadU32LE(file, entry + 4, size);
}

bool ReadPeSection(DataSource &file, const PeLayout &layout, uint32_t i, PeSection *section) {
  // The index is checked before any read, so an i past the stated count reads nothing; the fields
  // sit at 8, 12, 16 and 20 of the 40-byte header.
  uint64_t header = layout.sectionTable + uint64_t(i) * 40;
  return i < layout.sections && ReadU32LE(file, header + 8, &section->virtualSize) &&
         ReadU32LE(file, header + 12, &section->virtualAddress) && ReadU32LE(file, header + 16, &section->rawSize) &&
         ReadU32LE(file, header + 20, &section->rawAt);
}

uint32_t PeImageEnd(DataSource &file, const PeLayout &layout) {
  uint64_t end = layout.sectionTable + uint64_t(layout.sections) * 40;
  PeSection section;
  // The loop stops at the first section header that does not read. Raw data at 0x400 for 0x200 and
  // at 0x600 for 0x1000 gives 0x1600, cut to the file's size if that is smaller.
  for (uint32_t i = 0; i < layout.sections && ReadPeSection(file, layout, i, &section); ++i)
    if (uint64_t(section.rawAt) + section.rawSize > end) end = uint64_t(section.rawAt) + section.rawSize;
  uint32_t size = file.Size();
  return end < size ? uint32_t(end) : size;
}

bool PeFileOffset(DataSource &file, const PeLayout &layout, uint32_t rva, uint32_t length, uint32_t *offset) {
  PeSection section;
  for (uint32_t i = 0; i < layout.sections && ReadPeSection(file, layout, i, &section); ++i) {
    // Only raw data counts, not virtualSize. With virtualAddress 0x2000, rawAt 0x600 and rawSize
    // 0x400, rva 0x2010 for 16 bytes gives offset 0x610; the first section that fits wins.
    if (rva < section.virtualAddress || rva - section.virtualAddress > section.rawSize) continue;
    uint32_t into = rva - section.virtualAddress;
    if (length > section.rawSize - into || uint64_t(section.rawAt) + into > 0xFFFFFFFFu) continue;
    *offset = section.rawAt + into;
    return true;
  }
  return false;
}

bool ReadPeSigningFields(DataSource &file, PeSigningFields *fields) {
  PeLayout layout;
  if (!ReadPeLayout(file, &layout) || !layout.certEntry) return false;
  fields->checksum = layout.checksumAt;
  fields->certEntry = layout.certEntryAt;
  fields->certTable = layout.certTable;
  fields->certSize = layout.certSize;
  return true;
}

bool IsCertificateTable(DataSource &file, uint32_t offset, uint32_t size) {
  if (size == 0) return false;
  uint32_t at = 0;
  for (int entries = 0; at < size; ++entries) {
    uint32_t length, revision, type;
    // More than kMostCertificates entries, or a remainder too short for a header, refuses the
    // table.
    if (entries == kMostCertificates || size - at < kCertificateHeaderSize) return false;
    if (!ReadU32LE(file, uint64_t(offset) + at, &length) || !ReadU16LE(file, uint64_t(offset) + at + 4, &revision) ||
        !ReadU16LE(file, uint64_t(offset) + at + 6, &type))
      return false;
    if (length < kCertificateHeaderSize || length > size - at || !KnownRevision(revision) || !KnownType(type))
      return false;
    // The last entry may end the table unpadded; any other is padded to 8.
    uint32_t padded = length == size - at ? length : (length + 7) & ~7u;
    // A length of 0x1D with 0x1E bytes left pads to 0x20, which this check refuses.
    if (padded > size - at) return false;
    at += padded;
  }
  return true;
}
