#include "archive/filehash.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/filesource.h"
#include "archive/md5.h"
#include "archive/secondthread.h"
#include "archive/unpack.h"
#include "common/status.h"

namespace {

// Pieces in flight between the reader and the second thread: the reader
// fills one while the second thread works on another.
const int kSlots = 4;

// Clears the bytes of piece (file bytes at..at+n) that fall in a range.
void ZeroOverlaps(uint8_t *piece, uint64_t at, uint32_t n, const ZeroRange *zero, int zeroCount) {
  for (int i = 0; i < zeroCount; ++i) {
    uint64_t from = zero[i].offset, to = from + zero[i].length;
    if (from < at) from = at;
    if (to > at + n) to = at + n;
    if (from < to) memset(piece + (from - at), 0, size_t(to - from));
  }
}

void ShaPart(Sha256Context *sha, uint64_t shaLength, uint64_t at, const uint8_t *piece, uint32_t n) {
  if (!sha || at >= shaLength) return;
  uint64_t left = shaLength - at;
  Sha256Update(sha, piece, left < n ? size_t(left) : n);
}

// What the reader and the second thread share. The counts and the flag are
// read and written under the gate only.
struct Pass {
  Gate *gate;
  uint8_t *slots[kSlots];
  uint32_t pieceSize;
  uint64_t total;      // bytes in the pass
  uint64_t published;  // pieces the reader has filled, zeroed and handed over
  uint64_t released;   // pieces the second thread is done with
  bool stopped;        // the reader ended early: no more pieces come
  const PassTaps *taps;
};

// The second thread's walk over the pieces, in order, one held at a time:
// each piece is hashed as it is taken, before anything else reads it.
class PieceCursor {
 public:
  explicit PieceCursor(Pass &pass) : pass_(pass), next_(0), data_(nullptr), at_(0), n_(0) {}
  const uint8_t *data() const { return data_; }
  uint64_t at() const { return at_; }
  uint32_t size() const { return n_; }

  // Releases the piece held and takes the next; false at the end of the
  // pass or when the reader stopped.
  bool Advance() {
    data_ = nullptr;
    n_ = 0;
    LockGate(pass_.gate);
    pass_.released = next_;
    WakeAllAtGate(pass_.gate);
    bool more = next_ * pass_.pieceSize < pass_.total;
    while (more && pass_.published <= next_ && !pass_.stopped) WaitAtGate(pass_.gate);
    more = more && pass_.published > next_;
    UnlockGate(pass_.gate);
    if (!more) return false;
    at_ = next_ * pass_.pieceSize;
    uint64_t left = pass_.total - at_;
    n_ = left < pass_.pieceSize ? uint32_t(left) : pass_.pieceSize;
    data_ = pass_.slots[next_ % kSlots];
    ++next_;
    ShaPart(pass_.taps->sha, pass_.taps->shaLength, at_, data_, n_);
    return true;
  }

 private:
  Pass &pass_;
  uint64_t next_;
  const uint8_t *data_;
  uint64_t at_;
  uint32_t n_;
};

// The bytes at from..to of the pass, as the decoder asks for them. A piece
// is released only when the decoder asks for more, having used all of it.
class RangeSource : public PackedSource {
 public:
  RangeSource(PieceCursor &cursor, uint64_t from, uint64_t to) : cursor_(cursor), at_(from), to_(to) {}
  uint32_t Next(const uint8_t **data) override {
    while (at_ < to_) {
      uint64_t pieceEnd = cursor_.at() + cursor_.size();
      if (cursor_.data() && at_ >= cursor_.at() && at_ < pieceEnd) {
        uint64_t end = pieceEnd < to_ ? pieceEnd : to_;
        *data = cursor_.data() + (at_ - cursor_.at());
        uint32_t n = uint32_t(end - at_);
        at_ = end;
        return n;
      }
      if (!cursor_.Advance()) break;
    }
    return 0;
  }
  // Copies up to size bytes; the count copied.
  uint32_t Gather(uint8_t *out, uint32_t size) {
    uint32_t got = 0;
    const uint8_t *data;
    while (got < size) {
      uint32_t n = Next(&data);
      if (n == 0) break;
      memcpy(out + got, data, n);  // never more than asked: the range is size bytes
      got += n;
    }
    return got;
  }

