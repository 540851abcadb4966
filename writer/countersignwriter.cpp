/*
 * Builds the fixed-size countersignature block and signs it. A zeroed buffer gets the directory
 * offset, the key's fingerprint and the magic. CountersignDigest then derives a digest from ctx
 * and the block, and that digest is signed into the field at kCountersignRAt.
 */
#include "writer/countersignwriter.h"

#include <string.h>

#include "archive/countersign.h"
#include "writer/ecdsasign.h"

int MakeCountersignBlock(Sha256Context *ctx, uint32_t directoryOffset, const P256Key &key,
                         uint8_t block[kCountersignBlockSize]) {
  // Zeroing first sets every byte that is not filled below to zero, including the signature field,
  // which is still empty when the digest is taken.
  memset(block, 0, kCountersignBlockSize);
  // Little-endian: an offset of 0x00012345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) block[kCountersignDirectoryAt + i] = uint8_t(directoryOffset >> (8 * i));
  P256Fingerprint(key.point, block + kCountersignFingerprintAt);
  memcpy(block + kCountersignMagicAt, kMagicCountersign, sizeof kMagicCountersign);
  uint8_t digest[kSha256Size];
  CountersignDigest(ctx, block, digest);
  return SignP256Digest(key, digest, block + kCountersignRAt);
}

int AppendCountersignBlock(std::vector<uint8_t> &data, uint32_t directoryOffset, const P256Key &key) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, data.data(), data.size());
  uint8_t block[kCountersignBlockSize];
  int status = MakeCountersignBlock(&ctx, directoryOffset, key, block);
  // On failure data is left unchanged, because nothing is inserted.
  if (status == 0) data.insert(data.end(), block, block + kCountersignBlockSize);
  return status;
}
