// LZMA streams: 5 property bytes, then a raw stream that ends at the
// header's unpacked length (or at an end marker before it). Decoded with
// LzmaDec_DecodeToBuf, with the outcomes of the SDK's one-call LzmaDecode.
#include <stdlib.h>
#include <string.h>

#include "LzmaDec.h"
#include "archive/unpack.h"
#include "common/status.h"

namespace {

void *LzmaAlloc(ISzAllocPtr, size_t size) { return size ? malloc(size) : nullptr; }
void LzmaFree(ISzAllocPtr, void *address) { free(address); }
const ISzAlloc kLzmaHeap = {LzmaAlloc, LzmaFree};

const uint32_t kSmallestDictionary = 1u << 12;

// Takes input from the source piece by piece, remembering what is left.
struct Input {
  PackedSource &source;
  const uint8_t *data;
  uint32_t left;
  bool ended;

  bool Refill() {
    if (left == 0 && !ended) {
      left = source.Next(&data);
      ended = left == 0;
    }
    return left != 0;
  }
};

// The decoder's window needs to reach back no further than the dictionary,
// nor further than the whole output: a 3.5 MB engine packed with a 16 MiB
// dictionary needs 3.5 MB. The SDK refuses distances past what was decoded.
uint32_t WindowSize(uint32_t dictionary, uint32_t limit) {
  uint32_t size = dictionary < limit ? dictionary : limit;
  return size < kSmallestDictionary ? kSmallestDictionary : size;
}

int Decode(CLzmaDec &decoder, Input &in, uint32_t limit, UnpackSink &out, uint32_t *produced) {
  for (;;) {
    in.Refill();
    uint32_t room = 0;
    uint8_t *at = nullptr;
    if (*produced < limit) {
      at = out.Room(&room);
      if (room > limit - *produced) room = limit - *produced;
    }
    uint8_t none = 0;
    SizeT outLength = room;
    SizeT inLength = in.left;
    ELzmaStatus state = LZMA_STATUS_NOT_SPECIFIED;
    // Called once even with no room: the first call reads the range coder's
    // first bytes, as the one-call decoder does for an empty output.
    int status = LzmaDec_DecodeToBuf(&decoder, at ? at : &none, &outLength, in.data, &inLength,
                                     LZMA_FINISH_ANY, &state);
    in.data += inLength;
    in.left -= uint32_t(inLength);
    if (outLength) {
      *produced += uint32_t(outLength);
      int taken = out.Filled(uint32_t(outLength));
      if (taken != 0) return taken;
    }
    if (status != SZ_OK) return status;
    if (state == LZMA_STATUS_FINISHED_WITH_MARK) return SZ_OK;
    if (state == LZMA_STATUS_NEEDS_MORE_INPUT) {
      if (in.left == 0 && !in.Refill()) return SZ_ERROR_INPUT_EOF;
      continue;
    }
    if (*produced == limit) return SZ_OK;
    if (outLength == 0 && inLength == 0) return SZ_ERROR_DATA;  // no progress: never loop
  }
}

}  // namespace

int UnpackLzmaStream(PackedSource &source, uint32_t limit, UnpackSink &out, uint32_t *produced) {
  *produced = 0;
  Input in = {source, nullptr, 0, false};
  uint8_t props[LZMA_PROPS_SIZE];
  uint32_t have = 0;
  while (have < LZMA_PROPS_SIZE && in.Refill()) {
    uint32_t n = LZMA_PROPS_SIZE - have < in.left ? LZMA_PROPS_SIZE - have : in.left;
    memcpy(props + have, in.data, n);
    have += n;
    in.data += n;
    in.left -= n;
  }
  if (have < LZMA_PROPS_SIZE) return SZ_ERROR_INPUT_EOF;

  CLzmaProps decoded;
  int status = LzmaProps_Decode(&decoded, props, LZMA_PROPS_SIZE);
  if (status != SZ_OK) return status;
  CLzmaDec decoder;
  LzmaDec_CONSTRUCT(&decoder);
  status = LzmaDec_AllocateProbs(&decoder, props, LZMA_PROPS_SIZE, &kLzmaHeap);
  if (status != SZ_OK) return status;
  decoder.dicBufSize = WindowSize(decoded.dicSize, limit);
  decoder.dic = static_cast<Byte *>(malloc(decoder.dicBufSize));
  if (!decoder.dic) {
    LzmaDec_FreeProbs(&decoder, &kLzmaHeap);
    return SZ_ERROR_MEM;
  }
  LzmaDec_Init(&decoder);
  status = Decode(decoder, in, limit, out, produced);
  free(decoder.dic);
  LzmaDec_FreeProbs(&decoder, &kLzmaHeap);
  if (status != SZ_OK) return status;
  // Without an end marker only the header's length ends the stream: input
  // left over means that length was wrong.
  if (in.left != 0 || in.Refill()) return kErrUnusedInput;
  return SZ_OK;
}
