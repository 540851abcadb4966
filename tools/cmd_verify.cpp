/*
 * Implements the verify command. It loads a key table (keys pinned with --key and/or the keys of
 * the stub inside FILE), finds the signature trailer that closes FILE, and verifies it through a
 * FileWindow that also drives a progress line. It then checks pinning and the countersignature
 * and, unless --signature-only is given, opens the archive as the stub would. Every finding is
 * stored in one Facts record: Say prints text lines as they come, and every exit goes through
 * Finish, which prints the JSON object for --json. When the outer signature fails, each part is
 * checked on its own so that the report can name what is damaged.
 */
#include <stdio.h>
#include <string.h>

#include "archive/checkstatus.h"
#include "archive/closings.h"
#include "archive/signature.h"
#include "common/status.h"
#include "common/utf8.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/filewindow.h"
#include "tools/fileio.h"
#include "tools/openinstaller.h"
#include "tools/partcheck.h"
#include "tools/progress.h"
#include "tools/textescape.h"
#include "writer/keyfingerprint.h"

static const char kUsage[] =
    "usage: sfxtool verify [--key KEY.pem]... [--signature-only] [--json] FILE\n"
    "\n"
    "Checks FILE as the stub checks its own file: finds the signature trailer\n"
    "that closes it, verifies it, and opens the archive (self-extract trailer,\n"
    "directory, entry names). Says which key verified, by its fingerprint\n"
    "(SHA-256 of the DER public key), and the same of the countersignature\n"
    "(ECDSA P-256 over SHA-256), which the stub inside may require.\n"
    "\n"
    "Without --key the keys are those of the stub inside FILE, so exit 0 means\n"
    "\"the stub inside will run it\", not \"my company made it\": an installer\n"
    "made around someone else's stub and key verifies too. To check who signed\n"
    "it, pin your own public key with --key: then exit 0 means that a pinned\n"
    "key verified the signature in a slot that the stub inside tries for it.\n"
    "An archive closed by an unsigned digest never verifies: nothing signed it\n"
    "(only a development stub runs one).\n"
    "\n"
    "When the outer signature fails, each part that carries its own signature\n"
    "(the stub's program, every entry, the directory) is checked alone and\n"
    "listed as verifying or damaged. Exits 1 when a check fails.\n"
    "\n"
    "  -k, --key FILE     a public (or private) key to pin; up to four. A DSA key\n"
    "                     pins the signer, a P-256 key the countersignature's.\n"
    "                     With --signature-only they take slots 0 to 3 in the\n"
    "                     order given, instead of the keys of the stub inside FILE\n"
    "  --signature-only   check only the trailer (signed entries, text files)\n"
    "  --json             print the same facts as one JSON object, also when a\n"
    "                     check fails (then with \"ok\": false and the error)\n";