 private:
  PieceCursor &cursor_;
  uint64_t at_, to_;
};

// Decodes the package of unpack from the pieces, as the file path does
// (ParseRegionHeader's checks, then the stream): only a package that lies
// wholly in the hashed bytes, and in the SHA-256's part of them when there
// is one, so that every byte decoded was hashed by each digest.
void DecodeFromPieces(PieceCursor &cursor, const Pass &pass, PieceUnpack &unpack) {
  uint64_t hashed = pass.taps->sha ? pass.taps->shaLength : pass.total;
  uint64_t end = uint64_t(unpack.offset) + unpack.length;
  if (unpack.length == 0 || end > hashed) return;
  uint32_t headerBytes = unpack.length < kPackageHeaderSize ? unpack.length : uint32_t(kPackageHeaderSize);
  uint8_t header[kPackageHeaderSize];
  RangeSource headerSource(cursor, unpack.offset, unpack.offset + uint64_t(headerBytes));
  if (headerSource.Gather(header, headerBytes) != headerBytes) return;
  PackageHeader package;
  if (ParseRegionHeader(header, headerBytes, unpack.length, &package) != 0) return;
  if (package.unpackedLength > unpack.largest) return;
  uint8_t *out = static_cast<uint8_t *>(unpack.allocate(package.unpackedLength ? package.unpackedLength : 1));
  if (!out) return;
  uint64_t packedAt = uint64_t(unpack.offset) + headerBytes;
  RangeSource packed(cursor, packedAt, packedAt + package.packedLength);
  uint32_t produced = package.unpackedLength;
  if (UnpackIntoBuffer(package.packer, packed, out, &produced) != 0) {
    free(out);
    return;
  }
  unpack.bytes = out;
  unpack.produced = produced;
}

void SecondThreadMain(void *param) {
  Pass &pass = *static_cast<Pass *>(param);
  PieceCursor cursor(pass);
  if (pass.taps->unpack) DecodeFromPieces(cursor, pass, *pass.taps->unpack);
  while (cursor.Advance()) {
  }
}

// Reads count bytes at position at into piece; 0 or the read's status.
uint32_t ReadPiece(DataSource &file, uint64_t at, uint8_t *piece, uint32_t count) {
  return uint32_t(file.ReadAt(at, piece, count));
}

// Everything on this thread: each piece to the MD5, then to the SHA-256.
uint32_t HashOnOneThread(DataSource &file, uint64_t left, const ZeroRange *zero, int zeroCount, Md5Context *md5,
                         uint32_t pieceSize, const PassTaps *taps) {
  uint8_t *piece = static_cast<uint8_t *>(malloc(pieceSize));
  if (!piece) return kErrNotEnoughMemory;
  uint32_t status = 0;
  for (uint64_t at = 0; status == 0 && left > 0; at += pieceSize) {
    uint32_t n = left < pieceSize ? uint32_t(left) : pieceSize;
    status = ReadPiece(file, at, piece, n);
    if (status != 0) break;
    ZeroOverlaps(piece, at, n, zero, zeroCount);
    Md5Update(md5, piece, n);
    if (taps) ShaPart(taps->sha, taps->shaLength, at, piece, n);
    left -= n;
  }
  free(piece);
  return status;
}

// The reader fills, zeroes and publishes each piece, then hashes it with
// the MD5 while the second thread takes it too. A slot is filled again
// only once the second thread has released the piece it held. False when
// no second thread could be had (nothing read yet).
bool HashOnTwoThreads(DataSource &file, uint64_t total, const ZeroRange *zero, int zeroCount, Md5Context *md5,
                      uint32_t pieceSize, const PassTaps *taps, uint32_t *status) {
  Pass pass = {};
  pass.pieceSize = pieceSize;
  pass.total = total;
  pass.taps = taps;
  pass.gate = NewGate();
  bool ready = pass.gate != nullptr;
  for (uint8_t *&slot : pass.slots) {
    slot = ready ? static_cast<uint8_t *>(malloc(pieceSize)) : nullptr;
    ready = ready && slot;
  }
  SecondThread *thread = ready ? StartSecondThread(SecondThreadMain, &pass) : nullptr;
  if (thread) {
    *status = 0;
    for (uint64_t index = 0, at = 0; at < total; ++index, at += pieceSize) {
      uint32_t n = total - at < pieceSize ? uint32_t(total - at) : pieceSize;
      LockGate(pass.gate);
      while (index >= pass.released + kSlots) WaitAtGate(pass.gate);
      UnlockGate(pass.gate);
      uint8_t *piece = pass.slots[index % kSlots];
      *status = ReadPiece(file, at, piece, n);
      if (*status != 0) break;
      ZeroOverlaps(piece, at, n, zero, zeroCount);
      LockGate(pass.gate);
      pass.published = index + 1;
      WakeAllAtGate(pass.gate);
      UnlockGate(pass.gate);
      Md5Update(md5, piece, n);
    }
    LockGate(pass.gate);
    pass.stopped = true;
    WakeAllAtGate(pass.gate);
    UnlockGate(pass.gate);
    JoinSecondThread(thread);
  }
  for (uint8_t *slot : pass.slots) free(slot);
  if (pass.gate) FreeGate(pass.gate);
  return thread != nullptr;
}

}  // namespace

uint32_t HashFilePrefix(DataSource &file, int32_t length, const ZeroRange *zero, int zeroCount, uint8_t digest[16],
                        uint32_t pieceSize, const PassTaps *taps) {
  memset(digest, 0, 16);
  if (taps && taps->unpack) {
    taps->unpack->bytes = nullptr;
    taps->unpack->produced = 0;
  }
  int64_t size = file.Size();
  int64_t left = length;
  if (left <= 0) left += size;
  if (left < 0 || left > size) return kPackageFailed;
  if (taps && taps->sha && taps->shaLength > left) return kErrInvalidParameter;
  if (pieceSize == 0) return kErrInvalidParameter;

  Md5Context md5;
  Md5Init(&md5);
  uint32_t status = 0;
  bool second = taps && !taps->oneThread && (taps->sha || taps->unpack) &&
                HashOnTwoThreads(file, uint64_t(left), zero, zeroCount, &md5, pieceSize, taps, &status);
  if (!second) status = HashOnOneThread(file, uint64_t(left), zero, zeroCount, &md5, pieceSize, taps);
  if (status == 0) {
    Md5Final(&md5, digest);
  } else if (taps && taps->unpack && taps->unpack->bytes) {
    free(taps->unpack->bytes);
    taps->unpack->bytes = nullptr;
    taps->unpack->produced = 0;
  }
  return status;
}

uint32_t Md5FilePrefix(const WChar *path, int32_t length, uint8_t digest[16]) {
  memset(digest, 0, 16);
  FileSource file;
  int status = file.Open(path);
  if (status != kOk) return uint32_t(status);
  return HashFilePrefix(file, length, nullptr, 0, digest);
}
