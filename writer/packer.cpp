/*
 * Two one-shot packers, DataPackerZlib and DataPackerLzma, pack a whole buffer into a buffer the
 * caller sizes. PackStream instead pulls input through CountedSource, which counts bytes, enforces
 * kMaxFileSize and reports each piece, and pushes output into a ByteSink. Both LZMA paths take
 * their settings from LzmaProps and use the same malloc-based allocator, so one-shot and streamed
 * packages carry the same property bytes. Streamed zlib uses deflate at level 9, the level the
 * one-shot compress2 call is given.
 */
#include "writer/packer.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "LzmaEnc.h"
#include "archive/format.h"
#include "common/status.h"
#include "zlib.h"

namespace {

const uint32_t kLzmaPropsSize = LZMA_PROPS_SIZE;

// Bounds are computed wide and saturate, so that a huge input gets a
// capacity the packer then reports as too small instead of a wrapped one.
uint32_t Saturate(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

// A zero-byte request gets nullptr rather than the result of malloc(0).
void *LzmaAlloc(ISzAllocPtr, size_t size) { return size ? malloc(size) : nullptr; }
void LzmaFree(ISzAllocPtr, void *address) { free(address); }
const ISzAlloc kLzmaHeap = {LzmaAlloc, LzmaFree};

}  // namespace

// ---- zlib

int DataPackerZlib::Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  uLongf length = *dstLength;
  // length goes in as the capacity and comes back as the bytes written. The zlib status is
  // returned as is, so a stream that does not fit surfaces as zlib's own code.
  int status = compress2(dst, &length, src, srcLength, 9);
  *dstLength = uint32_t(length);
  return status;
}

// Example: n = 1,000,000 gives 1,000,000 + 1,000 + 12 = 1,001,012.
uint32_t DataPackerZlib::PackBound(uint32_t n) { return Saturate(uint64_t(n) + n / 1000 + 12); }

// ---- LZMA: 5 property bytes, then a raw stream without end marker.

namespace {

// The level-5 settings, spelled out so that every package carries the
// properties 5D 00 00 00 01 whatever the SDK's defaults become.
CLzmaEncProps LzmaProps(int threads) {
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1u << 24;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  props.algo = 1;
  props.fb = 32;
  props.btMode = 1;
  props.numHashBytes = 4;
  props.writeEndMark = 0;
  props.numThreads = threads;
  return props;
}

}  // namespace

int DataPackerLzma::Pack(const uint8_t *src, uint32_t srcLength, uint8_t *dst, uint32_t *dstLength) {
  // There must be room for the property bytes and at least one stream byte before encoding is
  // tried.
  if (*dstLength <= kLzmaPropsSize) return kErrMoreData;
  CLzmaEncProps props = LzmaProps(1);
  SizeT streamLength = *dstLength - kLzmaPropsSize;
  SizeT propsSize = kLzmaPropsSize;
  // The properties are written at the start of dst and the stream after them. propsSize and
  // streamLength each go in as room and come back as bytes written.
  int status = LzmaEncode(dst + kLzmaPropsSize, &streamLength, src, srcLength, &props, dst,
                          &propsSize, 0, nullptr, &kLzmaHeap, &kLzmaHeap);
  *dstLength = uint32_t(kLzmaPropsSize + streamLength);
  return status;
}

// Example: n = 1,000,000 gives 1,100,000 + 16,384 = 1,116,384, the same formula as AppendPackage's
// capacity.
uint32_t DataPackerLzma::PackBound(uint32_t n) { return Saturate(uint64_t(n) * 11 / 10 + 0x4000); }

// ---- streams

namespace {

const size_t kPiece = 1 << 20;

// The source as the packers pull it: counted, refused past 2 GiB, and its
// failure kept for the message.
class CountedSource {
 public:
  CountedSource(ByteSource &source, const std::function<void(size_t)> &onRead, std::string *error)
      : source_(source), onRead_(onRead), error_(error) {}
  bool Read(uint8_t *dst, size_t size, size_t *got) {
    // The source has set the message itself; only the status is recorded here.
    if (!source_.Read(dst, size, got, error_)) {
      status_ = kErrCannotMake;
      return false;
    }
    read_ += *got;
    // The limit is checked after adding, so the piece that crosses it has already been copied into
    // dst but is never reported to onRead.
    if (read_ > kMaxFileSize) {
      *error_ = "the file is larger than 2 GiB";
      status_ = kErrInvalidParameter;
      return false;
    }
    if (*got && onRead_) onRead_(*got);
    return true;
  }
  uint64_t Count() const { return read_; }
  int Status() const { return status_; }