namespace {

const char *kCommand = "verify";

// Any kind other than the two signature kinds falls through to the digest name.
const char *KindName(int kind) {
  switch (kind) {
    case kTrailerBinary: return "binary signature (KORSignd)";
    case kTrailerTextSignature: return "text signature (KORSignA)";
    default: return "text digest (KOR_MD5a), not a signature";
  }
}

// The JSON counterpart of KindName, with the same fallback to the digest.
const char *KindJsonName(int kind) {
  switch (kind) {
    case kTrailerBinary: return "binary";
    case kTrailerTextSignature: return "textSignature";
    default: return "textDigest";
  }
}

// What verify found, for the text lines as they come and the JSON object at
// the end.
struct Facts {
  std::string path;
  bool json = false;
  // Set only once FindSignatureTrailer succeeds; kind and dataEnd mean nothing before that.
  bool trailer = false;
  int kind = -1;
  uint32_t dataEnd = 0;
  int verified = -1;  // -1 not checked, 0 failed, 1 passed
  // Index into table->slots of the key that verified; it is reset to -1 on failure, and PrintJson
  // reads the slot only when it is 0 or more.
  int slot = -1;
  // Points at RunVerify's local KeyTable; it stays null when Finish runs before the table is
  // loaded, so every reader tests it first.
  const KeyTable *table = nullptr;
  // archiveChecked is set before the open is tried, so a failed open still appears in JSON as
  // opens false.
  bool archiveChecked = false, archiveOpens = false;
  size_t entries = 0;
  // True only when the outer signature failed and SignatureFailure was asked to check the parts
  // one by one.
  bool partsChecked = false;
  std::vector<PartCheck> parts;
  std::string partsNote;
  bool countersignRequired = false;
  int countersign = -1;             // CountersignResult once the outer signature verified, else -1
  std::string countersignFingerprint;
};

// Every result other than the four named ones prints as badSignature.
const char *CountersignJsonName(int result) {
  switch (result) {
    case kCountersignVerified: return "verified";
    case kCountersignMissing: return "missing";
    case kCountersignMisplaced: return "misplaced";
    case kCountersignUnknownKey: return "unknownKey";
    default: return "badSignature";
  }
}

const char *JsonBool(bool value) { return value ? "true" : "false"; }

// Builds the object by hand with printf, one field per line. The file path, part names, partsNote
// and the error go through JsonString; kind names and fingerprints are quoted directly. ok is true
// exactly when error is empty, and error is the only field without a trailing comma.
void PrintJson(const Facts &facts, const std::string &error) {
  printf("{\n  \"file\": %s,\n  \"ok\": %s,\n", JsonString(facts.path).c_str(), JsonBool(error.empty()));
  if (facts.trailer)
    printf("  \"trailer\": {\"kind\": \"%s\", \"signedDataEnd\": %u},\n", KindJsonName(facts.kind), facts.dataEnd);
  else
    printf("  \"trailer\": null,\n");
  printf("  \"verified\": %s,\n", facts.verified < 0 ? "null" : JsonBool(facts.verified == 1));
  // The key counts as pinned whenever any signer pin was loaded, and as the stub's otherwise.
  if (facts.slot >= 0)
    printf("  \"key\": {\"slot\": %d, \"fingerprint\": \"%s\", \"from\": \"%s\"},\n", facts.slot,
           KeyFingerprint(facts.table->slots[facts.slot]).c_str(), facts.table->pinCount ? "pinned" : "stub");
  else
    printf("  \"key\": null,\n");
  printf("  \"stubKeys\": ");
  // The stub's slots are listed only when FILE has a stub and the table was filled from it; an
  // empty fingerprint, meaning an unused slot, prints as null.
  if (facts.table && facts.table->stubInside && facts.table->fromStub) {
    for (int slot = 0; slot < kKeySlots; ++slot) {
      std::string fingerprint = KeyFingerprint(facts.table->slots[slot]);
      // The first element opens the array with "[", and each later one is preceded by ", ".
      printf("%s%s", slot ? ", " : "[", fingerprint.empty() ? "null" : ("\"" + fingerprint + "\"").c_str());
    }
    printf("],\n");
  } else {
    printf("null,\n");
  }
  printf("  \"pinned\": ");
  if (facts.table && facts.table->pinCount) {
    for (int i = 0; i < facts.table->pinCount; ++i)
      printf("%s\"%s\"", i ? ", " : "[", KeyFingerprint(facts.table->pins[i]).c_str());
    printf("],\n");
  } else {
    printf("null,\n");
  }
  if (facts.countersign >= 0)
    printf("  \"countersignature\": {\"result\": \"%s\", \"required\": %s, \"fingerprint\": %s},\n",
           CountersignJsonName(facts.countersign), JsonBool(facts.countersignRequired),
           facts.countersignFingerprint.empty() ? "null" : ("\"" + facts.countersignFingerprint + "\"").c_str());
  else
    printf("  \"countersignature\": null,\n");
  // null when there is no stub inside; otherwise whether its key section has the digest-trailer
  // option.
  printf("  \"developmentStub\": %s,\n",
         facts.table && facts.table->stubInside ? JsonBool(facts.table->options & kKeyOptionDigestTrailer) : "null");
  if (facts.archiveChecked)
    printf("  \"archive\": {\"opens\": %s, \"entries\": %zu},\n", JsonBool(facts.archiveOpens), facts.entries);
  else
    printf("  \"archive\": null,\n");
  if (facts.partsChecked) {
    printf("  \"parts\": [");
    for (size_t i = 0; i < facts.parts.size(); ++i) {
      const PartCheck &part = facts.parts[i];
      printf("%s\n    {\"part\": \"%s\", ", i ? "," : "", part.kind);
      if (!part.name.empty()) printf("\"name\": %s, ", JsonString(part.name).c_str());
      printf("\"offset\": %u, \"length\": %u, \"verifies\": %s}", part.offset, part.length, JsonBool(part.verifies));
    }
    // An empty parts list closes as [] on the same line; a non-empty one closes on its own
    // indented line.
    printf("%s],\n  \"partsNote\": %s,\n", facts.parts.empty() ? "" : "\n  ",
           facts.partsNote.empty() ? "null" : JsonString(facts.partsNote).c_str());
  } else {
    printf("  \"parts\": null,\n");
  }
  printf("  \"error\": %s\n}\n", error.empty() ? "null" : JsonString(error).c_str());
}

// Every way out: the JSON object when asked for, the error on stderr.
int Finish(const Facts &facts, const std::string &error) {
  if (facts.json) PrintJson(facts, error);
  if (error.empty()) return kExitOk;
  Fail(kCommand, error);
  // The per-part list goes to stderr only in text mode; in JSON mode it is already in the object
  // on stdout.
  if (!facts.json && facts.partsChecked) {
    fprintf(stderr, "  each part checked by its own signature:\n");
    for (const PartCheck &part : facts.parts)
      fprintf(stderr, "    %-9s %s\n", part.verifies ? "verifies" : "fails", DescribePart(part).c_str());
    if (!facts.partsNote.empty()) fprintf(stderr, "  (%s)\n", facts.partsNote.c_str());
  }
  return kExitFailure;
}

// A success line of the text output.
void Say(const Args &args, const Facts &facts, const std::string &line) {
  // Suppressed under --json so that stdout carries only the JSON object.
  if (!facts.json) Report(args, "%s: %s\n", facts.path.c_str(), line.c_str());
}

// The countersignature as the stub inside judges it (required or not), and
// against a pinned P-256 key when one was given. False with *error set.
bool CheckCountersignature(const Args &args, const KeyTable &table, bool signatureOnly, Facts *facts,
                           std::string *error) {
  // --signature-only drops the stub's requirement, because then only the trailer is judged.
  facts->countersignRequired = (ToolClosings(table) & kRequiresCountersignature) && !signatureOnly;
  const bool pinned = table.countersignPinCount > 0;
  // A missing or failing countersignature is accepted only when the stub does not require one and
  // no P-256 key is pinned; with a pin, a verified countersignature becomes mandatory.
  if (facts->countersign != kCountersignVerified) {
    if (!facts->countersignRequired && !pinned) {
      if (facts->countersign == kCountersignMissing)
        Say(args, *facts, "no countersignature (the stub inside does not require one)");
      else
        Say(args, *facts, "a countersignature that does not verify (" + CountersignFailure(facts->countersign, table) +
                              "); the stub inside does not require one");
      return true;
    }
    *error = facts->path + ": " + CountersignFailure(facts->countersign, table);
    return false;
  }
  if (pinned) {
    // A pin matches by fingerprint, so the countersigning key must equal at least one of the
    // pinned P-256 keys.
    bool found = false;
    for (int i = 0; i < table.countersignPinCount; ++i)
      found = found || P256KeyFingerprint(table.countersignPins[i]) == facts->countersignFingerprint;
    if (!found) {
      *error = facts->path + ": countersigned by the P-256 key with fingerprint " + facts->countersignFingerprint +
               ", which is none of the pinned keys";
      return false;
    }
  }
  Say(args, *facts, "countersigned (ECDSA P-256 over SHA-256) by " + std::string(pinned ? "the pinned" : "the stub's") +
                        " key with fingerprint " + facts->countersignFingerprint);
  return true;
}

}  // namespace

