/*
 * Lays out signed installers in two ways. The Append functions build pieces in a memory vector,
 * each closed by a trailer signed over the piece's own bytes. WriteInstaller instead streams the
 * whole file once through an OutputStream with digest sinks attached. It checks the plan, sorts
 * the entries by name and gives the packaged ones to a PackPool in that order. It then writes each
 * entry as its packed result arrives and writes text entries directly, taking each recorded offset
 * from the stream position. The packed directory, the optional countersignature, the self-extract
 * trailer and the seal follow, and each whole-file digest is detached before the bytes it must not
 * cover.
 */
#include "writer/installerwriter.h"

#include <algorithm>

#include <string.h>

#include "archive/entryname.h"
#include "archive/pefields.h"
#include "archive/unpack.h"
#include "archive/sfxarchive.h"
#include "common/status.h"
#include "common/utf8.h"
#include "writer/countersignwriter.h"
#include "writer/packagewriter.h"
#include "writer/packpool.h"
#include "writer/trailerwriter.h"

const char kDefaultCommandTemplate[] =
    "/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%";

namespace {

const size_t kMaxInstallerSize = kMaxFileSize;

// *error is set only when the function returns true, so callers can return at once.
bool TooBig(uint64_t size, std::string *error) {
  if (size <= kMaxInstallerSize) return false;
  *error = "the installer would be larger than 2 GiB";
  return true;
}

// A streamed item reports its declared size, not the size of data.
uint64_t ItemSize(const InstallerItem &item) { return item.open ? item.size : item.data.size(); }

std::function<std::unique_ptr<ByteSource>(std::string *)> Opener(const InstallerItem &item) {
  if (item.open) return item.open;
  // The returned function keeps a pointer to item, so item must outlive every call. Each call
  // makes a new MemorySource over the same bytes.
  const InstallerItem *held = &item;
  return [held](std::string *) {
    return std::unique_ptr<ByteSource>(new MemorySource(held->data.data(), held->data.size()));
  };
}

// A code signature added to the installer later rewrites the image's PE
// checksum and certificate-table entry; the stub checks the outer signature
// with both zero, so they are written zero. A stub that was itself
// code-signed keeps its table's bytes, no longer pointed to.
void ClearCodeSigningFields(std::vector<uint8_t> &out, size_t start, size_t length) {
  // An empty stub has no image to parse.
  if (length == 0) return;
  SpanSource image(&out[start], uint32_t(length));
  PeSigningFields fields;
  // If the bytes do not parse as an image, they are left as they are.
  if (ReadPeSigningFields(image, &fields)) {
    memset(&out[start + fields.checksum], 0, 4);
    memset(&out[start + fields.certEntry], 0, 8);
  }
}

}  // namespace

int AppendImage(std::vector<uint8_t> &out, const std::vector<uint8_t> &stub, const SigningKey &key) {
  // start is where the image begins, and the trailer signs from there to the end of out.
  size_t start = out.size();
  out.insert(out.end(), stub.begin(), stub.end());
  ClearCodeSigningFields(out, start, stub.size());
  return AppendBinaryTrailer(out, start, key);
}

int AppendEntry(std::vector<uint8_t> &out, const InstallerItem &item, const SigningKey &key,
                DirectoryRecord *record) {
  size_t start = out.size();
  int status;
  // A text entry keeps its bytes unchanged and gets a text signature trailer. Every other store is
  // packaged and gets a binary trailer.
  if (item.store == kStoreText) {
    out.insert(out.end(), item.data.begin(), item.data.end());
    status = AppendTextSignatureTrailer(out, start, key);
  } else {
    status = AppendPackage(out, item.store, item.data.data(), uint32_t(item.data.size()));
    if (status == kOk) status = AppendBinaryTrailer(out, start, key);
  }
  // out is cut back to start, so a failed entry leaves none of its bytes behind.
  if (status != kOk) {
    out.resize(start);
    return status;
  }
  record->name = item.name;
  record->offset = uint32_t(start);
  // The recorded length includes the trailer.
  record->length = uint32_t(out.size() - start);
  record->time = item.time;
  return kOk;
}

