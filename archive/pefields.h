// The one reader of a PE image's headers: where they lie, the fields that a
// code signature (added after ours) rewrites, the certificate table it
// appends, the data directories and the section table. The key table's
// finder, the signature check, the writer and the tool all read through it.
#pragma once
#include <stdint.h>
#include "archive/datasource.h"

// Data directory entries this project reads.
enum { kPeResourceDirectory = 2, kPeCertificateDirectory = 4 };

struct PeLayout {
  bool program;            // starts with "MZ", the only header the loader runs
  uint32_t pe;             // file offset of "PE\0\0"
  bool wide;               // the 64-bit optional header layout (by the machine field)
  bool pe32;               // optional header magic 0x10b
  uint32_t imageBase;      // PE32 only
  uint64_t directories;    // file offset of data directory 0
  uint32_t directoryCount; // as the header states it
  uint64_t sectionTable;   // file offset of the first 40-byte section header
  uint32_t sections;
  uint32_t checksumAt;     // file offset of the 4-byte checksum
  bool certEntry;          // the header has a certificate-table entry (directory 4)
  uint32_t certEntryAt;    // its file offset (8 bytes), when it has one
  uint32_t certTable;      // the entry's first field: the table's file offset, 0 for none
  uint32_t certSize;       // its second field: the table's size
};

// False when the file does not start with "MZ" or "ZM" leading to "PE\0\0"
// and an optional header of at least 96 bytes. A signed file's trailer is
// found behind either; whatever must be a program also checks `program`.
bool ReadPeLayout(DataSource &file, PeLayout *layout);
// Data directory index's RVA and size; false when the header has no such entry.
bool ReadPeDirectory(DataSource &file, const PeLayout &layout, uint32_t index, uint32_t *rva, uint32_t *size);

struct PeSection {
  uint32_t virtualAddress, virtualSize, rawAt, rawSize;
};
// Section header i; false when it cannot be read.
bool ReadPeSection(DataSource &file, const PeLayout &layout, uint32_t i, PeSection *section);
// Where the image ends in the file: the headers and every section's raw
// data, never past the file's end.
uint32_t PeImageEnd(DataSource &file, const PeLayout &layout);
// The file offset of length bytes at rva, when one section's raw data holds
// them all; false otherwise.
bool PeFileOffset(DataSource &file, const PeLayout &layout, uint32_t rva, uint32_t length, uint32_t *offset);

struct PeSigningFields {
  uint32_t checksum;   // file offset of the 4-byte checksum
  uint32_t certEntry;  // file offset of the 8-byte certificate-table entry
  uint32_t certTable;  // the entry's first field: the table's file offset, 0 for none
  uint32_t certSize;   // its second field: the table's size
};

// ReadPeLayout's signing fields; false when the file is not a PE image with
// a certificate-table entry. The 64-bit header layout is chosen by the
// machine field alone.
bool ReadPeSigningFields(DataSource &file, PeSigningFields *fields);

// Whether size bytes at offset parse as certificate entries back to back:
// each a length (at least its 8-byte header), a known revision and type,
// padded to 8 bytes, the lengths adding up to size.
bool IsCertificateTable(DataSource &file, uint32_t offset, uint32_t size);
