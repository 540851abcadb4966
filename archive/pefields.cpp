#include "archive/pefields.h"

#include <string.h>

namespace {

const uint32_t kCertificateHeaderSize = 8;
// Real tables hold one entry (a nested signature lives inside it); a table
// of thousands of tiny entries is not worth reading header by header.
const int kMostCertificates = 64;

bool KnownRevision(uint32_t revision) { return revision == 0x0100 || revision == 0x0200; }
// X.509, PKCS#7 signed data, reserved, terminal-server stack.
bool KnownType(uint32_t type) { return type >= 1 && type <= 4; }

}  // namespace

bool ReadPeSigningFields(CGenFile &file, PeSigningFields *fields) {
  uint8_t mz[2];
  if (!ReadAt(file, 0, mz, 2)) return false;
  if (!((mz[0] == 'M' && mz[1] == 'Z') || (mz[0] == 'Z' && mz[1] == 'M'))) return false;
  uint32_t pe, machine, optionalSize, directories, table, size;
  uint8_t signature[4];
  if (!ReadLEAt(file, 60, 4, &pe) || !ReadAt(file, pe, signature, 4)) return false;
  if (memcmp(signature, "PE\0\0", 4) != 0) return false;
  // COFF header at pe + 4: machine, then the optional header's size at +16.
  if (!ReadLEAt(file, uint64_t(pe) + 4, 2, &machine)) return false;
  if (!ReadLEAt(file, uint64_t(pe) + 20, 2, &optionalSize) || optionalSize < 96) return false;
  // Its directory count sits at 92 (108 in the 64-bit layout), entries follow.
  bool wide = machine == 0x0200 || machine == 0x8664;
  uint64_t count = uint64_t(pe) + 24 + (wide ? 108 : 92);
  if (!ReadLEAt(file, count, 4, &directories) || directories < 5) return false;
  uint64_t entry = count + 4 + 4 * 8;
  if (!ReadLEAt(file, entry, 4, &table) || !ReadLEAt(file, entry + 4, 4, &size)) return false;
  fields->checksum = pe + 24 + 64;
  fields->certEntry = uint32_t(entry);
  fields->certTable = table;
  fields->certSize = size;
  return true;
}

bool IsCertificateTable(CGenFile &file, uint32_t offset, uint32_t size) {
  if (size == 0) return false;
  uint32_t at = 0;
  for (int entries = 0; at < size; ++entries) {
    uint32_t length, revision, type;
    if (entries == kMostCertificates || size - at < kCertificateHeaderSize) return false;
    if (!ReadLEAt(file, uint64_t(offset) + at, 4, &length) || !ReadLEAt(file, uint64_t(offset) + at + 4, 2, &revision) ||
        !ReadLEAt(file, uint64_t(offset) + at + 6, 2, &type))
      return false;
    if (length < kCertificateHeaderSize || length > size - at || !KnownRevision(revision) || !KnownType(type))
      return false;
    // The last entry may end the table unpadded; any other is padded to 8.
    uint32_t padded = length == size - at ? length : (length + 7) & ~7u;
    if (padded > size - at) return false;
    at += padded;
  }
  return true;
}
