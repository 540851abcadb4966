// zlib streams (RFC 1950) through inflate, with the outcomes of zlib's own
// one-call uncompress.
#include "archive/unpack.h"
#include "zlib.h"

int UnpackZlibStream(PackedSource &in, uint32_t limit, UnpackSink &out, uint32_t *produced) {
  *produced = 0;
  z_stream z = {};
  int status = inflateInit(&z);
  if (status != Z_OK) return status;
  bool inputEnded = false;
  // Once the limit is reached, one byte of scratch room shows whether the
  // stream has more to give (it does not fit) or ends there.
  uint8_t probe = 0;
  for (;;) {
    if (z.avail_in == 0 && !inputEnded) {
      const uint8_t *piece = nullptr;
      uint32_t n = in.Next(&piece);
      inputEnded = n == 0;
      z.next_in = const_cast<Bytef *>(piece);
      z.avail_in = n;
    }
    uint32_t room = 0;
    uint8_t *at = nullptr;
    if (*produced < limit) {
      at = out.Room(&room);
      if (room > limit - *produced) room = limit - *produced;
    }
    const bool probing = room == 0;
    z.next_out = probing ? &probe : at;
    z.avail_out = probing ? 1 : room;
    int result = inflate(&z, Z_NO_FLUSH);
    uint32_t got = (probing ? 1 : room) - z.avail_out;
    if (probing && got) {
      status = Z_BUF_ERROR;
      break;
    }
    if (got) {
      *produced += got;
      status = out.Filled(got);
      if (status != 0) break;
    }
    if (result == Z_STREAM_END) {
      status = Z_OK;
      break;
    }
    if (result == Z_NEED_DICT) {
      status = Z_DATA_ERROR;
      break;
    }
    if (result == Z_BUF_ERROR) {
      // No progress: the input has ended before the stream. With room left
      // that is damage; with none, the output did not fit.
      status = probing ? Z_BUF_ERROR : Z_DATA_ERROR;
      break;
    }
    if (result != Z_OK) {
      status = result;
      break;
    }
  }
  inflateEnd(&z);
  return status;
}
