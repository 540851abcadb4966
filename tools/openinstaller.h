// Opening an installer the way the stub inside does: its rules (options),
// and its keys or those of the command line.
#pragma once
#include <string>

#include "archive/sfxarchive.h"
#include "tools/keyring.h"
#include "tools/progress.h"

// OpenInstaller's own refusal beside the archive's (archive/openstatus.h):
// the archive verified, but with a key that is none of the pinned ones.
enum { kPinNotSigner = -2 };
// Why path did not open with table: "NAME: " and what the check that
// refused it found (archive.facts, and for a signature that does not verify,
// which parts do), and what to do. NAME is the path the user gave (path
// itself, or the file that path copies). archive is as OpenInstaller or
// ReadArchiveContents left it, not yet destroyed.
std::string ExplainOpenFailure(const std::string &path, const KeyTable &table, CSfxArchive &archive, int status,
                               const std::string &name = std::string());
// Why a countersignature check found result (CountersignResult), for
// messages; "" when it verified.
std::string CountersignFailure(int result, const KeyTable &table);
// Refusals after the signature check: a digest-closed archive by a release
// stub, a file closed by a text signature, and contents the stub refuses.
extern const char kDigestRefused[];
extern const char kTextSignatureRefused[];
extern const char kContentsRefused[];
// Opens path into archive with the keys and options of table (InitArchive
// first), showing the signature check on progress when given. Returns
// OpenArchive's status, or kPinNotSigner; the caller destroys the archive in
// every case.
int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive,
                  ProgressLine *progress = nullptr);
