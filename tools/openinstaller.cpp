#include "tools/openinstaller.h"

#include "common/status.h"
#include "common/utf8.h"
#include "archive/signature.h"
#include "tools/filewindow.h"
#include "tools/partcheck.h"

const char kDigestRefused[] =
    "closed by an unsigned digest: nothing signed it, so it is not accepted here; a release stub refuses it "
    "(status 1006), only a development stub runs one";

const char kTextSignatureRefused[] =
    "closed by a text signature, which signs a single file, not an installer (status 1006)";
const char kContentsRefused[] =
    "its signature verifies, but its self-extract trailer, directory or an entry name is not one the stub "
    "accepts (status 1006): it was signed as it is, so pack it again";

std::string DescribeOpenStatus(int status) {
  switch (status) {
    case kOk: return "opens";
    case kErrFileNotFound: return "cannot be opened for reading (status 2)";
    case kErrNotEnoughMemory: return "out of memory (status 8)";
    case kErrInvalidParameter: return "the directory's mode is not \"extract\" (status 87)";
    case -1: return "the directory's engine pointer (CMDP) is malformed (status -1)";
    case kPinNotSigner: return "verified by a key that is none of the pinned keys";
    case kErrFileInvalid:
      return "is not an installer the stub would run: no valid signature with these keys, no self-extract "
             "trailer, a damaged directory, or an unsafe entry name (status 1006)";
    default: return "does not open (status " + std::to_string(status) + ")";
  }
}

int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive, ProgressLine *progress) {
  InitArchive(archive);
  // OpenArchive's steps, with the check reading through a view that counts.
  if (archive.file.Open(HostPathToWide(path.c_str()).c_str()) != kOk) return kErrFileInvalid;
  FileWindow whole(archive.file, 0, archive.file.Size());
  if (progress) whole.OnRead(ProgressLine::Callback, progress);
  // The tool accepts signed archives only, whatever the stub's key section
  // says of its build; it asks for the countersignature as the stub says it
  // was built to.
  int64_t end;
  int status = VerifyArchive(archive, whole, table.slots, table.countersignKeys, ToolClosings(table), &end);
  if (status == kOk && !PinnedSigner(table, archive.keySlot)) return kPinNotSigner;
  return status != kOk ? status : ReadArchiveContents(archive, end);
}

std::string CountersignFailure(int result, const KeyTable &table) {
  switch (result) {
    case kCountersignVerified:
      return "";
    case kCountersignMissing:
      return "carries no countersignature, which the stub inside requires (pack with --countersign-key)";
    case kCountersignMisplaced:
      return "its countersignature binds another directory than the self-extract trailer names: the file was "
             "changed after it was countersigned";
    case kCountersignUnknownKey:
      return "its countersignature is by a key that the stub does not trust; the stub's countersignature keys:" +
             CountersignKeyList(table);
    default:
      return "its countersignature does not verify: the file was changed after it was countersigned (or the block "
             "is damaged)";
  }
}

bool CountersignRefused(DataSource &file, const KeyTable &table, std::string *message) {
  if (!(ToolClosings(table) & kRequiresCountersignature)) return false;
  CountersignRequest request = {table.countersignKeys, kCountersignKeySlots, kCountersignMissing, -1};
  int slot;
  if (VerifySignedFile(kVerifySigned, file, table.slots, &slot, &request) != 0 ||
      request.result == kCountersignVerified)
    return false;
  *message = CountersignFailure(request.result, table);
  return true;
}

std::string ExplainOpenFailure(const std::string &path, const KeyTable &table, int status,
                               const std::string &name) {
  const std::string &shown = name.empty() ? path : name;
  std::string message = shown + ": " + DescribeOpenStatus(status);
  if (status == kPinNotSigner) {
    CSfxArchive archive;
    int slot = -1;
    if (archive.file.Open(HostPathToWide(path.c_str()).c_str()) == kOk &&
        VerifySignedFile(kVerifySigned, archive.file, table.slots, &slot) == 0 && slot >= 0)
      message = NotPinnedMessage(shown, table, slot);
    DestroyArchive(archive);
    return message;
  }
  if (status != kErrFileInvalid) return message;
  // Which of the checks failed, asked again one by one.
  CSfxArchive archive;
  InitArchive(archive);
  int kind = -1, slot = -1;
  uint32_t dataEnd = 0;
  uint8_t payload[kSignatureSize];
  int opened = archive.file.Open(HostPathToWide(path.c_str()).c_str());
  if (opened != kOk) {
    message = shown + ": cannot be read (status " + std::to_string(opened) + ")";
  } else if (FindSignatureTrailer(archive.file, &kind, &dataEnd, payload) != 0) {
    message = NoTrailerMessage(shown);
  } else if (VerifySignedFile(kind == kTrailerTextDigest ? kVerifyDigest : kVerifySigned, archive.file, table.slots,
                              &slot) != 0 ||
             (kind != kTrailerTextDigest && slot < 0)) {
    std::vector<PartCheck> parts;
    std::string note;
    message = shown + ": " + SignatureFailure(archive, table, kind, dataEnd, &parts, &note);
  } else if (!ClosingRuns(kind, kReleaseClosings)) {
    message = shown + ": " + (kind == kTrailerTextDigest ? kDigestRefused : kTextSignatureRefused);
  } else if (CountersignRefused(archive.file, table, &message)) {
    message = shown + ": " + message;
  } else {
    message = shown + ": " + kContentsRefused;
  }
  DestroyArchive(archive);
  return message;
}
