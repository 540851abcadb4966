// Opening an installer the way the stub inside does: its rules (options),
// and its keys or those of the command line.
#pragma once
#include <string>

#include "archive/sfxarchive.h"
#include "tools/keyring.h"
#include "tools/progress.h"

// OpenInstaller's own refusal: the archive verified, but with a key that is
// none of the pinned ones.
enum { kPinNotSigner = -2 };
// What an OpenArchive status means, for messages.
std::string DescribeOpenStatus(int status);
// Why path did not open with table, naming the check that failed (a 1006
// has many causes) and what to do: "NAME: ...", where NAME is the path the
// user gave (path itself, or the file that path copies).
std::string ExplainOpenFailure(const std::string &path, const KeyTable &table, int status,
                               const std::string &name = std::string());
// Why a countersignature check found result (CountersignResult), for
// messages; "" when it verified.
std::string CountersignFailure(int result, const KeyTable &table);
// Whether file (a signed installer) fails the countersignature that the
// stub inside requires; *message then says why.
bool CountersignRefused(DataSource &file, const KeyTable &table, std::string *message);
// Refusals after the signature check: a digest-closed archive by a release
// stub, a file closed by a text signature, and contents the stub refuses.
extern const char kDigestRefused[];
extern const char kTextSignatureRefused[];
extern const char kContentsRefused[];
// Opens path into archive with the keys and options of table (InitArchive
// first), showing the signature check on progress when given. Returns
// OpenArchive's status; the caller destroys the archive in every case.
int OpenInstaller(const std::string &path, const KeyTable &table, CSfxArchive &archive,
                  ProgressLine *progress = nullptr);
