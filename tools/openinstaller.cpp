/*
 * Opens an installer with the checks its stub applies and turns each refusal into a message.
 * OpenInstaller works in steps: it opens the file, wraps the whole file in a FileWindow that
 * reports reads to the progress line, and verifies with the table's slots, countersignature keys
 * and closings. It then checks the pinned signer and reads the directory. ExplainOpenFailure and
 * CountersignFailure read the status and what OpenInstaller left in archive.facts, so they must
 * run before the archive is destroyed.
 */
#include "tools/openinstaller.h"

#include "common/status.h"
#include "common/utf8.h"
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

int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive, ProgressLine *progress) {
  InitArchive(archive);
  // OpenArchive's steps, with the check reading through a view that counts.
  archive.facts.osError = archive.file.Open(HostPathToWide(path.c_str()).c_str());
  // The open's error stays in facts.osError, which ExplainOpenFailure shows for kOpenCannotOpen.
  if (archive.facts.osError != kOk) return kOpenCannotOpen;
  FileWindow whole(archive.file, 0, archive.file.Size());
  // Every byte the check reads goes through this window, so the callback follows the
  // verification's progress.
  if (progress) whole.OnRead(ProgressLine::Callback, progress);
  // The tool accepts signed archives only, whatever the stub's key section
  // says of its build; it asks for the countersignature as the stub says it
  // was built to.
  OpenStatus status = VerifyArchive(archive, whole, table.slots, table.countersignKeys, ToolClosings(table));
  // The pin is checked only after a full verification, and any other status passes through
  // unchanged; the directory is read only when both succeed.
  if (status == kOpened && !PinnedSigner(table, archive.facts.keySlot)) return kPinNotSigner;
  return status != kOpened ? status : ReadArchiveContents(archive, archive.facts.end);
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
    // Any result other than the four named, a failed verification among them, gets the
    // changed-or-damaged message.
    default:
      return "its countersignature does not verify: the file was changed after it was countersigned (or the block "
             "is damaged)";
  }
}

std::string ExplainOpenFailure(const std::string &path, const KeyTable &table, CSfxArchive &archive, int status,
                               const std::string &name) {
  // Messages name the file the user gave when name is set, else path itself.
  const std::string &shown = name.empty() ? path : name;
  const OpenFacts &facts = archive.facts;
  std::vector<PartCheck> parts;
  std::string note;
  switch (status) {
    case kOpened: return shown + ": opens";
    case kPinNotSigner: return NotPinnedMessage(shown, table, facts.keySlot);
    case kOpenCannotOpen:
    case kOpenReadFailed: return shown + ": cannot be read (status " + std::to_string(facts.osError) + ")";
    case kOpenKeyTableUnreadable:
      return shown + ": its stub's key table does not read (status " + std::to_string(facts.keyTable) + ")";
    case kOpenNoTrailer: return NoTrailerMessage(shown);
    case kOpenClosingRefused:
      // facts.kind picks the message: a digest trailer gets kDigestRefused, any other kind
      // kTextSignatureRefused.
      return shown + ": " + (facts.kind == kTrailerTextDigest ? kDigestRefused : kTextSignatureRefused);
    case kOpenBadSignature:
      // SignatureFailure reads the directory unverified and checks each part, so the message can
      // point at a damaged part or an untrusted key.
      return shown + ": " + SignatureFailure(archive, table, facts.kind, facts.dataEnd, &parts, &note);
    case kOpenBadCountersignature: return shown + ": " + CountersignFailure(facts.countersign, table);
    case kOpenNoSelfExtractTrailer:
    case kOpenDirectoryDamaged:
    case kOpenUnsafeName: return shown + ": " + kContentsRefused;
    case kOpenModeNotExtract: return shown + ": the directory's mode is not \"extract\" (status 87)";
    case kOpenEnginePointerBad: return shown + ": the directory's engine pointer (CMDP) is malformed (status -1)";
    case kOpenOutOfMemory: return shown + ": out of memory (status 8)";
    default: return shown + ": does not open (status " + std::to_string(status) + ")";
  }
}