int AppendDirectory(std::vector<uint8_t> &out, const std::vector<uint8_t> &directory, const SigningKey &key,
                    uint32_t *offset) {
  size_t start = out.size();
  // The directory is always zlib-packed, whatever the entries use.
  int status = AppendPackage(out, kPackerZlib, directory.data(), uint32_t(directory.size()));
  if (status == kOk) status = AppendBinaryTrailer(out, start, key);
  if (status != kOk) {
    out.resize(start);
    return status;
  }
  *offset = uint32_t(start);
  return kOk;
}

void AppendSelfExtractTrailer(std::vector<uint8_t> &out, uint32_t directoryOffset) {
  AppendU32LE(out, directoryOffset);
  out.insert(out.end(), kMagicSelfExtract, kMagicSelfExtract + sizeof kMagicSelfExtract);
}

int AppendSeal(std::vector<uint8_t> &out, int seal, const SigningKey &key) {
  // Signing from offset 0 covers everything already in out. kSealNone and unknown values append
  // nothing and return kOk.
  if (seal == kSealSignature) return AppendBinaryTrailer(out, 0, key);
  if (seal == kSealDigest) {
    out.insert(out.end(), kDigestClosingGap, kDigestClosingGap + kDigestClosingGapSize);
    AppendTextDigestTrailer(out, 0);
  }
  return kOk;
}

namespace {

// An entry name (Latin-1) as the UTF-8 of messages.
std::string Shown(const std::string &latin1) { return WideToUtf8(Latin1ToWide(latin1).c_str()); }

// Checks the engine's store first. Then, for each item in turn, it checks the name, the size, the
// store and a clash with every earlier item. The first problem sets *error and ends the check.
int CheckPlan(const InstallerPlan &plan, std::string *error) {
  if (plan.engine.store != kPackerZlib && plan.engine.store != kPackerLzma) {
    *error = "the engine must be stored as a zlib or LZMA package";
    return kErrInvalidParameter;
  }
  std::vector<const InstallerItem *> items;
  items.push_back(&plan.engine);
  for (const InstallerItem &file : plan.files) items.push_back(&file);
  for (size_t i = 0; i < items.size(); ++i) {
    if (const char *problem = EntryNameProblem(Latin1ToWide(items[i]->name))) {
      *error = "\"" + Shown(items[i]->name) + "\": " + problem;
      return kErrInvalidParameter;
    }
    if (ItemSize(*items[i]) > kMaxInstallerSize) {
      *error = "\"" + items[i]->name + "\": the file is larger than 2 GiB";
      return kErrInvalidParameter;
    }
    if (items[i]->store != kPackerZlib && items[i]->store != kPackerLzma && items[i]->store != kStoreText) {
      *error = "\"" + Shown(items[i]->name) + "\": unknown way of storing";
      return kErrInvalidParameter;
    }
    for (size_t j = 0; j < i; ++j) {
      if (SameWindowsName(Latin1ToWide(items[i]->name), Latin1ToWide(items[j]->name))) {
        *error = "two files are named \"" + Shown(items[i]->name) + "\"";
        // The second clause is added only when the names differ as bytes, for example "Setup.exe"
        // against "SETUP.EXE".
        if (items[i]->name != items[j]->name)
          *error += " (Windows takes \"" + Shown(items[j]->name) + "\" for the same name)";
        return kErrInvalidParameter;
      }
    }
  }
  return kOk;
}

// The pieces as the streaming writer makes them, each closed by a signature
// from the digest taken while its bytes passed.
int WriteImage(OutputStream &out, const std::vector<uint8_t> &stub, const SigningKey &key, std::string *error) {
  // The copy keeps plan.stub unchanged while its signing fields are cleared.
  std::vector<uint8_t> image = stub;
  ClearCodeSigningFields(image, 0, image.size());
  Md5Sink digest;
  // Only the image bytes pass through this sink. It is detached before the trailer, so the trailer
  // is not in its own digest, while the whole-file sinks stay attached and see both.
  out.Attach(&digest);
  bool written = out.Write(image, error);
  out.Detach(&digest);
  if (!written) return kErrCannotMake;
  uint8_t md5[16];
  digest.Final(md5);
  std::vector<uint8_t> trailer;
  int status = BinaryTrailer(md5, key, &trailer);
  if (status == kOk && !out.Write(trailer, error)) status = kErrCannotMake;
  return status;
}

// header, then the packed stream from packed; or a text entry from text.
int WriteEntry(OutputStream &out, const std::vector<uint8_t> &header, ByteSource &body, bool text,
               const SigningKey &key, std::string *error) {
  Md5Sink digest;
  PrintableMd5Sink printable;
  // Text entries are digested with the printable sink, which TextSignatureTrailer signs; packaged
  // entries use plain MD5.
  DigestSink *sink = text ? static_cast<DigestSink *>(&printable) : &digest;
  out.Attach(sink);
  bool written = out.Write(header, error) && out.Copy(body, error);
  out.Detach(sink);
  if (!written) return kErrCannotMake;
  uint8_t md5[16];
  std::vector<uint8_t> trailer;
  int status;
  if (text) {
    printable.Final(md5);
    status = TextSignatureTrailer(md5, key, &trailer);
  } else {
    digest.Final(md5);
    status = BinaryTrailer(md5, key, &trailer);
  }
  if (status == kOk && !out.Write(trailer, error)) status = kErrCannotMake;
  return status;
}

// Packing and signing failures that leave no message of their own.
int Failed(int status, std::string *error) {
  // A message already set by the failing step is kept.
  if (status != kOk && error->empty()) *error = "packing or signing failed (status " + std::to_string(status) + ")";
  return status;
}

}  // namespace