int RunVerify(int argc, char **argv) {
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv,
                 {{"--key", "-k", true}, {"--signature-only", nullptr, false}, {"--json", nullptr, false}}, &args,
                 &error))
    return UsageError(kCommand, error);
  if (args.help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (args.positionals.size() != 1) return UsageError(kCommand, "give one FILE");
  Facts facts;
  facts.path = args.positionals[0];
  facts.json = args.Has("--json");
  const std::string &path = facts.path;
  const bool signatureOnly = args.Has("--signature-only");
  if (!CheckInputFile(path, kMaxFileSize, nullptr, &error)) return Finish(facts, error);
  // A digest needs no keys: a file without a stub may still carry one.
  KeyTable table;
  std::string noKeys;
  // With --signature-only the --key keys fill slots 0 to 3 directly (kPinsAsSlots); otherwise they
  // pin the signer (kPinSigner) and the slots come from the stub. A failed load stops here only
  // without --signature-only; with it, the message waits in noKeys until the trailer turns out to
  // need keys.
  bool keys = LoadKeyTable(args.Values("--key"), path, &table, &noKeys, signatureOnly ? kPinsAsSlots : kPinSigner);
  if (!keys && !signatureOnly) return Finish(facts, noKeys);
  facts.table = &table;

  // The stub's own steps (VerifyArchive, then ReadArchiveContents) one by
  // one, so that each is reported; the check reads through a view that
  // drives the progress line.
  CSfxArchive archive;
  InitArchive(archive);
  // Runs DestroyArchive on every return below, including each early Finish.
  struct Closer {
    CSfxArchive &archive;
    ~Closer() { DestroyArchive(archive); }
  } closer{archive};
  int openStatus = archive.file.Open(HostPathToWide(path.c_str()).c_str());
  if (openStatus != kOk) return Finish(facts, path + ": cannot be read (status " + std::to_string(openStatus) + ")");
  // One window over the whole file; the trailer search, the verification and the countersignature
  // check all read through it.
  FileWindow whole(archive.file, 0, archive.file.Size());
  uint8_t payload[kSignatureSize];
  uint32_t found = FindSignatureTrailer(whole, &facts.kind, &facts.dataEnd, payload);
  // kSignatureFailed means no trailer was found; any other nonzero status is a read failure.
  if (found == kSignatureFailed) return Finish(facts, NoTrailerMessage(path));
  if (found != 0) return Finish(facts, path + ": cannot be read (status " + std::to_string(found) + ")");
  facts.trailer = true;
  Say(args, facts, std::string(KindName(facts.kind)) + ", signed data ends at " + std::to_string(facts.dataEnd));

  const bool digest = facts.kind == kTrailerTextDigest;
  if (!digest && !keys) return Finish(facts, noKeys);
  uint32_t status;
  {
    ProgressLine progress(args, "verifying");  // gone before any message
    // The callback is attached only around VerifySignedFile and detached before progress leaves
    // scope, so whole never keeps a pointer to a destroyed ProgressLine.
    whole.OnRead(ProgressLine::Callback, &progress);
    // The countersignature from the same reads: the stub's keys, or for a
    // lone file the P-256 keys given with --key.
    const bool pinnedOnly = signatureOnly && table.countersignPinCount;
    CountersignRequest request = {pinnedOnly ? table.countersignPins : table.countersignKeys,
                                  pinnedOnly ? table.countersignPinCount : int(kCountersignKeySlots),
                                  kCountersignMissing, -1};
    status = VerifySignedFile(digest ? kVerifyDigest : kVerifySigned, whole, table.slots, &facts.slot, &request);
    // The countersignature result is kept only after the outer check passed and only for a
    // signature; the fingerprint is taken only when a key slot matched.
    if (status == 0 && !digest) {
      facts.countersign = request.result;
      if (request.slot >= 0) facts.countersignFingerprint = P256KeyFingerprint(request.keys[request.slot]);
    }
    whole.OnRead(nullptr, nullptr);
  }
  // An unused slot is all zero and verifies nothing.
  facts.verified = status == 0 && (digest || facts.slot >= 0);
  if (!facts.verified) {
    facts.slot = -1;
    if (signatureOnly)
      return Finish(facts, path + (digest ? ": digest does not match" : ": signature does not verify with any key"));
    // The part-by-part check is requested for every kind except the text signature.
    facts.partsChecked = facts.kind != kTrailerTextSignature;
    return Finish(facts, path + ": " +
                             SignatureFailure(archive, table, facts.kind, facts.dataEnd, &facts.parts, &facts.partsNote));
  }
  if (digest) Say(args, facts, "digest matches (no key involved)");
  else Say(args, facts, "verified by " + table.labels[facts.slot]);
  // A pin names a signer: an unsigned digest has none, and a pinned key
  // counts only in a slot that the stub inside tries for this kind.
  if (table.pinCount && digest) {
    facts.verified = 0;
    return Finish(facts, path + ": closed by an unsigned digest: nothing signed it, so no pinned key vouches for it");
  }
  // PinnedSigner decides whether the slot that verified is one a pinned key covers for this kind.
  if (!digest && !PinnedSigner(table, facts.slot)) {
    facts.verified = 0;
    return Finish(facts, NotPinnedMessage(path, table, facts.slot));
  }
  if (!digest && !CheckCountersignature(args, table, signatureOnly, &facts, &error)) {
    facts.verified = 0;
    return Finish(facts, error);
  }
  // Printed when the verdict rests only on the stub's own keys.
  if (!digest && !table.pinCount && table.fromStub)
    Say(args, facts, "checked with the keys of the stub inside, not with a pinned key: this shows that the stub "
                     "inside runs it, not who made it (pin the signer's public key with --key for that). "
                     "The stub's keys:" + SlotList(table));
  if (table.options & kKeyOptionDigestTrailer)
    Say(args, facts, "its stub's key section says it is a development build that also runs archives closed by an "
                     "unsigned digest (a word that nothing signs)");
  if (signatureOnly) return Finish(facts, std::string());

  facts.archiveChecked = true;
  // A kind that release stubs do not run is refused here even though its check passed; the message
  // picks the digest wording or the text-signature wording.
  if (!ClosingRuns(facts.kind, kReleaseClosings))
    return Finish(facts, path + ": " + (digest ? kDigestRefused : kTextSignatureRefused));
  // The archive is read only up to the end that SelfExtractEnd derives from the trailer kind and
  // the signed data end.
  OpenStatus opened = ReadArchiveContents(archive, SelfExtractEnd(facts.kind, facts.dataEnd));
  if (opened != kOpened) return Finish(facts, ExplainOpenFailure(path, table, archive, opened));
  facts.archiveOpens = true;
  facts.entries = archive.entries.size();
  Say(args, facts, "archive opens, " + std::to_string(facts.entries) + " entries");
  return Finish(facts, std::string());
}
