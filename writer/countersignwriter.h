// Writing the countersignature block (archive/format.h) that lies directly
// before the self-extract trailer.
#pragma once
#include <stdint.h>
#include <vector>

#include "archive/sha256.h"
#include "writer/p256key.h"

// block: the countersignature of the bytes fed to ctx (every byte of the
// file before the block), binding directoryOffset, by key. Finishes ctx.
// Returns 0, or the signer's status.
int MakeCountersignBlock(Sha256Context *ctx, uint32_t directoryOffset, const P256Key &key,
                         uint8_t block[kCountersignBlockSize]);
// The same over all of data, appended to it.
int AppendCountersignBlock(std::vector<uint8_t> &data, uint32_t directoryOffset, const P256Key &key);
