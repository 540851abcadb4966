// When an installer's outer signature fails: which of its parts still verify
// by their own trailers (the stub's program, each entry, the directory), so
// that a damaged download points at the damaged part.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

#include "archive/sfxarchive.h"
#include "tools/keyring.h"

struct PartCheck {
  const char *kind;  // "program", "entry" or "directory"
  std::string name;  // the entry's name (UTF-8); empty for the others
  uint32_t offset = 0, length = 0;
  bool verifies = false;
};

// archive.file is open on the installer; end is where its self-extract
// trailer ends (VerifyArchive's *end). Reads the directory unverified and
// checks each part with the keys of table. *note says what could not be
// looked at (a directory that does not read, a code-signed program).
std::vector<PartCheck> CheckParts(CSfxArchive &archive, const KeyTable &table, int64_t end, std::string *note);
// "entry \"NAME\" (N bytes at OFFSET)" and the like, for messages.
std::string DescribePart(const PartCheck &part);
// What the parts say about a failed outer check, and what to do: damaged
// (some parts verify), signed with a key that the keys of table do not hold
// (none does; the message names their fingerprints), or damaged only in the
// outer trailer (all do). "" for no parts.
std::string PartsVerdict(const std::vector<PartCheck> &parts, const KeyTable &table);
// After the outer check of a file closed by a trailer of kind failed: the
// parts checked (none for a text signature, which closes no archive) and
// the message, "signature does not verify with any key; VERDICT".
std::string SignatureFailure(CSfxArchive &archive, const KeyTable &table, int kind, uint32_t dataEnd,
                             std::vector<PartCheck> *parts, std::string *note);
// The message for a file without any signature trailer.
std::string NoTrailerMessage(const std::string &path);
