// Making packages: the 24-byte header and the packed stream.
#pragma once
#include <stdint.h>
#include <vector>

// Appends a package of packer (kPackerZlib or kPackerLzma) holding data.
// Returns 0, 87 for an unknown packer, or the packer's own failure code.
int AppendPackage(std::vector<uint8_t> &out, int packer, const uint8_t *data, uint32_t length);
// The 24-byte header of a package whose packed stream follows.
std::vector<uint8_t> PackageHeaderBytes(int packer, uint32_t unpackedLength, uint32_t packedLength);
