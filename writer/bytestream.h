// The writer's streams: where an entry's bytes come from, where the
// installer's bytes go, and the running digests fed on the way. Files are the
// caller's (the tool opens them with each platform's calls); memory streams
// serve the tests and the small pieces.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/md5.h"
#include "archive/sha256.h"

class ByteSource {
 public:
  virtual ~ByteSource() {}
  // Up to size bytes into dst; *got is 0 only at the end. False, with *error
  // naming the file, when a read fails.
  virtual bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() {}
  virtual bool Write(const uint8_t *src, size_t size, std::string *error) = 0;
};

// A file written once and then read back from its start: where a packed
// entry waits for its turn when it does not fit the memory allowed for it.
class ScratchFile : public ByteSink, public ByteSource {
 public:
  virtual bool Rewind(std::string *error) = 0;
};
typedef std::function<std::unique_ptr<ScratchFile>(std::string *error)> ScratchMaker;

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t *data, size_t size) : data_(data), left_(size) {}
  bool Read(uint8_t *dst, size_t size, size_t *got, std::string *error) override;

 private:
  const uint8_t *data_;
  size_t left_;
};

class VectorSink : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t> &out) : out_(out) {}
  bool Write(const uint8_t *src, size_t size, std::string *error) override;

 private:
  std::vector<uint8_t> &out_;
};

// A digest computed while bytes pass.
class DigestSink {
 public:
  virtual ~DigestSink() {}
  virtual void Update(const uint8_t *data, size_t size) = 0;
};

class Md5Sink : public DigestSink {
 public:
  Md5Sink() { Md5Init(&ctx_); }
  void Update(const uint8_t *data, size_t size) override { Md5Update(&ctx_, data, size); }
  void Final(uint8_t digest[16]) { Md5Final(&ctx_, digest); }

 private:
  Md5Context ctx_;
};

// The MD5 of the printable bytes only (0x20 to 0x7F), as text trailers sign.
class PrintableMd5Sink : public DigestSink {
 public:
  PrintableMd5Sink() { Md5Init(&ctx_); }
  void Update(const uint8_t *data, size_t size) override { Md5UpdatePrintable(&ctx_, data, size); }
  void Final(uint8_t digest[16]) { Md5Final(&ctx_, digest); }

 private:
  Md5Context ctx_;
};

class Sha256Sink : public DigestSink {
 public:
  Sha256Sink() { Sha256Init(&ctx_); }
  void Update(const uint8_t *data, size_t size) override { Sha256Update(&ctx_, data, size); }
  Sha256Context *Context() { return &ctx_; }

 private:
  Sha256Context ctx_;
};

// The installer as it is written: every byte goes once to the destination
// and to each digest attached at that moment, so that a signature over a
// range is made from a running digest and nothing is read back. A digest
// over the whole file (the seal's MD5, the countersignature's SHA-256) and
// one over a single entry run side by side.
class OutputStream {
 public:
  explicit OutputStream(ByteSink &destination, uint64_t offset = 0) : destination_(destination), offset_(offset) {}
  bool Write(const uint8_t *data, size_t size, std::string *error);
  bool Write(const std::vector<uint8_t> &bytes, std::string *error) { return Write(bytes.data(), bytes.size(), error); }
  // Copies source to its end.
  bool Copy(ByteSource &source, std::string *error);
  void Attach(DigestSink *sink) { sinks_.push_back(sink); }
  void Detach(DigestSink *sink);
  uint64_t Offset() const { return offset_; }

 private:
  ByteSink &destination_;
  uint64_t offset_;
  std::vector<DigestSink *> sinks_;
};