int WriteInstaller(const InstallerPlan &plan, const SigningKey &key, ByteSink &sink, std::string *error) {
  // *error is cleared so that Failed can tell whether a failing step left a message.
  error->clear();
  int status = CheckPlan(plan, error);
  if (status != kOk) return status;
  if (!key.CanSign()) {
    *error = "signing needs a private key";
    return kErrInvalidParameter;
  }

  // Entries in byte order of their names, as the shipped installers have them.
  std::vector<const InstallerItem *> items;
  items.push_back(&plan.engine);
  for (const InstallerItem &file : plan.files) items.push_back(&file);
  // The sort compares names as bytes, so it is case-sensitive: "Setup" comes before "readme"
  // because 'S' sorts before 'r'.
  std::sort(items.begin(), items.end(),
            [](const InstallerItem *a, const InstallerItem *b) { return a->name < b->name; });

  // Packaged entries go to the workers in file order. An LZMA entry that
  // outweighs all the others together would keep one worker busy long after
  // the rest are done: its match finder gets a thread of its own.
  uint64_t total = 0;
  // Text items count toward total too, so progress runs over all input.
  for (const InstallerItem *item : items) total += ItemSize(*item);
  std::vector<PackJob> jobs;
  for (const InstallerItem *item : items) {
    if (item->store == kStoreText) continue;
    // With sizes 70, 20 and 10, total is 100 and 70 * 2 = 140 > 100, so the LZMA item of 70 gets
    // two threads when there is more than one worker.
    bool dominates = ItemSize(*item) * 2 > total;
    int threads = plan.workers > 1 && item->store == kPackerLzma && dominates ? 2 : 1;
    // Jobs are numbered in sorted order, skipping text items. The writing loop advances its job
    // counter in the same order.
    jobs.push_back({item->store, threads, ItemSize(*item), Opener(*item)});
  }
  PackPool pool(std::move(jobs), plan.workers, plan.scratch);
  uint64_t textDone = 0;
  // Progress reports packed input read by the pool plus the text bytes written.
  auto progress = [&] {
    if (plan.progress) plan.progress(plan.progressContext, pool.BytesRead() + textDone, total);
  };

  OutputStream out(sink);
  Md5Sink whole;
  PrintableMd5Sink wholePrintable;
  Sha256Sink wholeSha256;
  // The sinks are attached before the image, so the whole-file digests start at byte 0.
  out.Attach(&whole);
  if (plan.seal == kSealDigest) out.Attach(&wholePrintable);
  if (plan.countersign) out.Attach(&wholeSha256);
  // If the image fails, the loop condition skips every entry and the failure reaches Failed.
  status = WriteImage(out, plan.stub, key, error);

  DirectoryContent content;
  content.mode = plan.mode;
  content.sfxName = plan.sfxName;
  content.commandTemplate = plan.commandTemplate;
  for (size_t i = 0, job = 0; status == kOk && i < items.size(); ++i) {
    // The check runs before each entry because its offset is stored as 32 bits.
    if (TooBig(out.Offset(), error)) return kErrInvalidParameter;  // offsets must stay in range
    const InstallerItem &item = *items[i];
    DirectoryRecord record;
    record.name = item.name;
    record.offset = uint32_t(out.Offset());
    record.time = item.time;
    if (item.store == kStoreText) {
      std::unique_ptr<ByteSource> text = Opener(item)(error);
      if (!text) return kErrCannotMake;
      status = WriteEntry(out, {}, *text, true, key, error);
      textDone += out.Offset() - record.offset;  // the text's bytes and its trailer: near enough
    } else {
      Spool *packed = nullptr;
      uint64_t unpacked = 0;
      // Wait blocks until this job's packed result is ready and calls progress while it waits.
      status = pool.Wait(job, progress, &packed, &unpacked, error);
      if (status == kOk && TooBig(packed->Size(), error)) return kErrInvalidParameter;
      if (status == kOk)
        status = WriteEntry(out, PackageHeaderBytes(item.store, uint32_t(unpacked), uint32_t(packed->Size())), *packed,
                            false, key, error);
      // The job is released even when waiting or writing failed.
      pool.Release(job++);
    }
    // The length spans the header, the body and the trailer.
    record.length = uint32_t(out.Offset() - record.offset);
    progress();
    // The engine is recognised by its address, not by its name.
    if (items[i] == &plan.engine) {
      content.mainExeOffset = record.offset;
      content.mainExeLength = record.length;
    }
    content.records.push_back(record);
  }
  if (status != kOk) return Failed(status, error);
  if (TooBig(out.Offset(), error)) return kErrInvalidParameter;

  std::vector<uint8_t> directory;
  // The offset is taken before the directory is written, so it points at the package's first byte.
  uint32_t directoryOffset = uint32_t(out.Offset());
  // The conditional yields a temporary, and binding it to the reference keeps it alive for the
  // rest of the function.
  const std::vector<uint8_t> &listing = plan.directory ? *plan.directory : BuildDirectory(content);
  status = AppendPackage(directory, kPackerZlib, listing.data(), uint32_t(listing.size()));
  if (status == kOk) {
    MemorySource body(directory.data(), directory.size());
    // The header is empty because AppendPackage already put it into directory.
    status = WriteEntry(out, {}, body, false, key, error);
  }
  // The countersignature covers every byte before it; the seal covers it too.
  out.Detach(&wholeSha256);
  if (status == kOk && plan.countersign) {
    uint8_t block[kCountersignBlockSize];
    // The context holds every byte written so far, and MakeCountersignBlock finishes it.
    status = MakeCountersignBlock(wholeSha256.Context(), directoryOffset, *plan.countersign, block);
    if (status == kOk && !out.Write(block, sizeof block, error)) status = kErrCannotMake;
  }
  std::vector<uint8_t> tail;
  if (status == kOk) {
    AppendSelfExtractTrailer(tail, directoryOffset);
    if (!out.Write(tail, error)) status = kErrCannotMake;
  }
  // The seal covers every byte before it.
  out.Detach(&whole);
  out.Detach(&wholePrintable);
  uint8_t md5[16];
  tail.clear();
  if (status == kOk && plan.seal == kSealSignature) {
    whole.Final(md5);
    status = BinaryTrailer(md5, key, &tail);
  } else if (status == kOk && plan.seal == kSealDigest) {
    // The gap is written after the printable digest was detached, so it is not digested.
    tail.assign(kDigestClosingGap, kDigestClosingGap + kDigestClosingGapSize);
    wholePrintable.Final(md5);
    TextDigestTrailer(md5, &tail);
  }
  if (status == kOk && !out.Write(tail, error)) status = kErrCannotMake;
  if (status != kOk) return Failed(status, error);
  // This check comes after all bytes have gone to the sink, so a failure here leaves them there.
  if (TooBig(out.Offset(), error)) return kErrInvalidParameter;
  return kOk;
}

int WriteInstaller(const InstallerPlan &plan, const SigningKey &key, std::vector<uint8_t> *out,
                   std::string *error) {
  // out is cleared first, so it holds only this installer.
  out->clear();
  VectorSink sink(*out);
  return WriteInstaller(plan, key, sink, error);
}
