/*
 * Builds packages. AppendPackage reserves room for the header and a worst-case stream, lets the
 * packer write in place, then fills in the header from PackageHeaderBytes once the packed length
 * is known.
 */
#include "writer/packagewriter.h"

#include <string.h>

#include "writer/packer.h"
#include "common/status.h"
#include "writer/directorywriter.h"

namespace {

// Room for the packed stream: incompressible data grows a little under both
// packers. Computed wide, since the packers' own bounds wrap for big inputs.
uint32_t Capacity(uint32_t length) {
  // Example: 1,000,000 bytes gets 1,100,000 + 16,384 = 1,116,384 bytes of room. Inputs near 4 GiB
  // are clamped to the 32-bit maximum.
  uint64_t capacity = uint64_t(length) * 11 / 10 + 16384;
  return capacity > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(capacity);
}

}  // namespace

int AppendPackage(std::vector<uint8_t> &out, int packer, const uint8_t *data, uint32_t length) {
  DataPackerZlib zlibPacker;
  DataPackerLzma lzmaPacker;
  DataPacker *impl = packer == kPackerZlib ? static_cast<DataPacker *>(&zlibPacker)
                   : packer == kPackerLzma ? static_cast<DataPacker *>(&lzmaPacker)
                                           : nullptr;
  if (!impl) return kErrInvalidParameter;
  size_t header = out.size();
  uint32_t capacity = Capacity(length);
  // Bytes reserved past the real stream are trimmed once the packed length is known.
  out.resize(header + kPackageHeaderSize + size_t(capacity));
  uint32_t packedLength = capacity;
  int status = impl->Pack(data, length, out.data() + header + kPackageHeaderSize, &packedLength);
  if (status != 0) {
    // On failure out goes back to its earlier length, so no partial package is left.
    out.resize(header);
    return status;
  }
  memcpy(out.data() + header, PackageHeaderBytes(packer, length, packedLength).data(), kPackageHeaderSize);
  out.resize(header + kPackageHeaderSize + packedLength);
  return kOk;
}

std::vector<uint8_t> PackageHeaderBytes(int packer, uint32_t unpackedLength, uint32_t packedLength) {
  const char *magic = packer == kPackerZlib ? kMagicZlibPackage : kMagicLzmaPackage;
  // The magic fills the bytes up to kPackageUnpackedAt; the two lengths follow, little-endian.
  std::vector<uint8_t> fields(magic, magic + kPackageUnpackedAt);
  AppendU32LE(fields, unpackedLength);
  AppendU32LE(fields, packedLength);
  return fields;
}