 private:
  ByteSource &source_;
  // Held by reference: the function object must outlive this CountedSource, which PackStream's
  // scope provides.
  const std::function<void(size_t)> &onRead_;
  std::string *error_;
  uint64_t read_ = 0;
  int status_ = kOk;
};

int PackZlib(CountedSource &in, ByteSink &sink, std::string *error) {
  z_stream z = {};
  if (deflateInit(&z, 9) != Z_OK) return kErrNotEnoughMemory;  // compress2's settings
  std::vector<uint8_t> input(kPiece), output(kPiece / 4);
  int status = kOk, flush = Z_NO_FLUSH;
  while (status == kOk) {
    // A new piece is read only when the last one is used up and finishing has not begun. A
    // zero-byte read means end of input and switches deflate to Z_FINISH.
    if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
      size_t got = 0;
      if (!in.Read(input.data(), input.size(), &got)) {
        status = in.Status();
        break;
      }
      z.next_in = input.data();
      z.avail_in = uInt(got);
      if (got == 0) flush = Z_FINISH;
    }
    z.next_out = output.data();
    z.avail_out = uInt(output.size());
    int result = deflate(&z, flush);
    // Z_BUF_ERROR, which deflate gives when it could make no progress, is not taken as a failure,
    // and the loop goes on. Each round hands whatever deflate produced to the sink, possibly
    // nothing.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) status = result;
    else if (!sink.Write(output.data(), output.size() - z.avail_out, error)) status = kErrCannotMake;
    else if (result == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  return status;
}

struct LzmaIn {
  ISeqInStream vt;
  CountedSource *in;
};

struct LzmaOut {
  ISeqOutStream vt;
  ByteSink *sink;
  std::string *error;
  bool failed;
};

SRes LzmaRead(ISeqInStreamPtr p, void *buf, size_t *size) {
  CountedSource *in = reinterpret_cast<const LzmaIn *>(p)->in;
  // Each pull is capped at kPiece. *size goes in as the request and comes back as the bytes got;
  // zero tells the encoder the input has ended.
  return in->Read(static_cast<uint8_t *>(buf), std::min(*size, kPiece), size) ? SZ_OK : SZ_ERROR_READ;
}

size_t LzmaWrite(ISeqOutStreamPtr p, const void *buf, size_t size) {
  LzmaOut *out = const_cast<LzmaOut *>(reinterpret_cast<const LzmaOut *>(p));
  // Returning 0 makes the encoder fail with a write error, and failed records that the sink was
  // the cause.
  if (out->sink->Write(static_cast<const uint8_t *>(buf), size, out->error)) return size;
  out->failed = true;
  return 0;
}

int PackLzma(CountedSource &in, uint64_t expectedSize, int threads, ByteSink &sink, std::string *error) {
  CLzmaEncHandle encoder = LzmaEnc_Create(&kLzmaHeap);
  if (!encoder) return kErrNotEnoughMemory;
  CLzmaEncProps props = LzmaProps(threads);
  Byte header[LZMA_PROPS_SIZE];
  SizeT headerSize = sizeof header;
  int status = LzmaEnc_SetProps(encoder, &props);
  if (status == SZ_OK) {
    // The size is set before the properties are written and before encoding, so both see it.
    LzmaEnc_SetDataSize(encoder, expectedSize);
    status = LzmaEnc_WriteProperties(encoder, header, &headerSize);
  }
  if (status == SZ_OK && !sink.Write(header, headerSize, error)) status = kErrCannotMake;
  if (status == SZ_OK) {
    LzmaIn lzmaIn = {{LzmaRead}, &in};
    LzmaOut lzmaOut = {{LzmaWrite}, &sink, error, false};
    status = LzmaEnc_Encode(encoder, &lzmaOut.vt, &lzmaIn.vt, nullptr, &kLzmaHeap, &kLzmaHeap);
    // A source or sink failure replaces the SDK's generic read or write error with the tool's
    // status; the source is checked first.
    if (in.Status() != kOk) status = in.Status();
    else if (lzmaOut.failed) status = kErrCannotMake;
  }
  LzmaEnc_Destroy(encoder, &kLzmaHeap, &kLzmaHeap);
  return status;
}

}  // namespace

int PackStream(int packer, ByteSource &source, uint64_t expectedSize, int threads, ByteSink &sink,
               const std::function<void(size_t)> &onRead, uint64_t *read, std::string *error) {
  CountedSource in(source, onRead, error);
  int status = packer == kPackerZlib   ? PackZlib(in, sink, error)
             : packer == kPackerLzma   ? PackLzma(in, expectedSize, threads, sink, error)
                                       : kErrInvalidParameter;
  *read = in.Count();
  // The generic message is added only when nothing set *error, as with a packer's bare failure
  // code.
  if (status != kOk && error->empty()) *error = "packing failed (status " + std::to_string(status) + ")";
  return status;
}
