/*
 * Locates an installer's parts after its outer signature failed and verifies each by the trailer
 * that closes it, to tell damage from a wrong key. CheckParts reads the directory offset from the
 * self-extract trailer and reads the directory without verifying it. It then lists the stub's
 * program, each entry and the directory with their offsets and lengths. PartsVerdict turns the
 * results into advice, DescribePart names a part, and SignatureFailure joins them into the
 * message.
 */
#include "tools/partcheck.h"

#include <string.h>

#include "archive/pefields.h"
#include "archive/signature.h"
#include "archive/trailersearch.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/filewindow.h"
#include "tools/textescape.h"

namespace {

// Each part ends with its own trailer, signed like the outer one: the
// stub's own check, run on the part's bytes alone.
bool PartVerifies(DataSource &file, const KeyTable &table, uint32_t offset, uint32_t length) {
  // The sum is taken in 64 bits so a large offset and length cannot wrap past the size check.
  if (uint64_t(offset) + length > file.Size()) return false;
  FileWindow part(file, offset, length);
  int slot = -1;
  // A part verifies only when the check returns 0 and names the key slot that signed it.
  return VerifySignedFile(kVerifySigned, part, table.slots, &slot) == 0 && slot >= 0;
}

}  // namespace

std::vector<PartCheck> CheckParts(CSfxArchive &archive, const KeyTable &table, int64_t end, std::string *note) {
  std::vector<PartCheck> parts;
  note->clear();
  uint32_t directoryOffset = 0;
  // The directory offset is the first four bytes of the self-extract trailer; it must lie before
  // the trailer, or no part can be placed.
  if (end < kSelfExtractTrailerSize || end > archive.file.Size() ||
      !ReadU32LE(archive.file, uint64_t(end - kSelfExtractTrailerSize), &directoryOffset) ||
      directoryOffset > end - kSelfExtractTrailerSize) {
    *note = "its self-extract trailer is damaged, so its parts cannot be found";
    return parts;
  }
  int status = ReadArchiveContents(archive, end);
  // A directory that fails to read yet yields some entries still lets those entries be checked;
  // only with none is the program's end unknown.
  const bool unread = status != kOk && archive.entries.empty();
  if (unread)
    *note = "its directory does not read (status " + std::to_string(status) +
            "), so neither its entries nor where the stub's program ends are known";

  // The program runs up to the first entry (or the directory); a code
  // signature added later changes bytes inside it, so it is left out then.
  uint32_t programEnd = directoryOffset;
  // Example: a directory at 9000 with entries at 4096 and 6000 gives a program of bytes 0 to 4096.
  for (const SfxEntry &entry : archive.entries)
    if (entry.dataOffset < programEnd) programEnd = entry.dataOffset;
  PeSigningFields fields;
  // A certificate table in the stub's PE fields marks an added code signature; with one, or with a
  // program end of 0, no program part is listed.
  if (!unread && ReadPeSigningFields(archive.file, &fields) && fields.certTable != 0)
    *note = "the stub's program is code-signed, so its own signature is not checked";
  else if (!unread && programEnd > 0)
    parts.push_back({"program", "", 0, programEnd, PartVerifies(archive.file, table, 0, programEnd)});
  for (const SfxEntry &entry : archive.entries)
    parts.push_back({"entry", WideToUtf8(entry.name.c_str()), entry.dataOffset, entry.dataLength,
                     PartVerifies(archive.file, table, entry.dataOffset, entry.dataLength)});
  // The directory runs from its offset to the start of the self-extract trailer, less any
  // countersignature block found below.
  uint32_t directoryLength = uint32_t(end - kSelfExtractTrailerSize) - directoryOffset;
  // A countersignature block lies between the directory's trailer and the
  // self-extract trailer; the directory's own signature ends before it.
  char magic[sizeof kMagicCountersign];
  // The magic is read from the last bytes before the self-extract trailer, and only when the span
  // can hold both a countersignature block and the directory's binary trailer.
  if (directoryLength >= kCountersignBlockSize + kBinaryTrailerSize &&
      archive.file.ReadAt(uint64_t(end - kSelfExtractTrailerSize) - sizeof magic, magic, sizeof magic) == 0 &&
      memcmp(magic, kMagicCountersign, sizeof magic) == 0)
    directoryLength -= kCountersignBlockSize;
  parts.push_back({"directory", "", directoryOffset, directoryLength,
                   PartVerifies(archive.file, table, directoryOffset, directoryLength)});
  return parts;
}

std::string DescribePart(const PartCheck &part) {
  std::string what = strcmp(part.kind, "entry") == 0 ? "entry \"" + TableText(part.name) + "\""
                     : strcmp(part.kind, "program") == 0 ? std::string("the stub's program")
                                                         : std::string("the directory");
  return what + " (" + std::to_string(part.length) + " bytes at " + std::to_string(part.offset) + ")";
}

std::string PartsVerdict(const std::vector<PartCheck> &parts, const KeyTable &table) {
  std::vector<const PartCheck *> damaged;
  for (const PartCheck &part : parts)
    if (!part.verifies) damaged.push_back(&part);
  if (parts.empty()) return "";
  if (damaged.empty())
    return "every part verifies by its own signature, so the damage lies in the outer trailer or between the "
           "parts: copy or download the file again";
  if (damaged.size() < parts.size()) {
    const size_t kNamed = 3;
    std::string names;
    // At most three damaged parts are described; with five, the other two are counted as " and 2
    // more".
    for (size_t i = 0; i < damaged.size() && i < kNamed; ++i) names += (i ? ", " : "") + DescribePart(*damaged[i]);
    if (damaged.size() > kNamed) names += " and " + std::to_string(damaged.size() - kNamed) + " more";
    return "the file is damaged: " + names + (damaged.size() == 1 ? " fails its" : " fail their") +
           " own signature while the other parts verify; copy or download it again";
  }
  // When every part fails, fromStub decides whether the keys were the stub's own or those given on
  // the command line.
  return std::string("no part verifies by its own signature either: it was signed with a key that ") +
         (table.fromStub ? "the stub inside does not trust" : "is not among the keys given") +
         " (or it is damaged throughout). See whether a key signed it with verify --signature-only --key KEY, or"
         " pack it again with a trusted key. " + (table.fromStub ? "The stub's keys:" : "The keys given:") + SlotList(table);
}

std::string SignatureFailure(CSfxArchive &archive, const KeyTable &table, int kind, uint32_t dataEnd,
                             std::vector<PartCheck> *parts, std::string *note) {
  parts->clear();
  note->clear();
  // A text signature closes no archive, so only archive trailers have parts to check;
  // SelfExtractEnd finds where the self-extract trailer ends from the kind and the data end.
  if (kind != kTrailerTextSignature) *parts = CheckParts(archive, table, SelfExtractEnd(kind, dataEnd), note);
  std::string verdict = PartsVerdict(*parts, table);
  return std::string(kind == kTrailerTextDigest ? "digest does not match" : "signature does not verify with any key") +
         " (status 1006)" + (verdict.empty() ? "" : "; " + verdict);
}

std::string NoTrailerMessage(const std::string &path) {
  return path + ": no signature trailer at its end: not a signed installer, or cut short (copy or download it "
                "again; sfxtool pack makes installers, sfxtool sign signs other files)";
}
