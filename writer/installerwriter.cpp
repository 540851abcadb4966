#include "writer/installerwriter.h"

#include <algorithm>

#include <string.h>

#include "archive/entryname.h"
#include "archive/pefields.h"
#include "archive/unpack.h"
#include "archive/sfxarchive.h"
#include "common/status.h"
#include "writer/countersignwriter.h"
#include "writer/packagewriter.h"
#include "writer/trailerwriter.h"

const char kDefaultCommandTemplate[] =
    "/sfx /sfxstorage \"%TMPPATH%\" /GetEdition:free /brandcode \"A\" %CMDLINE%";

namespace {

const size_t kMaxInstallerSize = kMaxFileSize;

bool TooBig(const std::vector<uint8_t> &out, std::string *error) {
  if (out.size() <= kMaxInstallerSize) return false;
  *error = "the installer would be larger than 2 GiB";
  return true;
}

// A code signature added to the installer later rewrites the image's PE
// checksum and certificate-table entry; the stub checks the outer signature
// with both zero, so they are written zero. A stub that was itself
// code-signed keeps its table's bytes, no longer pointed to.
void ClearCodeSigningFields(std::vector<uint8_t> &out, size_t start, size_t length) {
  CMFile image;
  if (length == 0 || !image.Attach(&out[start], uint32_t(length))) return;
  PeSigningFields fields;
  if (ReadPeSigningFields(image, &fields)) {
    memset(&out[start + fields.checksum], 0, 4);
    memset(&out[start + fields.certEntry], 0, 8);
  }
  image.Close();
}

}  // namespace

int AppendImage(std::vector<uint8_t> &out, const std::vector<uint8_t> &stub, const SigningKey &key) {
  size_t start = out.size();
  out.insert(out.end(), stub.begin(), stub.end());
  ClearCodeSigningFields(out, start, stub.size());
  return AppendBinaryTrailer(out, start, key);
}

int AppendEntry(std::vector<uint8_t> &out, const InstallerItem &item, const SigningKey &key,
                DirectoryRecord *record) {
  size_t start = out.size();
  int status;
  if (item.store == kStoreText) {
    out.insert(out.end(), item.data.begin(), item.data.end());
    status = AppendTextSignatureTrailer(out, start, key);
  } else {
    status = AppendPackage(out, item.store, item.data.data(), uint32_t(item.data.size()));
    if (status == kOk) status = AppendBinaryTrailer(out, start, key);
  }
  if (status != kOk) {
    out.resize(start);
    return status;
  }
  record->name = item.name;
  record->offset = uint32_t(start);
  record->length = uint32_t(out.size() - start);
  record->time = item.time;
  return kOk;
}

int AppendDirectory(std::vector<uint8_t> &out, const std::vector<uint8_t> &directory, const SigningKey &key,
                    uint32_t *offset) {
  size_t start = out.size();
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
  if (seal == kSealSignature) return AppendBinaryTrailer(out, 0, key);
  if (seal == kSealDigest) {
    out.push_back('\r');
    out.push_back('\n');
    AppendTextDigestTrailer(out, 0);
  }
  return kOk;
}

namespace {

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
      *error = "\"" + items[i]->name + "\": " + problem;
      return kErrInvalidParameter;
    }
    if (items[i]->data.size() > kMaxInstallerSize) {
      *error = "\"" + items[i]->name + "\": the file is larger than 2 GiB";
      return kErrInvalidParameter;
    }
    if (items[i]->store != kPackerZlib && items[i]->store != kPackerLzma && items[i]->store != kStoreText) {
      *error = "\"" + items[i]->name + "\": unknown way of storing";
      return kErrInvalidParameter;
    }
    for (size_t j = 0; j < i; ++j) {
      if (SameWindowsName(Latin1ToWide(items[i]->name), Latin1ToWide(items[j]->name))) {
        *error = "two files are named \"" + items[i]->name + "\"";
        if (items[i]->name != items[j]->name) *error += " (Windows takes \"" + items[j]->name + "\" for the same name)";
        return kErrInvalidParameter;
      }
    }
  }
  return kOk;
}

}  // namespace

int WriteInstaller(const InstallerPlan &plan, const SigningKey &key, std::vector<uint8_t> *out,
                   std::string *error) {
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
  std::sort(items.begin(), items.end(),
            [](const InstallerItem *a, const InstallerItem *b) { return a->name < b->name; });

  out->clear();
  status = AppendImage(*out, plan.stub, key);
  DirectoryContent content;
  content.mode = plan.mode;
  content.sfxName = plan.sfxName;
  content.commandTemplate = plan.commandTemplate;
  uint64_t total = 0, done = 0;
  for (const InstallerItem *item : items) total += item->data.size();
  for (size_t i = 0; status == kOk && i < items.size(); ++i) {
    if (TooBig(*out, error)) return kErrInvalidParameter;  // offsets must stay in range
    DirectoryRecord record;
    status = AppendEntry(*out, *items[i], key, &record);
    done += items[i]->data.size();
    if (plan.progress) plan.progress(plan.progressContext, done, total);
    if (items[i] == &plan.engine) {
      content.mainExeOffset = record.offset;
      content.mainExeLength = record.length;
    }
    content.records.push_back(record);
  }
  if (status == kOk && TooBig(*out, error)) return kErrInvalidParameter;
  uint32_t directoryOffset = 0;
  if (status == kOk)
    status = AppendDirectory(*out, plan.directory ? *plan.directory : BuildDirectory(content), key,
                             &directoryOffset);
  if (status == kOk && plan.countersign) status = AppendCountersignBlock(*out, directoryOffset, *plan.countersign);
  if (status == kOk) {
    AppendSelfExtractTrailer(*out, directoryOffset);
    status = AppendSeal(*out, plan.seal, key);
  }
  if (status != kOk) {
    *error = "packing or signing failed (status " + std::to_string(status) + ")";
    return status;
  }
  if (TooBig(*out, error)) return kErrInvalidParameter;
  return status;
}
