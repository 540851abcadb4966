// The fields of a PE image's headers that a code signature (added after
// ours) rewrites, and the certificate table it appends.
#pragma once
#include <stdint.h>
#include "archive/genfile.h"

struct PeSigningFields {
  uint32_t checksum;   // file offset of the 4-byte checksum
  uint32_t certEntry;  // file offset of the 8-byte certificate-table entry
  uint32_t certTable;  // the entry's first field: the table's file offset, 0 for none
  uint32_t certSize;   // its second field: the table's size
};

// False when the file is not a PE image with a certificate-table entry. The
// 64-bit header layout is chosen by the machine field alone.
bool ReadPeSigningFields(CGenFile &file, PeSigningFields *fields);

// Whether size bytes at offset parse as certificate entries back to back:
// each a length (at least its 8-byte header), a known revision and type,
// padded to 8 bytes, the lengths adding up to size.
bool IsCertificateTable(CGenFile &file, uint32_t offset, uint32_t size);
